// The text operations the handlers rely on.
#include <gtest/gtest.h>

#include "launcher/text.h"
#include "platform/failure.h"
#include "tests/must.h"

namespace {

using launcher::PaddedString;

TEST(Text, TrimRemovesBlanksOnlyAtBothEnds) {
  EXPECT_EQ(launcher::trim(u"  a b  "), u"a b");
  EXPECT_EQ(launcher::trim(u"   "), u"");
  EXPECT_EQ(launcher::trim(u"\ta\t"), u"\ta\t");  // a tab stays
  // Built by appending the NUL as a character, since converting a single literal with one inside
  // would stop there. The NUL ends the run of blanks, so only the three after it go.
  const std::u16string withNul = std::u16string(u"ab") + u'\0' + u"   ";
  EXPECT_EQ(launcher::trim(withNul), std::u16string(u"ab") + u'\0');  // the NUL stays
}

TEST(Text, LowerCaseIsUnicodesSimpleMapping) {
  EXPECT_EQ(launcher::lowerCase(u"C:\\PROGRAM FILES\\VIEWER.EXE"),
            u"c:\\program files\\viewer.exe");
  EXPECT_EQ(launcher::lowerCase(u"\u00C4\u00D6\u00DC\u00DF"), u"\u00E4\u00F6\u00FC\u00DF");
  // The full mapping of U+0130 is two characters, i and a combining dot; the simple one gives i
  // alone, so the length holds.
  EXPECT_EQ(launcher::lowerCase(u"\u0130I"), u"\u0069i");  // one character each, no locale
  EXPECT_EQ(launcher::lowerCase(u"\u0391\u03A9\u0416\u0100\u0101"),
            u"\u03B1\u03C9\u0436\u0101\u0101");
  // In UTF-16 this is a pair, D801 DC00 to D801 DC28, so the halves must be mapped together.
  EXPECT_EQ(launcher::lowerCase(u"\U00010400"), u"\U00010428");  // beyond the BMP
  EXPECT_EQ(launcher::lowerCase(u"\xD800x"), u"\xD800x");        // a lone surrogate stays
}

TEST(Text, LeftRightAndSearch) {
  EXPECT_EQ(must(launcher::left(u"abc", 5)), u"abc");
  EXPECT_EQ(must(launcher::left(u"abcdef", 3)), u"abc");
  EXPECT_EQ(must(launcher::right(u"abcdef", 2)), u"ef");
  EXPECT_EQ(must(launcher::right(u"ab", 9)), u"ab");
  // A count past the end is cut to the length, but a negative one fails, even on empty text.
  EXPECT_FALSE(launcher::right(u"", -1).ok());
  EXPECT_FALSE(launcher::left(u"abc", -1).ok());
  // Positions count from 1 and the first match wins; 0 is left to mean not found.
  EXPECT_EQ(launcher::inStr(u"a.exe.exe", u".exe"), 2);
  EXPECT_EQ(launcher::inStr(u"A.EXE", u".exe"), 0);  // case matters
}

TEST(Text, APaddedStringHasAtLeastItsLength) {
  PaddedString<4> s;
  EXPECT_EQ(s.text(), u"    ");
  // Longer text is kept whole: 4 is a minimum, not a limit.
  s = u"abcdef";
  EXPECT_EQ(s.text(), u"abcdef");
  s = u"abcd";
  EXPECT_EQ(s.text(), u"abcd");
  s = u"x";
  EXPECT_EQ(s.text(), u"x   ");
  s = u"";
  EXPECT_EQ(s.text(), u"    ");
}

}  // namespace
