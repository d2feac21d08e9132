#include "launcher/form1.h"

namespace launcher {

using platform::Command;

void Form1::lblPrompt_Click(std::int16_t Index) {
  // Every failing step shows the one message, then the handler goes on with the next step.
  ResumeNext step([this] { system_.msgBox(kBrowserMessage); });

  Command sCommand;
  switch (Index) {
    case 0:
    case 1:
    case 3:
      if (module1_.bNoBrowser == -1) {
        step([&] { system_.msgBox(kBrowserMessage); });
        return;
      }
      step([&] {
        if (Index == 1)
          sCommand = Command::browser(module1_.sBrowser, std::u16string(kSiteUrl));
        else
          sCommand = Command::browser(
              module1_.sBrowser,
              system_.pageUrl(module1_.sCdPath + (Index == 0 ? u"line.htm" : u"new.htm")));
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

  step([&] { form_.setMousePointer(platform::kPointerHourglass); });
  step([&] { form_.lblPrompt(Index).setMousePointer(platform::kPointerHourglass); });
  step([&] { system_.shell(sCommand); });
  step([&] { form_.lblPrompt(Index).setMousePointer(platform::kPointerCustom); });
  step([&] { form_.setMousePointer(platform::kPointerDefault); });
}

}  // namespace launcher
