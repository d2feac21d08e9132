// Bytes to text and back, against GLib's own UTF-8 decoder; and text to bytes and back, where the
// way back is guaranteed.
//
// Input: the bytes; the same bytes read as UTF-16LE are the text.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/utf.h"
#include "tests/fuzz/check.h"

namespace {

using namespace platform::utf;

bool isHigh(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}
bool isEscape(char16_t u) {
  return u >= 0xDC80 && u <= 0xDCFF;
}

void append16(std::u16string& out, gunichar c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

void append8(std::string& out, gunichar c) {
  char buffer[6];
  out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

// A valid character starting at `p`, as GLib reads it; nothing for an invalid or cut-off one.
bool validAt(const char* p, std::size_t size, gunichar& c) {
  if (*p == '\0') return c = 0, true;  // GLib's reader stops at a NUL; here it is a character
  c = g_utf8_get_char_validated(p, static_cast<gssize>(size));
  return c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2);
}

void bytesToText(const std::string& bytes) {
  std::u16string escaped, replaced;
  for (std::size_t i = 0; i < bytes.size();) {
    gunichar c;
    if (validAt(bytes.data() + i, bytes.size() - i, c)) {
      append16(escaped, c);
      append16(replaced, c);
      i += c == 0 ? 1 : static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(bytes[i])]);
    } else {
      escaped.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
      replaced.push_back(u'\uFFFD');
      ++i;
    }
  }
  const std::u16string text = fromBytesEscaped(bytes);
  if (text != escaped)
    fuzz::fail(
        "fromBytesEscaped decodes as GLib does, one escape per invalid byte",
        {{"bytes", fuzz::show(bytes)}, {"got", fuzz::show(text)}, {"GLib", fuzz::show(escaped)}});
  if (toBytesEscaped(text) != bytes)
    fuzz::fail("toBytesEscaped(fromBytesEscaped(b)) == b",
               {{"bytes", fuzz::show(bytes)}, {"back", fuzz::show(toBytesEscaped(text))}});
  if (fromUtf8(bytes) != replaced)
    fuzz::fail("fromUtf8 puts U+FFFD where fromBytesEscaped escapes",
               {{"bytes", fuzz::show(bytes)}, {"got", fuzz::show(fromUtf8(bytes))}});
}

// True when no byte of a run of escaped bytes starts a character that UTF-8 would read: only then
// do the bytes come back as the same escapes. (What follows a run starts with a lead byte or ASCII,
// so a character cannot reach across the run's end.)
bool runStaysEscaped(const std::string& run) {
  for (std::size_t k = 0; k < run.size(); ++k) {
    gunichar c;
    if (validAt(run.data() + k, run.size() - k, c)) return false;
  }
  return true;
}

void textToBytes(const std::u16string& text) {
  std::string utf8, escapedBytes, run;
  std::u16string replaced;
  bool comesBack = true;  // fromBytesEscaped(toBytesEscaped(text)) == text
  const auto endRun = [&] {
    comesBack = comesBack && runStaysEscaped(run);
    run.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (isHigh(u) && i + 1 < text.size() && isLow(text[i + 1])) {
      endRun();
      const gunichar c =
          0x10000 + ((gunichar(u) - 0xD800) << 10) + (gunichar(text[i + 1]) - 0xDC00);
      append8(utf8, c);
      append8(escapedBytes, c);
      append16(replaced, c);
      ++i;
    } else if (isEscape(u)) {  // a lone one: a pair's low half went with its high half
      append8(utf8, 0xFFFD);
      replaced.push_back(u'\uFFFD');
      escapedBytes.push_back(static_cast<char>(u - 0xDC00));
      run.push_back(static_cast<char>(u - 0xDC00));
    } else if (isHigh(u) || isLow(u)) {
      endRun();
      append8(utf8, 0xFFFD);
      replaced.push_back(u'\uFFFD');
      append8(escapedBytes, 0xFFFD);
      comesBack = false;
    } else {
      endRun();
      append8(utf8, u);
      append8(escapedBytes, u);
      replaced.push_back(u);
    }
  }
  endRun();

  if (toUtf8(text) != utf8)
    fuzz::fail("toUtf8 encodes every character and U+FFFD for a lone surrogate",
               {{"text", fuzz::show(text)},
                {"got", fuzz::show(toUtf8(text))},
                {"want", fuzz::show(utf8)}});
  if (fromUtf8(toUtf8(text)) != replaced)
    fuzz::fail("fromUtf8(toUtf8(t)) is t with its lone surrogates replaced",
               {{"text", fuzz::show(text)}, {"back", fuzz::show(fromUtf8(toUtf8(text)))}});
  const std::string bytes = toBytesEscaped(text);
  if (bytes != escapedBytes)
    fuzz::fail("toBytesEscaped gives each escape's byte, U+FFFD for another lone surrogate",
               {{"text", fuzz::show(text)},
                {"got", fuzz::show(bytes)},
                {"want", fuzz::show(escapedBytes)}});
  if ((fromBytesEscaped(bytes) == text) != comesBack)
    fuzz::fail(comesBack ? "text without stray surrogates whose escapes stay escapes comes back"
                         : "text that cannot come back does not",
               {{"text", fuzz::show(text)}, {"back", fuzz::show(fromBytesEscaped(bytes))}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bytesToText(std::string(reinterpret_cast<const char*>(data), size));
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));  // UTF-16LE
  textToBytes(text);
  return 0;
}
