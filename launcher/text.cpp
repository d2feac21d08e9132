/*
 * Cuts, trims, searches and lower-cases UTF-16 text, counting in code units. Lower-casing joins a
 * surrogate pair into one code point, looks for the run that covers it by binary search, adds that
 * run's delta and splits the result again.
 */
#include "launcher/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/failure.h"

namespace launcher {

namespace {

// Not constexpr: see LowerRun.
void aCaseRunDoesNotFit() {}

// A run packed into 8 bytes (the table is read from the disc): code points take 21 bits, the
// longest run spans 148 and the stride is 1 or 2.
struct LowerRun {
  // The limits follow the field widths: 10 bits of span hold at most 1023, and 21 bits hold every
  // code point. The stride is stored as one bit, set for 2.
  constexpr LowerRun(char32_t from, char32_t to, int step, int by)
      : first(from), span(to - from), odd(step == 2), delta(by) {
    // Evaluated while compiling the table: a row that does not fit stops the build.
    if (from > 0x10FFFF || to < from || to - from > 1023 || (step != 1 && step != 2))
      aCaseRunDoesNotFit();
  }
  std::uint32_t first : 21, span : 10, odd : 1;
  std::int32_t delta;
  constexpr char32_t last() const { return first + span; }
  constexpr char32_t stride() const { return odd ? 2 : 1; }
};
static_assert(sizeof(LowerRun) == 8);

constexpr LowerRun kLowerRuns[] = {
#include "launcher/lower_table.inc"
};

char32_t lowerCodePoint(char32_t c) {
  // Finds the first run that starts after c, so the one before it is the only candidate. This
  // needs the table sorted by first code point.
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), c,
                             [](char32_t v, const LowerRun& run) { return v < run.first; });
  if (it == std::begin(kLowerRuns)) return c;
  const LowerRun& run = *std::prev(it);
  // In a run from 0x100 with stride 2, 0x102 is shifted, while 0x101 lies at offset 1 and is
  // returned unchanged.
  if (c > run.last() || (c - run.first) % run.stride() != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

bool isHigh(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

platform::Result<std::u16string> left(std::u16string_view text, std::int32_t n) {
  if (n < 0) return platform::Failure("negative length");
  return std::u16string(text.substr(0, static_cast<std::size_t>(n)));
}

platform::Result<std::u16string> right(std::u16string_view text, std::int32_t n) {
  if (n < 0) return platform::Failure("negative length");
  // Without this clamp, an n above the size would make the subtraction below wrap around.
  const auto count = std::min(text.size(), static_cast<std::size_t>(n));
  return std::u16string(text.substr(text.size() - count));
}

std::u16string trim(std::u16string_view text) {
  const auto first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  return std::u16string(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

std::u16string lowerCase(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (isHigh(u) && i + 1 < text.size() && isLow(text[i + 1])) {
      // D801 DC00 gives 0x10000 + 0x400 + 0 = 0x10400. A mapped 0x10428 leaves l = 0x428 and goes
      // out as D801 DC28.
      const char32_t c =
          0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      const char32_t l = lowerCodePoint(c) - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (l >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (l & 0x3FF)));
      ++i;
    } else if (isHigh(u) || isLow(u)) {
      out.push_back(u);  // a lone surrogate stays as it is
    } else {
      out.push_back(static_cast<char16_t>(lowerCodePoint(u)));
    }
  }
  return out;
}

std::int32_t inStr(std::u16string_view text, std::u16string_view what) {
  const auto at = text.find(what);
  // An empty `what` is found at offset 0 and so gives 1, even in an empty text.
  return at == std::u16string_view::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

}  // namespace launcher
