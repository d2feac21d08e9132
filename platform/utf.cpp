/*
 * Converts between UTF-8 and UTF-16 with one loop for each direction, from and to. Each takes a
 * callback that supplies the output for input it cannot convert, and the public functions differ
 * only in that callback. U+FFFD loses the input, while the escaped pair turns a bad byte into a
 * lone low surrogate and back.
 */
#include "platform/utf.h"

#include <optional>

namespace platform::utf {

namespace {

// Decodes one valid UTF-8 sequence at `i`, advancing it; nothing for an invalid one.
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return ++i, c;
  int extra;
  char32_t cp, min;
  if (c >= 0xC2 && c <= 0xDF)
    extra = 1, cp = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF)
    extra = 2, cp = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4)
    extra = 3, cp = c & 0x07, min = 0x10000;
  else
    return std::nullopt;
  if (i + extra >= s.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Besides overlong forms, such as E0 80 80 for 0, this refuses encoded surrogates: ED B2 80
  // would decode to U+DC80, which toBytesEscaped would turn into the single byte 80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return cp;
}

void append16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 leaves 0xF600 here, whose upper and lower ten bits give D83D and DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void append8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A failed decode leaves i where it was, so one byte goes to onInvalid and decoding resumes at the
// next: E2 82 41 gives two invalid bytes, then "A".
template <class OnInvalid>
std::u16string from(std::string_view bytes, OnInvalid onInvalid) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (auto cp = decode(bytes, i))
      append16(out, *cp);
    else
      out.push_back(onInvalid(static_cast<unsigned char>(bytes[i++])));
  }
  return out;
}

template <class OnLone>
std::string to(std::u16string_view text, OnLone onLone) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      onLone(out, u);
    } else {
      append8(out, u);
    }
  }
  return out;
}

}  // namespace

std::u16string fromUtf8(std::string_view bytes) {
  return from(bytes, [](unsigned char) { return u'\uFFFD'; });
}

std::string toUtf8(std::u16string_view text) {
  return to(text, [](std::string& out, char16_t) { append8(out, 0xFFFD); });
}

std::u16string fromBytesEscaped(std::string_view bytes) {
  // decode takes every byte below 0x80, so b is at least 0x80 and the result stays within
  // U+DC80..U+DCFF.
  return from(bytes, [](unsigned char b) { return static_cast<char16_t>(0xDC00 + b); });
}

std::string toBytesEscaped(std::u16string_view text) {
  return to(text, [](std::string& out, char16_t u) {
    // Other lone surrogates, such as U+D800 or U+DC41, stand for no escaped byte and are lost to
    // U+FFFD.
    if (u >= 0xDC80 && u <= 0xDCFF)
      out.push_back(static_cast<char>(u - 0xDC00));
    else
      append8(out, 0xFFFD);
  });
}

}  // namespace platform::utf
