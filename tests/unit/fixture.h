// The program on the recording back-end at a given dpi: Form1 built from its design, and its
// handlers, controls and services within reach of the tests.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "launcher/program.h"
#include "platform/fake/fake.h"
#include "platform/utf.h"
#include "window/design.h"

struct MenuFixture {
  // The surface is attached at once, as if shown: most tests raise events without run().
  explicit MenuFixture(double dpi = 96) : backend(dpi) { form.attach(&surface); }

  // The log from here on only.
  void clearLog() { recorder.log.clear(); }
  const std::vector<std::string>& log() const { return recorder.log; }

  fake::Backend backend;
  launcher::Program program{backend};
  fake::Recorder& recorder = backend.recorder;
  fake::System& system = backend.fakeSystem;
  fake::Surface& surface = backend.surface;
  platform::Form& form = program.form();
  launcher::Module1& module1 = program.module1();
  launcher::Form1& form1 = program.form1();
};

// Entry indices to loop over: `for (std::int16_t i : Indices{0, 1, 3})`.
using Indices = std::initializer_list<std::int16_t>;

inline std::u16string u16(const std::string& utf8) {
  return platform::utf::fromUtf8(utf8);
}
