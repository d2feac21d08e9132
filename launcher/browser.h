// How the registered browser command becomes sBrowser.
#pragma once

#include <string>
#include <string_view>

#include "launcher/resume_next.h"
#include "launcher/text.h"

namespace launcher {

// The path up to and including the first ".exe": trimmed, lower case, an opening quote dropped.
// Each step goes through `step`, so that a failing one leaves sBrowser as the step before left it.
inline void browserFromExePath(std::u16string_view regValue, std::u16string& sBrowser,
                               ResumeNext& step) {
  step([&] { sBrowser = trim(regValue); });
  step([&] { sBrowser = lowerCase(sBrowser); });
  bool quoted = true;  // a failing test runs the guarded step (resume_next.h)
  step([&] {
    return left(sBrowser, 1).andThen([&](const std::u16string& first) { quoted = first == u"\""; });
  });
  if (quoted)
    step([&] {
      return right(sBrowser, static_cast<std::int32_t>(sBrowser.size()) - 1).into(sBrowser);
    });
  std::int32_t lPos = 0;
  step([&] { lPos = inStr(sBrowser, u".exe"); });
  step([&] { return left(sBrowser, lPos + 3).into(sBrowser); });
}

// The whole command up to its NUL, trimmed of blanks, case kept: a desktop entry's Exec template.
inline std::u16string browserFromExecTemplate(std::u16string_view regValue) {
  return trim(regValue.substr(0, regValue.find(u'\0')));
}

}  // namespace launcher
