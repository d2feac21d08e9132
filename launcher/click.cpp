#include "launcher/form1.h"
#include "window/design.h"

namespace launcher {

using platform::Command;

void Form1::lblPrompt_Click(std::int16_t Index) {
  // Every failing step shows the one message, then the handler goes on with the next step.
  ResumeNext step([this] { sys_.msgBox(kBrowserMessage); });

  Command sCommand;
  switch (Index) {
    case 0:
    case 1:
    case 3:
      if (m_.bNoBrowser == -1) {
        step([&] { sys_.msgBox(kBrowserMessage); });
        return;
      }
      step([&] {
        if (Index == 1)
          sCommand = Command::browser(m_.sBrowser, std::u16string(window::kSiteUrl));
        else
          sCommand = Command::browser(
              m_.sBrowser, sys_.pageUrl(m_.sCdPath + (Index == 0 ? u"line.htm" : u"new.htm")));
      });
      break;
    case 2:
      step([&] { sCommand = Command::program(m_.sCdPath + u"setup.exe"); });
      break;
    case 4:
      step([&] { sys_.end(); });
      return;
    default:  // no row: the launch runs with nothing to start
      break;
  }

  step([&] { form_.setMousePointer(platform::kPointerHourglass); });
  step([&] { form_.lblPrompt(Index).setMousePointer(platform::kPointerHourglass); });
  step([&] { sys_.shell(sCommand); });
  step([&] { form_.lblPrompt(Index).setMousePointer(platform::kPointerCustom); });
  step([&] { form_.setMousePointer(platform::kPointerDefault); });
}

}  // namespace launcher
