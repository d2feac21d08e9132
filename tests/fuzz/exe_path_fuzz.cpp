// The Windows rule on any 256-character registry buffer, against the four steps written out plainly
// here: trim blanks, lower case, drop one opening quote, cut after the first ".exe".
//
// Input: UTF-16LE code units, cut or padded with blanks to 256 as the buffer is.
#include <locale.h>
#include <wctype.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/browser.h"
#include "launcher/resume_next.h"
#include "launcher/text.h"
#include "tests/fuzz/check.h"

namespace {

// glibc's C.UTF-8 carries Unicode's simple lower-case mapping: an oracle independent of ours.
locale_t utf8Locale() {
  static const locale_t locale = [] {
    const locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (!l) {
      std::fprintf(stderr, "the C.UTF-8 locale is missing\n");
      std::abort();
    }
    return l;
  }();
  return locale;
}

std::u16string lower(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    const bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    if (!pair && u >= 0xD800 && u <= 0xDFFF) {
      out.push_back(u);  // a lone surrogate is no character
      continue;
    }
    const char32_t c =
        pair ? 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00)
             : char32_t(u);
    const auto l = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8Locale()));
    if (l < 0x10000) {
      out.push_back(static_cast<char16_t>(l));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((l - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((l - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

std::u16string expected(const std::u16string& value) {
  std::size_t first = 0, end = value.size();
  while (first < end && value[first] == u' ') ++first;
  while (end > first && value[end - 1] == u' ') --end;
  std::u16string s = lower(value.substr(first, end - first));
  if (!s.empty() && s[0] == u'"') s.erase(0, 1);
  const std::size_t exe = s.find(u".exe");
  return s.substr(0, exe == std::u16string::npos ? 3 : exe + 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  launcher::PaddedString<256> sRegValue;
  sRegValue = units;

  std::u16string sBrowser;
  launcher::ResumeNext step;  // silent, as in Form_Load
  launcher::browserFromExePath(sRegValue.text(), sBrowser, step);
  const std::u16string want = expected(sRegValue.text());
  if (sBrowser != want)
    fuzz::fail("sBrowser is the value trimmed, lower case, unquoted once, cut after \".exe\"",
               {{"value", fuzz::show(sRegValue.text())},
                {"got", fuzz::show(sBrowser)},
                {"want", fuzz::show(want)}});
  return 0;
}
