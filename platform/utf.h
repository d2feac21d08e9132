// Lossless and lossy conversions between UTF-8 bytes and UTF-16 text, without any locale.
#pragma once

#include <string>
#include <string_view>

namespace platform::utf {

// Invalid bytes become U+FFFD; a NUL is an ordinary character.
std::u16string fromUtf8(std::string_view bytes);
// Lone surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);

// Bytes as text and back without loss: a byte that is not part of valid UTF-8 becomes
// U+DC80..U+DCFF, and those come back as the same byte.
std::u16string fromBytesEscaped(std::string_view bytes);
std::string toBytesEscaped(std::u16string_view text);

}  // namespace platform::utf
