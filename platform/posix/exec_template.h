// The argument vector for a desktop entry's Exec template and one URL.
#pragma once

#include <string>
#include <vector>

#include "platform/failure.h"

namespace posix {

// Split as the Desktop Entry rules quote; the first %u, %U, %f or %F becomes the URL, the other
// field codes go, "%%" is a percent sign; with no such code the URL is appended. Blank gives no
// words. A failure where the template cannot be split (an unmatched quote).
platform::Result<std::vector<std::string>> execArguments(const std::string& execTemplate,
                                                         const std::string& url);

}  // namespace posix
