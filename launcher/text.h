// The text operations the handlers rely on, on UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace launcher {

// The whole text when it has n characters or fewer; a negative n is a failure.
platform::Result<std::u16string> left(std::u16string_view text, std::int32_t n);
platform::Result<std::u16string> right(std::u16string_view text, std::int32_t n);

// Removes blanks (U+0020) at both ends and nothing else.
std::u16string trim(std::u16string_view text);

// Unicode's simple lower-case mapping, whatever the locale.
std::u16string lowerCase(std::u16string_view text);

// 1-based position of the first occurrence, exact code units; 0 when absent.
std::int32_t inStr(std::u16string_view text, std::u16string_view what);

// A text of at least N characters: a shorter one is padded with blanks, a longer one kept whole.
template <std::size_t N>
class PaddedString {
 public:
  PaddedString() : text_(N, u' ') {}
  PaddedString& operator=(std::u16string_view text) {
    std::u16string next(text);
    if (next.size() < N) next.resize(N, u' ');
    text_ = std::move(next);
    return *this;
  }
  const std::u16string& text() const { return text_; }

 private:
  std::u16string text_;
};

}  // namespace launcher
