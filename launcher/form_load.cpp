#include "launcher/browser.h"
#include "launcher/form1.h"

namespace launcher {

using platform::kBlack;

void Form1::Form_Load() {
  ResumeNext step;  // silent

  // Fit the picture to the client area.
  step([&] { form_.setImage1Top(0); });
  step([&] { form_.setImage1Left(0); });
  step([&] { form_.setImage1Width(form_.scaleWidth()); });
  step([&] { form_.setImage1Height(form_.scaleHeight()); });

  // The start directory, ending in a separator.
  step([&] { m_.sCdPath = sys_.curDir(); });
  platform::Conventions conventions{u'\\', platform::BrowserRule::ExePath};
  step([&] { conventions = sys_.conventions(); });
  const std::u16string separator(1, conventions.separator);
  bool needsSeparator = true;  // a failing test lets the guarded step run
  step([&] { needsSeparator = right(m_.sCdPath, 1) != separator; });
  if (needsSeparator) step([&] { m_.sCdPath += separator; });

  std::int32_t lSize = 256;

  // Every entry black, without reading first. An unreadable count paints none.
  std::int16_t count = 0;
  step([&] { count = form_.lblPromptCount(); });
  for (int i = 0; i <= count - 1; ++i)
    step([&] { form_.lblPrompt(static_cast<std::int16_t>(i)).setForeColor(kBlack); });

  step([&] { m_.sBrowser.clear(); });
  step([&] { m_.sRegValue = u""; });
  step([&] { m_.bNoBrowser = 0; });

  // The browser command, through a 256-byte buffer of blanks in the "ANSI" code page.
  std::int32_t lResult = 0;
  step([&] {
    const std::string subKey = sys_.toAnsi(kBrowserSubKey);
    std::string buffer = sys_.toAnsi(m_.sRegValue.text());
    const std::int32_t result =
        sys_.regQueryValueA(platform::RootKey::ClassesRoot, subKey.c_str(), buffer.data(), lSize);
    m_.sRegValue = sys_.fromAnsi(buffer);  // the whole buffer, NUL and blanks included
    lResult = result;
  });
  if (lResult != platform::kErrorSuccess) {
    step([&] { m_.bNoBrowser = -1; });
    return;
  }

  if (conventions.browserRule == platform::BrowserRule::ExePath)
    browserFromExePath(m_.sRegValue.text(), m_.sBrowser, step);
  else
    step([&] { m_.sBrowser = browserFromExecTemplate(m_.sRegValue.text()); });
}

}  // namespace launcher
