// Form1 built from its design at a given dpi, and its handlers over the recording back-end's
// services and a logging view of the form, all within reach of the tests.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "launcher/form1.h"
#include "platform/fake/fake.h"
#include "platform/utf.h"
#include "program/build.h"
#include "program/form1_design.h"
#include "tests/must.h"

struct MenuFixture {
  // The surface is attached at once, as if shown: most tests raise events without run().
  explicit MenuFixture(double dpi = 96) : runtime(program::kForm1, dpi) {
    program::build(runtime);
    runtime.attach(&surface);
  }

  // The log from here on only.
  void clearLog() { recorder.clear(); }
  const std::vector<std::string>& log() const { return recorder.log; }

  fake::Recorder recorder;
  fake::System system{recorder};
  fake::Surface surface;
  platform::Runtime runtime;
  fake::LoggedControls controls{recorder, runtime.canvas()};  // what the handlers see of the form
  launcher::Module1 module1;
  launcher::Form1 form1{module1, controls, system};
};

// Every entry's colour, read from the run time without logging.
inline std::vector<platform::Colour> entryColours(platform::Runtime& runtime) {
  std::vector<platform::Colour> colours;
  for (std::int16_t i = 0; i < must(runtime.canvas().lblPromptCount()); ++i)
    colours.push_back(must(entry(runtime.canvas(), i).foreColor()));
  return colours;
}

// Form1 with the tab indices of entries 1 and 3 swapped: the tab sequence is 0, 3, 2, 1, 4.
struct SwappedTabsForm {
  SwappedTabsForm() {
    std::swap(labels[1].tabIndex, labels[3].tabIndex);
    design.labels = labels;
    program::build(runtime);
  }
  std::array<platform::LabelDesign, 5> labels = program::kPrompts;
  platform::FormDesign design = program::kForm1;
  platform::Runtime runtime{design, 96};
};

// Entry indices to loop over: `for (std::int16_t i : Indices{0, 1, 3})`.
using Indices = std::initializer_list<std::int16_t>;

inline std::u16string u16(const std::string& utf8) {
  return platform::utf::fromUtf8(utf8);
}
