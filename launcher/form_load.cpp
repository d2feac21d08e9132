#include "launcher/browser.h"
#include "launcher/form1.h"

namespace launcher {

using platform::kBlack;

void Form1::Form_Load() {
  ResumeNext step;                                                  // silent
  const platform::Conventions conventions = system_.conventions();  // fixed, so not a step

  // Fit the picture to the client area.
  step([&] { return form_.setImage1Top(0); });
  step([&] { return form_.setImage1Left(0); });
  step(
      [&] { return form_.scaleWidth().andThen([&](float w) { return form_.setImage1Width(w); }); });
  step([&] {
    return form_.scaleHeight().andThen([&](float h) { return form_.setImage1Height(h); });
  });

  // The start directory, ending in the platform's separator.
  step([&] { return system_.curDir().into(module1_.sCdPath); });
  const std::u16string separator(1, conventions.separator);
  bool needsSeparator = true;  // a failing test runs the guarded step (resume_next.h)
  step([&] {
    return right(module1_.sCdPath, 1).andThen([&](const std::u16string& last) {
      needsSeparator = last != separator;
    });
  });
  if (needsSeparator) step([&] { module1_.sCdPath += separator; });

  // Every entry black, without reading first. An unreadable count paints none.
  std::int16_t count = 0;
  step([&] { return form_.lblPromptCount().into(count); });
  for (int i = 0; i <= count - 1; ++i)
    step([&] {
      return onEntry(static_cast<std::int16_t>(i),
                     [](platform::Entry& entry) { return entry.setForeColor(kBlack); });
    });

  step([&] { module1_.sBrowser.clear(); });
  step([&] { module1_.sRegValue = u""; });
  step([&] { module1_.bNoBrowser = 0; });

  // The browser command, through a 256-byte buffer of blanks in the "ANSI" code page, which a
  // longer command lengthens to itself and its NUL.
  std::int32_t lResult = 0;
  step([&] { return readBrowserCommand(lResult); });
  if (lResult != platform::kErrorSuccess) {
    step([&] { module1_.bNoBrowser = -1; });
    return;
  }

  if (conventions.browserRule == platform::BrowserRule::ExePath)
    browserFromExePath(module1_.sRegValue.text(), module1_.sBrowser, step);
  else
    step([&] { module1_.sBrowser = browserFromExecTemplate(module1_.sRegValue.text()); });
}

// One step of Form_Load: the command into the buffer, the whole buffer (NUL and blanks included)
// back into sRegValue, and the read's result into lResult.
platform::Status Form1::readBrowserCommand(std::int32_t& lResult) {
  const platform::Result<std::string> subKey = system_.toAnsi(kBrowserSubKey);
  if (!subKey) return subKey;
  platform::Result<std::string> buffer = system_.toAnsi(module1_.sRegValue.text());
  if (!buffer) return buffer;
  const std::int32_t result =
      system_.regQueryValueA(platform::RootKey::ClassesRoot, subKey->c_str(), *buffer);
  const platform::Result<std::u16string> value = system_.fromAnsi(*buffer);
  if (!value) return value;
  module1_.sRegValue = *value;
  lResult = result;
  return {};
}

}  // namespace launcher
