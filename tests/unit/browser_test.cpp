// The registered browser command, read through Form_Load's buffer of at least 256 bytes,
// becomes sBrowser.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "launcher/browser.h"

namespace {

// Feeds registry values to Form_Load through the fake system and checks the browser command
// derived from them. One rule cuts a path at its first ".exe" and lower-cases it; the other,
// chosen by the conventions, keeps a whole command template in its own case. Both work on a buffer
// that starts as 256 blanks and receives the value and its NUL, which explains the lengths around
// 256 and the NULs in some expected results. Value, result and conventions have to be set before
// Form_Load, since the read happens there.
struct Case {
  const char* name;
  std::string value;  // the key's default value, as bytes
  std::int32_t result;
  // 0 when a browser was read, -1 when the read returned an error code.
  std::int16_t bNoBrowser;
  std::u16string sBrowser;
};

// Uses only the value and the result of the case, so tests that check the buffer can leave the
// expected fields blank.
void runLoad(MenuFixture& f, const Case& c) {
  f.system.registryValue = c.value;
  f.system.registryResult = c.result;
  f.form1.Form_Load();
}

class ExePathRule : public testing::TestWithParam<Case> {};

TEST_P(ExePathRule, DerivesTheBrowserPath) {
  MenuFixture f;
  const Case& c = GetParam();
  runLoad(f, c);
  EXPECT_EQ(f.module1.bNoBrowser, c.bNoBrowser);
  EXPECT_EQ(f.module1.sBrowser, c.sBrowser);
}

const std::string k255(255, 'a');

// A value without ".exe" yields its first three characters, less trailing blanks:
// "C:\WEB\VIEWER.COM %1" gives "c:\", and an empty value gives NUL, blank, blank, which trims to
// the lone NUL. One leading quote is dropped, so a doubled one leaves its second. The lengths sit
// on the buffer's edge: 3 + 249 + 4 is 256 bytes, one too many once the NUL is added, while 3 +
// 248 + 4 is 255 and just fits.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ExePathRule,
    testing::Values(
        Case{"QuotedWithArguments", "\"C:\\Program Files\\Web Viewer\\VIEWER.EXE\" -url %1", 0, 0,
             u"c:\\program files\\web viewer\\viewer.exe"},
        Case{"ShortNamesUnquoted", "C:\\PROGRA~1\\WEBVIE~1\\VIEWER.EXE %1", 0, 0,
             u"c:\\progra~1\\webvie~1\\viewer.exe"},
        Case{"BlanksBeforeQuote", "   \"D:\\Apps\\Viewer.Exe\"", 0, 0, u"d:\\apps\\viewer.exe"},
        Case{"NoExe", "C:\\WEB\\VIEWER.COM %1", 0, 0, u"c:\\"},
        Case{"FirstExeCounts", "\"C:\\Tools\\old.exe.bak\\viewer.exe\" %1", 0, 0,
             u"c:\\tools\\old.exe"},
        Case{"DoubledQuotes", "\"\"C:\\Web\\viewer.exe\"\"", 0, 0, u"\"c:\\web\\viewer.exe"},
        Case{"Empty", "", 0, 0, std::u16string(1, u'\0')},
        Case{"TwoCharacters", "xy", 0, 0, std::u16string(u"xy") + u'\0'},
        Case{"KeyMissing", "", platform::kErrorFileNotFound, -1, u""},
        Case{"Exactly256Bytes", "c:\\" + std::string(249, 'x') + ".exe", 0, 0,
             u"c:\\" + std::u16string(249, u'x') + u".exe"},
        Case{"LongArguments", "\"C:\\Web\\Viewer.exe\" " + std::string(300, 'a'), 0, 0,
             u"c:\\web\\viewer.exe"},
        Case{"ExeBeyondTheFirst256", "\"C:\\" + std::string(400, 'D') + "\\V.EXE\" %1", 0, 0,
             u"c:\\" + std::u16string(400, u'd') + u"\\v.exe"},
        Case{"LongAndKeyMissing", std::string(300, 'a'), platform::kErrorFileNotFound, -1, u""},
        Case{"Exactly255Bytes", "c:\\" + std::string(248, 'x') + ".exe", 0, 0,
             u"c:\\" + std::u16string(248, u'x') + u".exe"},
        Case{"UpperCase", "C:\\WEB VIEWER\\VIEWER.EXE", 0, 0, u"c:\\web viewer\\viewer.exe"},
        Case{"NonAsciiPath", "\"C:\\Programme\\B\xc3\x9cro \xce\xa9\\Viewer.exe\" %1", 0, 0,
             u"c:\\programme\\b\u00fcro \u03c9\\viewer.exe"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RegistryBuffer, A255ByteValueFillsTheBufferWithItsNulAndNoBlank) {
  MenuFixture f;
  runLoad(f, {"", k255, 0, 0, u""});
  const std::u16string& buffer = f.module1.sRegValue.text();
  ASSERT_EQ(buffer.size(), 256u);
  EXPECT_EQ(buffer.substr(0, 255), std::u16string(255, u'a'));
  EXPECT_EQ(buffer[255], u'\0');
  EXPECT_EQ(f.module1.sBrowser, u"aaa");  // no ".exe": the first three characters
}

TEST(RegistryBuffer, ALongerValueLengthensItToTheValueAndItsNul) {
  MenuFixture f;
  // 3 + 297 is 300 bytes, so the buffer has to grow to 301 with the NUL.
  const std::string value = "C:\\" + std::string(297, 'a');
  runLoad(f, {"", value, 0, 0, u""});
  EXPECT_EQ(f.module1.sRegValue.text(), u16(value) + u'\0');
  const auto log = f.log();  // the read was handed the 256-byte buffer
  EXPECT_NE(
      std::find(log.begin(), log.end(), "RegQueryValueA 80000000 http\\shell\\open\\command 256"),
      log.end());
}

TEST(RegistryBuffer, TheWholeBufferComesBackWithNulAndBlanks) {
  MenuFixture f;
  runLoad(f, {"", "xy", 0, 0, u""});
  // 2 characters, the NUL and 253 blanks make up the 256.
  EXPECT_EQ(f.module1.sRegValue.text(), std::u16string(u"xy") + u'\0' + std::u16string(253, u' '));
}

TEST(ExecTemplateRule, KeepsTheCommandUpToItsNulTrimmedWithCase) {
  struct Row {
    std::string value;
    std::u16string expected;
  };
  // 7 + 245 + 3 is 255 bytes, the longest value that fits the buffer with its NUL.
  const std::string long255 = "/opt/B/" + std::string(245, 'x') + " %u";
  const Row rows[] = {
      {"firefox %u", u"firefox %u"},
      {"  \"/opt/My Browser/Browser\" --new-window %U  ",
       u"\"/opt/My Browser/Browser\" --new-window %U"},
      {"env FOO=bar \"/a b/browser\" --flag %u", u"env FOO=bar \"/a b/browser\" --flag %u"},
      {"/opt/Br\xc3\xb6wser/run %u", u"/opt/Br\u00f6wser/run %u"},
      {long255, u16(long255)},
  };
  for (const auto& row : rows) {
    MenuFixture f;
    f.system.conventionsValue = {u'/', platform::BrowserRule::ExecTemplate};
    f.system.registryValue = row.value;
    f.form1.Form_Load();
    EXPECT_EQ(f.module1.bNoBrowser, 0) << row.value;
    EXPECT_EQ(f.module1.sBrowser, row.expected) << row.value;
  }
}

TEST(ExecTemplateRule, IsAPlainFunctionOfTheBuffer) {
  // The cut at the NUL drops the junk, then the leading blank is trimmed.
  EXPECT_EQ(launcher::browserFromExecTemplate(std::u16string(u" a %u") + u'\0' + u"  junk"),
            u"a %u");
  // With no NUL the whole buffer counts, and trimming leaves nothing.
  EXPECT_EQ(launcher::browserFromExecTemplate(std::u16string(256, u' ')), u"");
}

}  // namespace
