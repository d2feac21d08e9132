// Text as the tests' helper programs write it: UTF-8, and JSON strings.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/utf.h"

namespace text_out {

// UTF-16 text (char16_t, or wchar_t where it is 16 bits) as UTF-8.
inline std::string utf8(std::u16string_view text) {
  return platform::utf::toUtf8(text);
}
template <class Wide, class = std::enable_if_t<sizeof(Wide) == 2>>
std::string utf8(const Wide* text, std::size_t length) {
  return utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}
template <class Wide, class = std::enable_if_t<sizeof(Wide) == 2>>
std::string utf8(const std::basic_string<Wide>& text) {
  return utf8(text.data(), text.size());
}

// A JSON string of UTF-8 text: quotes and backslashes escaped, control characters as \u00XX.
inline std::string quoted(std::string_view utf8Text) {
  std::string out = "\"";
  for (const unsigned char c : utf8Text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace text_out
