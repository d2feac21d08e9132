// Conversions between bytes and text, without a locale.
#include <gtest/gtest.h>

#include "platform/utf.h"

namespace {

using namespace platform::utf;

TEST(Utf, ValidUtf8RoundTrips) {
  const std::string bytes = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  EXPECT_EQ(fromUtf8(bytes), u"a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(toUtf8(fromUtf8(bytes)), bytes);
  EXPECT_EQ(fromUtf8(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));  // a NUL is a character
}

TEST(Utf, InvalidBytesBecomeReplacementCharacters) {
  // The literal is split because b is a hex digit and would join the \xff escape. The final \xc3
  // lacks its second byte and becomes one U+FFFD.
  EXPECT_EQ(fromUtf8("a\xff"
                     "b\xc3"),
            u"a\uFFFDb\uFFFD");
  // One replacement for each byte, not one for the sequence.
  EXPECT_EQ(fromUtf8("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
  EXPECT_EQ(fromUtf8("\xc0\xaf"), u"\uFFFD\uFFFD");            // overlong
}

TEST(Utf, EscapedBytesComeBackUnchanged) {
  for (const std::string bytes :
       {"/media/u/Eval CD", "/m/\xff\xfe/x", "/m/caf\xc3\xa9\xc3", "\x80\xc0\xaf\xed\xa0\x80"}) {
    EXPECT_EQ(toBytesEscaped(fromBytesEscaped(bytes)), bytes);
  }
  // An undecodable byte becomes 0xDC00 plus its value, here 0xDCFF: a lone surrogate, which valid
  // UTF-8 never yields, so the way back is unambiguous.
  EXPECT_EQ(fromBytesEscaped("a\xff"), u"a\xDCFF");
}

}  // namespace
