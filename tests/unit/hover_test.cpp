// The hover handlers: the entry under the mouse blue, every other black, read before written.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "tests/must.h"

namespace {

using Log = std::vector<std::string>;
using platform::kBlack;
using platform::kBlue;

struct HoverFixture : MenuFixture {
  HoverFixture() {
    form1.Form_Load();
    clearLog();
    surface.invalidated.clear();
  }
  std::vector<platform::Colour> colours() { return entryColours(runtime); }
  // The entries whose colour was read, in order.
  std::vector<int> visited() const {
    std::vector<int> order;
    for (const auto& call : recorder.colourCalls)
      if (!call.written) order.push_back(call.entry);
    return order;
  }
  int writes() const {
    return static_cast<int>(std::count_if(recorder.colourCalls.begin(), recorder.colourCalls.end(),
                                          [](const auto& call) { return call.written; }));
  }
  void move(std::int16_t i) { form1.lblPrompt_MouseMove(i, 0, 0, 0, 0); }
};

TEST(Hover, VisitsTheHoveredEntryThenDownwardThenUpward) {
  struct Row {
    std::int16_t index;
    std::vector<int> order;
  };
  const Row rows[] = {{2, {2, 1, 0, 3, 4}}, {0, {0, 1, 2, 3, 4}}, {4, {4, 3, 2, 1, 0}}};
  for (const auto& row : rows) {
    HoverFixture f;
    f.move(row.index);
    EXPECT_EQ(f.visited(), row.order) << row.index;
    EXPECT_EQ(f.writes(), 1);  // only the hovered entry, from black to blue
    auto expected = std::vector<platform::Colour>(5, kBlack);
    expected[row.index] = kBlue;
    EXPECT_EQ(f.colours(), expected);
    EXPECT_EQ(std::count(f.log().begin(), f.log().end(), "lblPrompt.Count"), 1);
  }
}

TEST(Hover, AMoveThatChangesNothingWritesAndRepaintsNothing) {
  HoverFixture f;
  f.move(3);
  f.clearLog();
  f.surface.invalidated.clear();
  f.move(3);
  EXPECT_EQ(f.visited(), (std::vector<int>{3, 2, 1, 0, 4}));
  EXPECT_EQ(f.writes(), 0);
  EXPECT_TRUE(f.surface.invalidated.empty());
  f.clearLog();
  f.form1.Image1_MouseMove(0, 0, 0, 0);
  f.form1.Image1_MouseMove(0, 0, 0, 0);
  EXPECT_EQ(f.visited(), (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
  EXPECT_EQ(f.writes(), 1);  // entry 3 back to black, once
  EXPECT_EQ(f.surface.invalidated, (std::vector<platform::PixelRect>{{256, 200, 185, 25}}));
}

TEST(Hover, AJumpSetsTheNewEntryBlueAndTheOldBlackAndNothingElse) {
  HoverFixture f;
  f.move(1);
  f.clearLog();
  f.move(3);
  EXPECT_EQ(f.log(),
            (Log{"lblPrompt()(3)", "lblPrompt(3).ForeColor", "lblPrompt()(3)",
                 "lblPrompt(3).ForeColor=FF0000", "lblPrompt()(2)", "lblPrompt(2).ForeColor",
                 "lblPrompt()(1)", "lblPrompt(1).ForeColor", "lblPrompt()(1)",
                 "lblPrompt(1).ForeColor=000000", "lblPrompt()(0)", "lblPrompt(0).ForeColor",
                 "lblPrompt.Count", "lblPrompt()(4)", "lblPrompt(4).ForeColor"}));
  EXPECT_EQ(f.colours(), (std::vector<platform::Colour>{kBlack, kBlack, kBlack, kBlue, kBlack}));
}

TEST(Hover, AThirdColourCountsAsNeitherBlackNorBlue) {
  HoverFixture f;
  must(entry(f.runtime.canvas(), 2).setForeColor(0x00FF00));
  must(entry(f.runtime.canvas(), 4).setForeColor(0x00FF00));
  f.move(2);
  EXPECT_EQ(f.colours(), (std::vector<platform::Colour>{kBlack, kBlack, kBlue, kBlack, kBlack}));
  must(entry(f.runtime.canvas(), 1).setForeColor(0x010000));  // nearly black is not black
  f.form1.Image1_MouseMove(0, 0, 0, 0);
  EXPECT_EQ(f.colours(), std::vector<platform::Colour>(5, kBlack));
}

TEST(Hover, ACountOfOneOrManyWalksExactlyTheArray) {
  static constexpr platform::LabelDesign kExtra{u"Extra", platform::Role::Link, 0, 4000, 300, 300,
                                                5};
  HoverFixture f;
  f.runtime.canvas().addLabel(5, kExtra);
  must(entry(f.runtime.canvas(), 5).setForeColor(kBlue));
  f.move(4);
  EXPECT_EQ(f.visited(), (std::vector<int>{4, 3, 2, 1, 0, 5}));
  EXPECT_EQ(must(entry(f.runtime.canvas(), 5).foreColor()), kBlack);
}

TEST(Hover, ExtremeIndicesDoNotOverflow) {
  HoverFixture f;
  // No such entry: each fetch fails silently and the downward walk runs its full range once:
  // two fetches for each missing entry (read, then set), one for each of the five.
  f.move(32767);
  EXPECT_EQ(std::count_if(f.log().begin(), f.log().end(),
                          [](const std::string& l) { return l.starts_with("lblPrompt()"); }),
            2 * (32767 - 5 + 1) + 5);
  f.clearLog();
  f.move(-32768);
  EXPECT_EQ(f.colours(), std::vector<platform::Colour>(5, kBlack));
}

TEST(HoverFailures, ContinueWhereTheRuleSays) {
  struct Row {
    const char* name;
    std::string op;
    int nth;
    std::vector<platform::Colour> after;  // starting from entry 1 blue, hovering entry 2
  };
  const auto B = kBlue, K = kBlack;
  const Row rows[] = {
      // A failed fetch or read goes on with the set of the same entry, as if it differed.
      {"FetchOfHovered", "lblPrompt()", 1, {K, K, B, K, K}},
      {"ReadOfHovered", "lblPrompt(2).ForeColor", 1, {K, K, B, K, K}},
      {"ReadInDownwardWalk", "lblPrompt(0).ForeColor", 1, {K, K, B, K, K}},
      // A failed set of the hovered entry goes on with the downward walk.
      {"SetOfHovered", "lblPrompt(2).ForeColor=", 1, {K, K, K, K, K}},
      // A failed set in a walk goes on with the next entry of that walk.
      {"SetInDownwardWalk", "lblPrompt(1).ForeColor=", 1, {K, B, B, K, K}},
      // An unreadable count walks nothing upward.
      {"Count", "lblPrompt.Count", 1, {K, K, B, K, K}},
  };
  for (const auto& row : rows) {
    HoverFixture f;
    f.move(1);
    must(
        entry(f.runtime.canvas(), 3).setForeColor(kBlue));  // a second blue, to see the upward walk
    f.recorder.fail(row.op, row.nth);
    f.move(2);
    auto expected = row.after;
    expected[3] = row.op == "lblPrompt.Count" ? kBlue : kBlack;
    EXPECT_EQ(f.colours(), expected) << row.name;
  }
}

TEST(HoverFailures, PictureMovesGoOnAfterAFailedSet) {
  HoverFixture f;
  for (std::int16_t i : Indices{1, 3}) must(entry(f.runtime.canvas(), i).setForeColor(kBlue));
  f.recorder.fail("lblPrompt(1).ForeColor=");
  f.form1.Image1_MouseMove(0, 0, 0, 0);
  EXPECT_EQ(f.colours(), (std::vector<platform::Colour>{kBlack, kBlue, kBlack, kBlack, kBlack}));
}

}  // namespace
