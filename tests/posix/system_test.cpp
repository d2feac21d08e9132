// The current directory and the page URL of a path, whatever bytes the folder's name holds.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/failure.h"
#include "platform/posix/system.h"
#include "platform/utf.h"
#include "tests/must.h"

namespace {

namespace fs = std::filesystem;

// Runs the POSIX system services against the real process: its working directory, file URLs and
// narrow-text conversion. A folder name that is not valid UTF-8 has to survive the trip through
// UTF-16 and back, so the odd byte travels as a lone surrogate such as U+DCFF for 0xFF. The
// message box is stubbed out so that no test opens a window.
struct TestSystem final : posix::System {
  platform::Status msgBox(std::u16string_view) override { return {}; }
};

TEST(PosixSystem, TheCurrentDirectoryComesBackByteForByte) {
  const fs::path before = fs::current_path();
  // The two bytes 0xFF 0xFE are not UTF-8, and the process id keeps test programs running at once
  // apart.
  const fs::path odd =
      fs::temp_directory_path() / ("evalmenu-cwd-\xff\xfe #?%-" + std::to_string(getpid()));
  fs::create_directories(odd);
  fs::current_path(odd);
  TestSystem system;
  const std::u16string cwd = must(system.curDir());
  EXPECT_EQ(platform::utf::toBytesEscaped(cwd), odd.string());
  fs::current_path("/");
  EXPECT_EQ(must(system.curDir()), u"/");
  // Step back out first, so the folder is not the current directory when it is removed.
  fs::current_path(before);
  fs::remove_all(odd);
}

TEST(PosixSystem, ThePageUrlIsThePercentEncodedFileUrl) {
  TestSystem system;
  struct Row {
    std::u16string path;
    std::u16string url;
  };
  const Row rows[] = {
      {u"/line.htm", u"file:///line.htm"},
      {u"/media/u/Eval CD/line.htm", u"file:///media/u/Eval%20CD/line.htm"},
      {u"/m/a#b?c%d/new.htm", u"file:///m/a%23b%3Fc%25d/new.htm"},
      {u"/m/B\u00fcro/line.htm", u"file:///m/B%C3%BCro/line.htm"},
      {u"/m/\xDCFF/line.htm", u"file:///m/%FF/line.htm"},  // a byte that is not UTF-8
  };
  for (const auto& row : rows) EXPECT_EQ(must(system.pageUrl(row.path)), row.url);
  EXPECT_FALSE(system.pageUrl(u"relative/line.htm").ok());
}

TEST(PosixSystem, TheAnsiCodePageIsUtf8WhateverTheLocale) {
  TestSystem system;
  EXPECT_EQ(must(system.toAnsi(u"/opt/Br\u00f6wser")), "/opt/Br\xc3\xb6wser");
  // The NUL is added as a character because a literal would end at it.
  const std::string buffer = std::string("ab\xff") + '\0' + "  ";
  EXPECT_EQ(must(system.fromAnsi(buffer)), std::u16string(u"ab\uFFFD") + u'\0' + u"  ");
  EXPECT_EQ(system.conventions().separator, u'/');
}

}  // namespace
