// Prints Form1's design as the tests' harnesses need it, as JSON: the texts, the entries' captions
// and roles, and the client area's and controls' pixel rectangles at several resolutions, as the
// control run time itself converts them. The harnesses read this instead of copies of the table.
#include <algorithm>
#include <cstdio>
#include <string>

#include "launcher/form1.h"
#include "platform/runtime.h"
#include "program/build.h"
#include "program/form1_design.h"
#include "tests/text_out.h"

namespace {

std::string quoted(std::u16string_view text) {
  return text_out::quoted(text_out::utf8(text));
}

std::string rect(const platform::PixelRect& r) {
  return "[" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) +
         ", " + std::to_string(r.height) + "]";
}

const char* roleName(platform::Role role) {
  switch (role) {
    case platform::Role::Link:
      return "link";
    case platform::Role::PushButton:
      return "push button";
  }
  return "?";
}

// The controls after the load handler has fitted the picture, as the window first shows them.
struct Loaded final : platform::FormEvents {
  explicit Loaded(platform::Runtime& f) : runtime(f) {}
  void Form_Load() override {
    // The built canvas has the picture control, so none of these fails.
    platform::Canvas& canvas = runtime.canvas();
    (void)canvas.setImage1Top(0);
    (void)canvas.setImage1Left(0);
    (void)canvas.setImage1Width(*canvas.scaleWidth());
    (void)canvas.setImage1Height(*canvas.scaleHeight());
  }
  void lblPrompt_Click(std::int16_t) override {}
  void lblPrompt_MouseMove(std::int16_t, std::int16_t, std::int16_t, float, float) override {}
  void Image1_MouseMove(std::int16_t, std::int16_t, float, float) override {}
  platform::Runtime& runtime;
};

}  // namespace

int main() {
  const auto& d = program::kForm1;
  std::string out = "{\n";
  out += "  \"caption\": " + quoted(d.caption) + ",\n";
  out += "  \"application_title\": " + quoted(d.applicationTitle) + ",\n";
  out += "  \"message\": " + quoted(launcher::kBrowserMessage) + ",\n";
  out += "  \"site_url\": " + quoted(launcher::kSiteUrl) + ",\n";
  out += "  \"hand_cursor\": [" + std::to_string(d.handCursor.width) + ", " +
         std::to_string(d.handCursor.height) + ", " + std::to_string(d.handCursor.hotX) + ", " +
         std::to_string(d.handCursor.hotY) + "],\n";
  out += "  \"entries\": [";
  for (std::size_t i = 0; i < d.labels.size(); ++i)
    out += std::string(i ? ", " : "") + "{\"caption\": " + quoted(d.labels[i].caption) +
           ", \"role\": \"" + roleName(d.labels[i].role) + "\"}";
  out += "],\n  \"at_dpi\": {";
  bool first = true;
  for (const int dpi : {96, 120, 144, 192}) {
    platform::Runtime runtime(d, dpi);
    program::build(runtime);
    Loaded loaded(runtime);
    runtime.setEvents(&loaded);
    runtime.raiseLoad();
    out +=
        std::string(first ? "" : ",") + "\n    \"" + std::to_string(dpi) + "\": {\"client\": " +
        rect({0, 0, runtime.canvas().clientWidthPixels(), runtime.canvas().clientHeightPixels()}) +
        ", \"picture\": " + rect(*runtime.canvas().imageRect()) + ", \"entries\": [";
    first = false;
    auto controls = runtime.accessibility().entries();
    std::sort(controls.begin(), controls.end(),
              [](const auto& a, const auto& b) { return a.index < b.index; });
    for (std::size_t i = 0; i < controls.size(); ++i)
      out += std::string(i ? ", " : "") + rect(controls[i].rect);
    out += "]}";
  }
  out += "\n  }\n}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}
