// The Windows command line built from a Command and the decision after a failed start. Plain
// C++: runs on every build. (The version macros are checked in the Windows build itself.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/failure.h"
#include "platform/utf.h"
#include "platform/win32/command_line.h"
#include "tests/must.h"

namespace {

using platform::Command;
using win32::StartOutcome;

std::string utf8(const std::u16string& text) {
  return platform::utf::toUtf8(text);
}

TEST(Win32CommandLine, QuotesTheArgumentOnlyWhereItMustAndTheProgramAsItStands) {
  struct Case {
    std::u16string program, argument;
    std::string expected;
  };
  const Case cases[] = {
      // A program with blanks never splits; its backslashes stay as they are.
      {u"c:\\program files\\web viewer\\viewer.exe", u"file://C:\\EVAL\\line.htm",
       "\"c:\\program files\\web viewer\\viewer.exe\" file://C:\\EVAL\\line.htm"},
      {u"c:\\", u"http://www.zepa-technologies.com", "\"c:\\\" http://www.zepa-technologies.com"},
      // Blanks and tabs: quoted; backslashes not before a quote stay single.
      {u"v.exe", u"file://C:\\Eval CD\\new.htm", "\"v.exe\" \"file://C:\\Eval CD\\new.htm\""},
      {u"v.exe", u"a\tb", "\"v.exe\" \"a\tb\""},
      // Trailing backslashes are doubled before the closing quote, not otherwise.
      {u"v.exe", u"file://D:\\Eval CD\\", "\"v.exe\" \"file://D:\\Eval CD\\\\\""},
      {u"v.exe", u"file://D:\\", "\"v.exe\" file://D:\\"},
      // A quote is escaped, and so are the backslashes before it.
      {u"v.exe", u"say \"hi\"", "\"v.exe\" \"say \\\"hi\\\"\""},
      {u"v.exe", u"a\\\"b", "\"v.exe\" \"a\\\\\\\"b\""},
      // An empty argument still arrives as one.
      {u"v.exe", u"", "\"v.exe\" \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8(c.program + u" | " + c.argument));
    EXPECT_EQ(utf8(must(win32::commandLine(Command::browser(c.program, c.argument)))), c.expected);
  }
  EXPECT_EQ(utf8(must(win32::commandLine(Command::program(u"C:\\Eval CD\\setup.exe")))),
            "\"C:\\Eval CD\\setup.exe\"");
}

TEST(Win32CommandLine, FailsWhatNoQuotingCanCarry) {
  const std::u16string nul(1, u'\0');
  const Command cases[] = {
      Command(),                               // nothing to start
      Command::browser(u"", u"file://C:\\x"),  // sBrowser empty
      Command::browser(nul, u"file://C:\\x"),  // the value was empty: its NUL is left
      Command::browser(u"\"c:\\web\\viewer.exe", u"x"),
      Command::browser(u"xy" + nul, u"x"),
      Command::browser(u"v.exe", u"a" + nul + u"b"),
      Command::program(u""),
  };
  for (const auto& command : cases) {
    SCOPED_TRACE(utf8(command.text()));
    const auto line = win32::commandLine(command);
    EXPECT_FALSE(line.ok()) << utf8(*line);
  }
}

TEST(Win32ProgramFolder, IsTheFolderThatHoldsTheProgramAndADrivesRootStaysARoot) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"C:\\Eval CD\\setup.exe", "C:\\Eval CD"},
      {u"D:\\setup.exe", "D:\\"},  // "D:" alone would be the drive's current folder
      {u"\\\\server\\share\\setup.exe", "\\\\server\\share"},
      {u"D:/eval/setup.exe", "D:/eval"},
      {u"\\setup.exe", "\\"},
      {u"setup.exe", ""},  // no folder: the menu's own
  };
  for (const auto& [path, folder] : cases) {
    SCOPED_TRACE(utf8(path));
    EXPECT_EQ(utf8(win32::programFolder(path)), folder);
  }
}

TEST(Win32StartOutcome, ElevatesOnlyOnElevationRequiredAndTakesADeclineAsNoFailure) {
  EXPECT_EQ(win32::afterCreateProcess(true, 0), StartOutcome::Started);
  EXPECT_EQ(win32::afterCreateProcess(false, 740), StartOutcome::Elevate);
  EXPECT_EQ(win32::afterCreateProcess(false, 2), StartOutcome::Failed);     // not found
  EXPECT_EQ(win32::afterCreateProcess(false, 5), StartOutcome::Failed);     // access denied
  EXPECT_EQ(win32::afterCreateProcess(false, 1223), StartOutcome::Failed);  // only after the shell

  EXPECT_EQ(win32::afterShellExecute(true, 0), StartOutcome::Started);
  EXPECT_EQ(win32::afterShellExecute(false, 1223), StartOutcome::Declined);
  EXPECT_EQ(win32::afterShellExecute(false, 740), StartOutcome::Failed);
  EXPECT_EQ(win32::afterShellExecute(false, 2), StartOutcome::Failed);
}

}  // namespace
