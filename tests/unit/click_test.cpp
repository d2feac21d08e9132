// lblPrompt_Click: the command table, the no-browser rows, the launch sequence and its failures.
#include <gtest/gtest.h>

#include "fixture.h"
#include "tests/must.h"

namespace {

using Log = std::vector<std::string>;

// Clicks entries by index and compares the calls recorded by the fakes, in order, with the
// expected log. A click first builds its command, asking for a page URL for entries 0 and 3, then
// sets the hourglass on the form and the entry, starts the command, and sets both pointers again.
// A failing step logs its call with " !", shows this box and lets the next step run. Entry 4 ends
// the program instead, and without a browser the browser entries show the box alone.
const std::string kBox =
    "MsgBox You need to install a web browser.\rContact ZEPA Technologies if you would like this "
    "information in a non-HTML format.";

// Sets directly the three module values that Form_Load would derive, so the log of a click starts
// empty.
struct ClickFixture : MenuFixture {
  ClickFixture(std::u16string browser, std::u16string cdPath, std::int16_t noBrowser = 0) {
    module1.sBrowser = std::move(browser);
    module1.sCdPath = std::move(cdPath);
    module1.bNoBrowser = noBrowser;
  }
  // The log of a start in which each step succeeds. The entry is fetched twice, once for each
  // pointer change. The page URL request of entries 0 and 3 comes before these lines and is not
  // included.
  Log launch(std::int16_t i, const std::string& commandLine) const {
    const std::string e = "lblPrompt(" + std::to_string(i) + ")";
    return {
        "Form1.MousePointer=11", "lblPrompt()(" + std::to_string(i) + ")", e + ".MousePointer=11",
        "Shell " + commandLine,  "lblPrompt()(" + std::to_string(i) + ")", e + ".MousePointer=99",
        "Form1.MousePointer=0"};
  }
};

TEST(CommandTable, BuildsEachEntrysCommandLine) {
  struct Row {
    std::u16string cdPath;
    std::string line, website, setup, news;
  };
  const std::string b = "c:\\program files\\web viewer\\viewer.exe";
  const Row rows[] = {
      {u"/", b + " file:///line.htm", b + " http://www.zepa-technologies.com", "/setup.exe",
       b + " file:///new.htm"},
      {u"/media/u/Eval CD/", b + " file:///media/u/Eval CD/line.htm",
       b + " http://www.zepa-technologies.com", "/media/u/Eval CD/setup.exe",
       b + " file:///media/u/Eval CD/new.htm"},
      {u"D:\\", b + " file://D:\\line.htm", b + " http://www.zepa-technologies.com",
       "D:\\setup.exe", b + " file://D:\\new.htm"},
      {u"C:\\Eval CD\\", b + " file://C:\\Eval CD\\line.htm",
       b + " http://www.zepa-technologies.com", "C:\\Eval CD\\setup.exe",
       b + " file://C:\\Eval CD\\new.htm"},
  };
  for (const auto& row : rows) {
    // A new fixture for each row, so that started[i] is the command of entry i.
    ClickFixture f(u16(b), row.cdPath);
    for (std::int16_t i : Indices{0, 1, 2, 3}) f.form1.lblPrompt_Click(i);
    ASSERT_EQ(f.system.started.size(), 4u);
    EXPECT_EQ(fake::narrow(f.system.started[0].text()), row.line);
    EXPECT_EQ(fake::narrow(f.system.started[1].text()), row.website);
    EXPECT_EQ(fake::narrow(f.system.started[2].text()), row.setup);
    EXPECT_EQ(fake::narrow(f.system.started[3].text()), row.news);
    EXPECT_EQ(f.system.started[2].kind(), platform::Command::Kind::Program);
    EXPECT_EQ(fake::narrow(f.system.started[0].program()), b);  // kept apart from the URL
    EXPECT_EQ(f.recorder.count("MsgBox"), 0);
  }
}

TEST(CommandTable, TheLaunchSetsTheFixedPointersAroundTheStart) {
  ClickFixture f(u"viewer.exe", u"D:\\");
  f.form1.lblPrompt_Click(3);
  EXPECT_EQ(f.log().front(), "PageUrl D:\\new.htm");
  // The first log line is the page URL request, which launch() leaves out.
  EXPECT_EQ(Log(f.log().begin() + 1, f.log().end()), f.launch(3, "viewer.exe file://D:\\new.htm"));
  EXPECT_EQ(f.runtime.canvas().cursor(), platform::Cursor::Default);
}

// The blank between browser and address is added even when there is no browser text before it.
TEST(CommandTable, AnEmptyBrowserStartsWithTheBlank) {
  ClickFixture f(u"", u"D:\\");
  f.form1.lblPrompt_Click(1);
  ASSERT_EQ(f.system.started.size(), 1u);
  EXPECT_EQ(fake::narrow(f.system.started[0].text()), " http://www.zepa-technologies.com");
}

// The box replaces the whole launch: no page URL is requested and no pointer changes.
TEST(NoBrowser, BrowserRowsShowTheBoxAndNothingElse) {
  for (std::int16_t i : Indices{0, 1, 3}) {
    ClickFixture f(u"", u"D:\\", -1);
    f.form1.lblPrompt_Click(i);
    EXPECT_EQ(f.log(), Log{kBox}) << i;
  }
}

TEST(NoBrowser, SetupStillStartsAndExitStillEnds) {
  ClickFixture f(u"", u"D:\\", -1);
  f.form1.lblPrompt_Click(2);
  EXPECT_EQ(f.log(), f.launch(2, "D:\\setup.exe"));
  // Drops the setup launch, so that the next check sees the exit alone.
  f.clearLog();
  f.form1.lblPrompt_Click(4);
  EXPECT_EQ(f.log(), Log{"End"});  // and the handler returned right after it
}

TEST(Exit, EndsAtOnceWithoutTouchingAnything) {
  ClickFixture f(u"viewer.exe", u"D:\\");
  f.form1.lblPrompt_Click(4);
  EXPECT_EQ(f.log(), Log{"End"});  // and the handler returned right after it
}

// Index 5 has no command, so the start is tried with empty text and fails, which logs "Shell ",
// nothing, then " !". Both pointer changes work because the added label can be fetched.
TEST(OutOfRange, WithAMemberAtThatIndexOnlyTheEmptyStartFails) {
  static constexpr platform::LabelDesign kExtra{u"Extra", platform::Role::Link, 0, 0, 300, 300, 5};
  ClickFixture f(u"viewer.exe", u"D:\\");
  f.runtime.canvas().addLabel(5, kExtra);
  f.form1.lblPrompt_Click(5);
  EXPECT_EQ(f.log(), (Log{"Form1.MousePointer=11", "lblPrompt()(5)", "lblPrompt(5).MousePointer=11",
                          "Shell  !", kBox, "lblPrompt()(5)", "lblPrompt(5).MousePointer=99",
                          "Form1.MousePointer=0"}));
}

// Both fetches of the entry fail as well as the empty start, so the box shows three times. The
// form's own pointer is still set and reset.
TEST(OutOfRange, WithoutAMemberThreeStepsFail) {
  for (std::int16_t index : Indices{-1, 7}) {
    ClickFixture f(u"viewer.exe", u"D:\\");
    f.form1.lblPrompt_Click(index);
    const std::string fetch = "lblPrompt()(" + std::to_string(index) + ") !";
    EXPECT_EQ(f.log(), (Log{"Form1.MousePointer=11", fetch, kBox, "Shell  !", kBox, fetch, kBox,
                            "Form1.MousePointer=0"}));
  }
}

TEST(Failures, EachFailingStepShowsTheBoxThenGoesOnWithTheNext) {
  struct Row {
    const char* failing;
    Log expected;
  };
  const std::string url = "PageUrl D:\\line.htm";
  const std::string shell = "Shell viewer.exe file://D:\\line.htm";
  // An armed failure hits one matching call, the first unless a number is given, so the later
  // reset of the same pointer succeeds. A failed page URL leaves the command empty, which makes
  // the start fail too and shows a second box.
  const Row rows[] = {
      {"PageUrl",
       {url + " !", kBox, "Form1.MousePointer=11", "lblPrompt()(0)", "lblPrompt(0).MousePointer=11",
        "Shell  !", kBox, "lblPrompt()(0)", "lblPrompt(0).MousePointer=99",
        "Form1.MousePointer=0"}},
      {"Form1.MousePointer=",
       {url, "Form1.MousePointer=11 !", kBox, "lblPrompt()(0)", "lblPrompt(0).MousePointer=11",
        shell, "lblPrompt()(0)", "lblPrompt(0).MousePointer=99", "Form1.MousePointer=0"}},
      {"lblPrompt(0).MousePointer=",
       {url, "Form1.MousePointer=11", "lblPrompt()(0)", "lblPrompt(0).MousePointer=11 !", kBox,
        shell, "lblPrompt()(0)", "lblPrompt(0).MousePointer=99", "Form1.MousePointer=0"}},
      {"Shell",
       {url, "Form1.MousePointer=11", "lblPrompt()(0)", "lblPrompt(0).MousePointer=11",
        shell + " !", kBox, "lblPrompt()(0)", "lblPrompt(0).MousePointer=99",
        "Form1.MousePointer=0"}},
  };
  for (const auto& row : rows) {
    ClickFixture f(u"viewer.exe", u"D:\\");
    f.recorder.fail(row.failing);
    f.form1.lblPrompt_Click(0);
    EXPECT_EQ(f.log(), row.expected) << row.failing;
  }
}

TEST(Failures, LaterPointerStepsFailAndGoOn) {
  const std::string shell = "Shell viewer.exe file://D:\\line.htm";
  {  // L4 fails: L5 still runs
    ClickFixture f(u"viewer.exe", u"D:\\");
    // The second match is the reset to 99; the first was the hourglass.
    f.recorder.fail("lblPrompt(0).MousePointer=", 2);
    f.form1.lblPrompt_Click(0);
    EXPECT_EQ(
        Log(f.log().end() - 4, f.log().end()),
        (Log{"lblPrompt()(0)", "lblPrompt(0).MousePointer=99 !", kBox, "Form1.MousePointer=0"}));
    EXPECT_EQ(f.system.started.size(), 1u);
  }
  {  // L5 fails: the box, then return
    ClickFixture f(u"viewer.exe", u"D:\\");
    f.recorder.fail("Form1.MousePointer=", 2);
    f.form1.lblPrompt_Click(0);
    EXPECT_EQ(Log(f.log().end() - 2, f.log().end()), (Log{"Form1.MousePointer=0 !", kBox}));
  }
}

TEST(Failures, TheBoxOfAFailedStartShowsWhileBothPointersAreTheHourglass) {
  // The click leaves the mouse where it is, so the cursor seen comes from whatever lies under this
  // point: the entry's pointer at x 300, the form's at x 100.
  for (auto [x, y] : {std::pair{300, 165}, {100, 100}}) {  // over the entry, over the picture
    ClickFixture f(u"viewer.exe", u"D:\\");
    f.form1.Form_Load();
    f.runtime.canvas().pointerMoved(x, y, 0, 0);
    f.recorder.fail("Shell");
    std::vector<platform::Cursor> seen;
    // Runs while the box is open. Comparing with a list of one cursor also proves that the box
    // showed just once.
    f.system.whileBoxShown = [&] { seen.push_back(f.runtime.canvas().cursor()); };
    f.form1.lblPrompt_Click(2);
    EXPECT_EQ(seen, std::vector<platform::Cursor>{platform::Cursor::Hourglass});
    EXPECT_EQ(f.runtime.canvas().cursor(),
              x == 300 ? platform::Cursor::Hand : platform::Cursor::Default);
  }
}

TEST(Click, ChangesNoColourAndNoState) {
  ClickFixture f(u"viewer.exe", u"D:\\");
  // Goes straight to the canvas, past the logging view, so it does not add to the count checked
  // below.
  must(entry(f.runtime.canvas(), 2).setForeColor(platform::kBlue));
  f.form1.lblPrompt_Click(2);
  EXPECT_EQ(must(entry(f.runtime.canvas(), 2).foreColor()), platform::kBlue);
  EXPECT_EQ(f.module1.sBrowser, u"viewer.exe");
  EXPECT_EQ(f.module1.sCdPath, u"D:\\");
  EXPECT_EQ(f.recorder.count("lblPrompt(2).ForeColor="), 0);
}

}  // namespace
