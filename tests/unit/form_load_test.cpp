// Form_Load: its steps in order, and the silent resume-next rule at each kind of step.
#include <gtest/gtest.h>

#include "fixture.h"
#include "tests/must.h"

namespace {

using Log = std::vector<std::string>;

// Runs Form_Load on the fakes and checks both the order of its calls and the state it leaves. It
// fits the picture to the form, derives the start folder, paints the entries black and reads the
// browser command last. A step that fails is skipped without a box and the next one runs, so most
// failure tests check that the registry was still read. This list is the painting part: one read
// of the count, then a fetch and a set for each entry.
const Log kPaintAll = {"lblPrompt.Count",
                       "lblPrompt()(0)",
                       "lblPrompt(0).ForeColor=000000",
                       "lblPrompt()(1)",
                       "lblPrompt(1).ForeColor=000000",
                       "lblPrompt()(2)",
                       "lblPrompt(2).ForeColor=000000",
                       "lblPrompt()(3)",
                       "lblPrompt(3).ForeColor=000000",
                       "lblPrompt()(4)",
                       "lblPrompt(4).ForeColor=000000"};

Log concat(std::initializer_list<Log> parts) {
  Log all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(FormLoad, RunsItsStepsInOrder) {
  MenuFixture f;
  f.system.registryValue = "\"C:\\Web\\Viewer.exe\" %1";
  f.form1.Form_Load();
  // The registry read comes last, with two conversions to narrow text before it and one back after
  // it.
  const Log expected = concat({
      {"Image1.Top=0", "Image1.Left=0", "Form1.ScaleWidth", "Image1.Width=6615",
       "Form1.ScaleHeight", "Image1.Height=5295", "CurDir"},
      kPaintAll,
      {"ToAnsi", "ToAnsi", "RegQueryValueA 80000000 http\\shell\\open\\command 256", "FromAnsi"},
  });
  EXPECT_EQ(f.log(), expected);
  EXPECT_EQ(f.module1.sCdPath, u"D:\\");
  EXPECT_EQ(f.module1.sBrowser, u"c:\\web\\viewer.exe");
  EXPECT_EQ(f.module1.bNoBrowser, 0);
  // 15 form units make one pixel at 96 dpi: 6615 / 15 is 441 and 5295 / 15 is 353.
  EXPECT_EQ(f.runtime.canvas().imageRect(), (platform::PixelRect{0, 0, 441, 353}));
  for (std::int16_t i = 0; i < 5; ++i)
    EXPECT_EQ(must(entry(f.runtime.canvas(), i).foreColor()), platform::kBlack);
}

TEST(FormLoad, EndsTheStartDirectoryWithOneSeparator) {
  struct Row {
    std::u16string cwd;
    char16_t separator;
    std::u16string expected;
  };
  // The separator is added only where the folder does not already end in it, so a root such as
  // "D:\" or "/" is not doubled.
  const Row rows[] = {
      {u"D:\\", u'\\', u"D:\\"},
      {u"D:\\EVAL", u'\\', u"D:\\EVAL\\"},
      {u"C:\\Eval CD", u'\\', u"C:\\Eval CD\\"},
      {u"/", u'/', u"/"},
      {u"/media/u/Eval CD", u'/', u"/media/u/Eval CD/"},
      {u"/media/u/EVAL\\", u'/', u"/media/u/EVAL\\/"},  // a backslash is a name character here
  };
  for (const auto& row : rows) {
    MenuFixture f;
    f.system.currentDirectory = row.cwd;
    f.system.conventionsValue.separator = row.separator;
    f.form1.Form_Load();
    EXPECT_EQ(f.module1.sCdPath, row.expected) << fake::narrow(row.cwd);
  }
}

TEST(FormLoad, AFailedFittingLeavesThatMeasureAsDesignedAndGoesOn) {
  struct Row {
    const char* op;
    platform::PixelRect expected;
  };
  // A failed read of the form's size has the same effect as a failed set of the picture's: that
  // measure keeps its designed 435 or 347 pixels, while the other is still fitted to 441 or 353.
  const Row rows[] = {
      {"Image1.Top=", {0, 0, 441, 353}},  // designed top is 0 too
      {"Image1.Width=", {0, 0, 435, 353}},  {"Form1.ScaleWidth", {0, 0, 435, 353}},
      {"Image1.Height=", {0, 0, 441, 347}}, {"Form1.ScaleHeight", {0, 0, 441, 347}},
  };
  for (const auto& row : rows) {
    MenuFixture f;
    f.recorder.fail(row.op);
    f.form1.Form_Load();
    EXPECT_EQ(f.runtime.canvas().imageRect(), row.expected) << row.op;
    EXPECT_EQ(f.module1.sCdPath, u"D:\\") << row.op;
    EXPECT_EQ(f.recorder.count("RegQueryValueA"), 1) << row.op;
  }
}

TEST(FormLoad, AFailedEntryPaintGoesOnWithTheNextEntry) {
  MenuFixture f;
  f.recorder.fail("lblPrompt(1).ForeColor=");
  // Each entry is fetched once, entry 1 included since only its set fails, so the fourth fetch is
  // entry 3.
  f.recorder.fail("lblPrompt()", 4);  // the fetch of entry 3
  f.form1.Form_Load();
  EXPECT_EQ(must(entry(f.runtime.canvas(), 0).foreColor()), platform::kBlack);
  EXPECT_NE(must(entry(f.runtime.canvas(), 1).foreColor()), platform::kBlack);
  EXPECT_EQ(must(entry(f.runtime.canvas(), 2).foreColor()), platform::kBlack);
  EXPECT_NE(must(entry(f.runtime.canvas(), 3).foreColor()), platform::kBlack);
  EXPECT_EQ(must(entry(f.runtime.canvas(), 4).foreColor()), platform::kBlack);
  EXPECT_EQ(f.recorder.count("RegQueryValueA"), 1);
}

TEST(FormLoad, AnUnreadableEntryCountPaintsNoneAndGoesOn) {
  MenuFixture f;
  f.recorder.fail("lblPrompt.Count");
  f.form1.Form_Load();
  // Without a count the loop does not fetch even the first entry.
  EXPECT_EQ(f.recorder.count("lblPrompt()"), 0);
  EXPECT_EQ(f.recorder.count("RegQueryValueA"), 1);
}

// A call that fails outright differs from one that returns an error code: the result stays 0,
// which counts as success. The browser is then derived from the untouched blank buffer, whose
// first three characters trim to nothing, and bNoBrowser stays 0.
TEST(FormLoad, ARegistryReadThatCannotBeCarriedOutLeavesTheResultZero) {
  for (const char* op : {"RegQueryValueA", "FromAnsi", "ToAnsi"}) {
    MenuFixture f;
    f.system.registryValue = "\"C:\\Web\\Viewer.exe\"";
    f.recorder.fail(op);
    f.form1.Form_Load();
    EXPECT_EQ(f.module1.bNoBrowser, 0) << op;
    EXPECT_EQ(f.module1.sBrowser, u"") << op;  // derived from 256 blanks
  }
}

TEST(FormLoad, AFailedCurrentDirectoryStillEndsInTheSeparator) {
  MenuFixture f;
  f.recorder.fail("CurDir");
  f.form1.Form_Load();
  // The folder stays empty, and the separator is still added to it.
  EXPECT_EQ(f.module1.sCdPath, u"\\");
  EXPECT_EQ(f.recorder.count("RegQueryValueA"), 1);
}

TEST(FormLoad, AFailedReadMakesNoBrowserShowsNothingAndEndsTheHandler) {
  // Each nonzero code counts as no browser, "more data" included: the read is not repeated with a
  // larger buffer.
  for (std::int32_t code : {platform::kErrorFileNotFound, platform::kErrorMoreData, 5}) {
    MenuFixture f;
    f.system.registryResult = code;
    f.form1.Form_Load();
    EXPECT_EQ(f.module1.bNoBrowser, -1);
    EXPECT_EQ(f.module1.sBrowser, u"");
    EXPECT_EQ(f.recorder.count("MsgBox"), 0);
    // The buffer is converted back even when the read returns an error code, so this is the last
    // call expected.
    EXPECT_EQ(f.log().back(), "FromAnsi") << "the handler went on after the failed read";
  }
}

}  // namespace
