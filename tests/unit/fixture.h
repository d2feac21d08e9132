// Form1 built from its design at a given dpi, its handlers wired to the recording back-end.
#pragma once

#include <string>
#include <vector>

#include "launcher/form1.h"
#include "platform/fake/fake.h"
#include "platform/runtime.h"
#include "platform/utf.h"
#include "window/builder.h"
#include "window/design.h"

struct MenuFixture {
  explicit MenuFixture(double dpi = 96) : form(window::kForm1, dpi) {
    window::build(form);
    form.attach(&surface);
  }

  // The log from here on only.
  void clearLog() { recorder.log.clear(); }
  const std::vector<std::string>& log() const { return recorder.log; }

  fake::Recorder recorder;
  platform::Form form;
  fake::Surface surface;
  fake::Controls controls{recorder, form};
  fake::System system{recorder};
  launcher::Module1 module1;
  launcher::Form1 form1{module1, controls, system};
};

inline std::u16string u16(const std::string& utf8) {
  return platform::utf::fromUtf8(utf8);
}
