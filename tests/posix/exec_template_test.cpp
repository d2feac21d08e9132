// A desktop entry's Exec template and one URL become the exact argument vector.
#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/posix/exec_template.h"
#include "tests/must.h"

namespace {

using Args = std::vector<std::string>;
// The %20 must reach the program as it stands, though a percent sign also starts a field code in
// an Exec line.
const std::string kUrl = "file:///media/u/Eval%20CD/line.htm";

TEST(ExecTemplate, GivesTheArgumentVector) {
  struct Row {
    std::string exec;
    Args expected;
  };
  // %u, %U and %f give way to the URL, %c and %i vanish without leaving an empty argument, and %%
  // becomes one percent sign. A template with no URL code gets the URL at its end, but a blank one
  // stays empty.
  const Row rows[] = {
      {"firefox %u", {"firefox", kUrl}},
      {"/usr/bin/chromium %U", {"/usr/bin/chromium", kUrl}},
      {"env BAMF_DESKTOP_FILE_HINT=/x.desktop /snap/bin/firefox %u",
       {"env", "BAMF_DESKTOP_FILE_HINT=/x.desktop", "/snap/bin/firefox", kUrl}},
      {"flatpak run --branch=stable --command=firefox --file-forwarding org.mozilla.firefox @@u %u "
       "@@",
       {"flatpak", "run", "--branch=stable", "--command=firefox", "--file-forwarding",
        "org.mozilla.firefox", "@@u", kUrl, "@@"}},
      {"\"/opt/My Browser/browser\" --new-window %u",
       {"/opt/My Browser/browser", "--new-window", kUrl}},
      {"browser --name %c --icon %i %u", {"browser", "--name", "--icon", kUrl}},
      {"browser", {"browser", kUrl}},
      {"browser %f %u", {"browser", kUrl}},  // only the first takes the URL
      {"browser --title=100%% %u", {"browser", "--title=100%", kUrl}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(must(posix::execArguments(row.exec, kUrl)), row.expected) << row.exec;
}

TEST(ExecTemplate, AnUnmatchedQuoteIsAFailure) {
  // The quote opened before /opt never closes, so no word boundary can be trusted and no vector is
  // returned.
  EXPECT_FALSE(posix::execArguments("\"/opt/browser %u", kUrl).ok());
}

TEST(ExecTemplate, TheUrlIsNeverSplitOrExpanded) {
  // Shell characters, text that looks like field codes, and an empty URL, which still counts as
  // one argument.
  for (const std::string url : {"file:///a%20b/$(touch%20x);#'\"/line.htm", "%u %%", ""}) {
    EXPECT_EQ(must(posix::execArguments("b %u", url)), (Args{"b", url})) << url;
    // Without %u the URL is appended, and must arrive just as unchanged.
    EXPECT_EQ(must(posix::execArguments("b", url)), (Args{"b", url})) << url;
  }
}

}  // namespace
