#include "launcher/browser.h"
#include "launcher/form1.h"

namespace launcher {

using platform::kBlack;

void Form1::Form_Load() {
  ResumeNext step;                                                  // silent
  const platform::Conventions conventions = system_.conventions();  // fixed, so not a step

  // Fit the picture to the client area.
  step([&] { form_.setImage1Top(0); });
  step([&] { form_.setImage1Left(0); });
  step([&] { form_.setImage1Width(form_.scaleWidth()); });
  step([&] { form_.setImage1Height(form_.scaleHeight()); });

  // The start directory, ending in the platform's separator.
  step([&] { module1_.sCdPath = system_.curDir(); });
  const std::u16string separator(1, conventions.separator);
  bool needsSeparator = true;  // a failing test runs the guarded step (resume_next.h)
  step([&] { needsSeparator = right(module1_.sCdPath, 1) != separator; });
  if (needsSeparator) step([&] { module1_.sCdPath += separator; });

  // Every entry black, without reading first. An unreadable count paints none.
  std::int16_t count = 0;
  step([&] { count = form_.lblPromptCount(); });
  for (int i = 0; i <= count - 1; ++i)
    step([&] { form_.lblPrompt(static_cast<std::int16_t>(i)).setForeColor(kBlack); });

  step([&] { module1_.sBrowser.clear(); });
  step([&] { module1_.sRegValue = u""; });
  step([&] { module1_.bNoBrowser = 0; });

  // The browser command, through a 256-byte buffer of blanks in the "ANSI" code page, which a
  // longer command lengthens to itself and its NUL.
  std::int32_t lResult = 0;
  step([&] {
    const std::string subKey = system_.toAnsi(kBrowserSubKey);
    std::string buffer = system_.toAnsi(module1_.sRegValue.text());
    const std::int32_t result =
        system_.regQueryValueA(platform::RootKey::ClassesRoot, subKey.c_str(), buffer);
    module1_.sRegValue = system_.fromAnsi(buffer);  // the whole buffer, NUL and blanks included
    lResult = result;
  });
  if (lResult != platform::kErrorSuccess) {
    step([&] { module1_.bNoBrowser = -1; });
    return;
  }

  if (conventions.browserRule == platform::BrowserRule::ExePath)
    browserFromExePath(module1_.sRegValue.text(), module1_.sBrowser, step);
  else
    step([&] { module1_.sBrowser = browserFromExecTemplate(module1_.sRegValue.text()); });
}

}  // namespace launcher
