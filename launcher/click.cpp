#include "launcher/form1.h"

namespace launcher {

using platform::Command;

void Form1::lblPrompt_Click(std::int16_t Index) {
  // Every failing step shows the one message, then the handler goes on with the next step.
  ResumeNext step([this] { (void)system_.msgBox(kBrowserMessage); });  // its failure goes nowhere

  Command sCommand;
  switch (Index) {
    case 0:
    case 1:
    case 3:
      if (module1_.bNoBrowser == -1) {
        step([&] { return system_.msgBox(kBrowserMessage); });
        return;
      }
      step([&]() -> platform::Status {
        if (Index == 1) {
          sCommand = Command::browser(module1_.sBrowser, std::u16string(kSiteUrl));
          return {};
        }
        return system_.pageUrl(module1_.sCdPath + (Index == 0 ? u"line.htm" : u"new.htm"))
            .andThen([&](std::u16string url) {
              sCommand = Command::browser(module1_.sBrowser, std::move(url));
            });
      });
      break;
    case 2:
      step([&] { sCommand = Command::program(module1_.sCdPath + u"setup.exe"); });
      break;
    case 4:
      step([&] { system_.end(); });
      return;
    default:  // no row: the launch runs with nothing to start
      break;
  }

  const auto setEntryPointer = [&](platform::MousePointer pointer) {
    return onEntry(Index, [&](platform::Entry& entry) { return entry.setMousePointer(pointer); });
  };
  step([&] { return form_.setMousePointer(platform::kPointerHourglass); });
  step([&] { return setEntryPointer(platform::kPointerHourglass); });
  step([&] { return system_.shell(sCommand); });
  step([&] { return setEntryPointer(platform::kPointerCustom); });
  step([&] { return form_.setMousePointer(platform::kPointerDefault); });
}

}  // namespace launcher
