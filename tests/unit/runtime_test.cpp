// The control run time: geometry at the screen's resolution, hit areas, the pointer shown,
// clicks and repaint requests.
#include <gtest/gtest.h>

#include "fixture.h"
#include "program/build.h"
#include "tests/must.h"

namespace {

using platform::Cursor;
using platform::PixelRect;
using Hit = platform::Canvas::Hit;

// Takes the form's place as event sink and writes each call down as a string, in call order, so a
// test can compare the whole sequence at once. A nonzero button argument adds " held"; shift state
// and coordinates are dropped. A test that calls form1.Form_Load() itself goes past this sink, so
// no "Load" appears in its list.
struct Recorded final : platform::FormEvents {
  std::vector<std::string> events;
  void Form_Load() override { events.push_back("Load"); }
  void lblPrompt_Click(std::int16_t i) override { events.push_back("Click " + std::to_string(i)); }
  void lblPrompt_MouseMove(std::int16_t i, std::int16_t b, std::int16_t, float, float) override {
    events.push_back("Move " + std::to_string(i) + (b ? " held" : ""));
  }
  void Image1_MouseMove(std::int16_t b, std::int16_t, float, float) override {
    events.push_back(std::string("Image") + (b ? " held" : ""));
  }
};

// Expected results for one resolution. All but the last two sizes are whole pixels; scaleWidth and
// scaleHeight are the client size times 1440/dpi, so 441 pixels at 96 dpi give 441 * 15 = 6615,
// and 551 pixels at 120 dpi give 551 * 12 = 6612.
struct Geometry {
  double dpi;
  int clientWidth, clientHeight, labelLeft, labelPitch, labelTop0, labelHeight;
  float scaleWidth, scaleHeight;
};

class AtResolution : public testing::TestWithParam<Geometry> {};

TEST_P(AtResolution, ConvertsTheDesignToPixels) {
  const Geometry& g = GetParam();
  MenuFixture f(g.dpi);
  EXPECT_EQ(f.runtime.canvas().clientWidthPixels(), g.clientWidth);
  EXPECT_EQ(f.runtime.canvas().clientHeightPixels(), g.clientHeight);
  EXPECT_FLOAT_EQ(must(f.runtime.canvas().scaleWidth()), g.scaleWidth);
  EXPECT_FLOAT_EQ(must(f.runtime.canvas().scaleHeight()), g.scaleHeight);
  const auto captions = f.runtime.canvas().captions();  // back to front: entry 0 first
  ASSERT_EQ(captions.size(), 5u);
  // Tops are computed from the first entry and the pitch: at 96 dpi 80, 120, 160, 200 and 240, at
  // 120 dpi 100, 150, 200, 250 and 300.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(captions[i].text, program::kPrompts[i].caption);
    EXPECT_EQ(captions[i].rect.x, g.labelLeft);
    EXPECT_EQ(captions[i].rect.y, g.labelTop0 + i * g.labelPitch);
    EXPECT_EQ(captions[i].rect.height, g.labelHeight);
    // x + width is one past the last column, so 256 + 185 = 441 equals the client width, and
    // column 440 is the last that belongs to the entry.
    EXPECT_EQ(captions[i].rect.x + captions[i].rect.width, g.clientWidth);  // on the right edge
  }
}

TEST_P(AtResolution, EntriesTakeTheirWholeRectangleAndThePictureTheRest) {
  const Geometry& g = GetParam();
  MenuFixture f(g.dpi);
  // The load has to come first: it fits the picture to the client area. Without it the strips at
  // the right and bottom edges hit the bare form, and the Image expectations at the far corner
  // would fail.
  f.form1.Form_Load();
  for (std::int16_t i = 0; i < 5; ++i) {
    const int top = g.labelTop0 + i * g.labelPitch;
    // The last row still inside the entry: 80 + 25 - 1 = 104 for entry 0 at 96 dpi. Row 105
    // already belongs to the picture.
    const int bottom = top + g.labelHeight - 1;
    // Two opposite corners catch an off-by-one on any side; the third point shows that the
    // caption's rectangle counts, not the drawn letters.
    for (auto [x, y] : {std::pair{g.labelLeft, top},
                        {g.clientWidth - 1, bottom},
                        {g.labelLeft + 150, top + 3}})  // between or beside the glyphs
      EXPECT_EQ(f.runtime.canvas().hitTest(x, y), (Hit{Hit::Label, i})) << x << "," << y;
    EXPECT_EQ(f.runtime.canvas().hitTest(g.labelLeft - 1, top).kind, Hit::Image);
    EXPECT_EQ(f.runtime.canvas().hitTest(g.labelLeft, top - 1).kind, Hit::Image);  // the band above
    EXPECT_EQ(f.runtime.canvas().hitTest(g.labelLeft, bottom + 1).kind,
              Hit::Image);  // the band below
  }
  // The entries end well above the bottom, so the last client pixel is the picture's. One column
  // further right, or a negative x, is outside the window and hits nothing, not the nearest
  // control.
  EXPECT_EQ(f.runtime.canvas().hitTest(g.clientWidth - 1, g.clientHeight - 1).kind, Hit::Image);
  EXPECT_EQ(f.runtime.canvas().hitTest(g.clientWidth, 0).kind, Hit::Nothing);
  EXPECT_EQ(f.runtime.canvas().hitTest(-1, 10).kind, Hit::Nothing);
}

TEST_P(AtResolution, AssistiveTechnologyFindsTheEntriesAndNotThePicture) {
  const Geometry& g = GetParam();
  MenuFixture f(g.dpi);
  f.form1.Form_Load();
  const auto nodes = f.runtime.accessibility().entries();
  ASSERT_EQ(nodes.size(), 5u);  // the picture is decoration
  // Indexed by entry: those that open a page are links, while the installer (2) and "Exit" (4) are
  // push buttons.
  const platform::Role roles[] = {platform::Role::Link, platform::Role::Link,
                                  platform::Role::PushButton, platform::Role::Link,
                                  platform::Role::PushButton};
  for (std::int16_t i = 0; i < 5; ++i) {
    const auto& node = nodes[static_cast<std::size_t>(i)];
    EXPECT_EQ(node.name, program::kPrompts[static_cast<std::size_t>(i)].caption);
    EXPECT_EQ(node.role, roles[i]) << i;
    EXPECT_EQ(node.index, i);
    EXPECT_EQ(node.rect, (PixelRect{g.labelLeft, g.labelTop0 + i * g.labelPitch,
                                    g.clientWidth - g.labelLeft, g.labelHeight}));
  }
}

// Pixel values at 120 dpi are those at 96 times 1.25, cut to whole pixels: 441 becomes 551 (from
// 551.25) and 25 becomes 31 (from 31.25). The dpi is the test's name suffix, so each row needs a
// different whole number.
INSTANTIATE_TEST_SUITE_P(Dpi, AtResolution,
                         testing::Values(Geometry{96, 441, 353, 256, 40, 80, 25, 6615, 5295},
                                         Geometry{120, 551, 441, 320, 50, 100, 31, 6612, 5292}),
                         [](const auto& p) { return std::to_string(int(p.param.dpi)); });

// Form_Load is left out on purpose: before it the picture stops at column 434 and the form shows
// beside and below it. A move over that strip must reach neither an entry's handler nor the
// picture's.
TEST(HitAreas, WithoutTheFittingTheStripsBelongToTheBareForm) {
  MenuFixture f;
  Recorded events;
  f.runtime.setEvents(&events);
  EXPECT_EQ(f.runtime.canvas().hitTest(434, 110).kind, Hit::Image);
  EXPECT_EQ(f.runtime.canvas().hitTest(435, 300).kind,
            Hit::Background);  // right strip, below the entries
  EXPECT_EQ(f.runtime.canvas().hitTest(100, 347).kind, Hit::Background);  // bottom strip
  EXPECT_EQ(f.runtime.canvas().hitTest(436, 80).kind, Hit::Label);  // entries still reach the edge
  f.runtime.canvas().pointerMoved(438, 340, 0, 0);
  EXPECT_TRUE(events.events.empty());
}

TEST(Events, MovesReachTheControlUnderThePointerOnly) {
  MenuFixture f;
  Recorded events;
  f.runtime.setEvents(&events);
  // Called on the form directly for its fitting only; the moves below still go to the recorder.
  f.form1.Form_Load();
  f.runtime.canvas().pointerMoved(300, 125, 0, 0);
  f.runtime.canvas().pointerMoved(300, 110, 0, 0);  // band between entries 0 and 1
  f.runtime.canvas().pointerMoved(300, 125, platform::kLeftButton, 0);
  f.runtime.canvas().pointerMoved(500, 125, platform::kLeftButton,
                                  0);  // held, outside the client area
  f.runtime.canvas().pointerLeft();    // a leave does nothing
  EXPECT_EQ(events.events, (std::vector<std::string>{"Move 1", "Image", "Move 1 held"}));
}

// Each press and release pair varies one condition: the entry released on, the button, or where
// the press began. Only the first pair and the plain one on entry 1 may click, hence just two
// events in the list.
TEST(Events, AClickIsALeftPressAndReleaseOnTheSameEntry) {
  MenuFixture f;
  Recorded events;
  f.runtime.setEvents(&events);
  const int x = 300, e0 = 85, e1 = 125, band = 110;
  f.runtime.canvas().buttonPressed(x, e0, platform::kLeftButton, false);
  f.runtime.canvas().buttonReleased(x + 100, e0 + 10,
                                    platform::kLeftButton);  // elsewhere on entry 0
  f.runtime.canvas().buttonPressed(x, e0, platform::kLeftButton, false);
  f.runtime.canvas().buttonReleased(x, e1, platform::kLeftButton);  // released on another entry
  f.runtime.canvas().buttonPressed(x, e1, platform::kRightButton, false);
  f.runtime.canvas().buttonReleased(x, e1, platform::kRightButton);
  f.runtime.canvas().buttonPressed(x, band, platform::kLeftButton, false);
  f.runtime.canvas().buttonReleased(x, e1, platform::kLeftButton);  // pressed on the picture
  // A double click: the second press is no click, so the command runs once.
  f.runtime.canvas().buttonPressed(x, e1, platform::kLeftButton, false);
  f.runtime.canvas().buttonReleased(x, e1, platform::kLeftButton);
  // The second press of the double click comes in twice, first plain and then flagged as double.
  // The flagged one must cancel the plain one, or the release would click entry 1 again.
  f.runtime.canvas().buttonPressed(x, e1, platform::kLeftButton, false);
  f.runtime.canvas().buttonPressed(x, e1, platform::kLeftButton, true);
  f.runtime.canvas().buttonReleased(x, e1, platform::kLeftButton);
  EXPECT_EQ(events.events, (std::vector<std::string>{"Click 0", "Click 1"}));
}

TEST(HitAreas, AssistiveTechnologyFollowsTheTabSequence) {
  SwappedTabsForm swapped;
  std::vector<std::u16string_view> names;
  for (const auto& node : swapped.runtime.accessibility().entries()) names.push_back(node.name);
  EXPECT_EQ(names,
            (std::vector<std::u16string_view>{u"Product Info", u"What's New!", u"Install the Eval",
                                              u"ZEPA's Website", u"Exit"}));
  // Entry and child, both ways, as both back-ends number their children.
  const std::pair<std::int16_t, std::size_t> places[] = {{0, 0}, {3, 1}, {2, 2}, {1, 3}, {4, 4}};
  // Position and at must be inverses: entry 3 sits at position 1, and position 1 gives entry 3
  // back. An entry's index is therefore not its child number. The ASSERT keeps the next line from
  // dereferencing an empty optional.
  for (const auto& [entry, position] : places) {
    EXPECT_EQ(swapped.runtime.accessibility().position(entry), position) << entry;
    ASSERT_TRUE(swapped.runtime.accessibility().at(position)) << position;
    EXPECT_EQ(swapped.runtime.accessibility().at(position)->index, entry) << position;
  }
  EXPECT_EQ(swapped.runtime.accessibility().position(5), std::nullopt);
  EXPECT_EQ(swapped.runtime.accessibility().at(5), std::nullopt);
}

TEST(Events, AnActionIsTheMouseClicksCallAndNothingElse) {
  MenuFixture f;
  Recorded events;
  f.runtime.setEvents(&events);
  for (std::int16_t entry : Indices{3, 5, -1}) {  // 5 and -1: no such entry
    f.runtime.accessibility().requestAction(entry);
    f.runtime.accessibility().runAction(entry);
  }
  // This request is accepted while the form is free, and then its run is refused because the form
  // is held. It must not be kept for later: no "Click 1" turns up after the release.
  f.runtime.accessibility().requestAction(1);
  f.runtime.setHeld(true);  // a message box holds the form
  f.runtime.accessibility().runAction(1);
  f.runtime.setHeld(false);
  f.runtime.accessibility().requestAction(0);
  f.runtime.accessibility().runAction(0);
  EXPECT_EQ(events.events, (std::vector<std::string>{"Click 3", "Click 0"}));
}

TEST(Pointer, ShowsThatOfTheControlUnderTheMouse) {
  MenuFixture f;
  f.form1.Form_Load();
  f.runtime.canvas().pointerMoved(300, 85, 0, 0);
  EXPECT_EQ(f.runtime.canvas().cursor(), Cursor::Hand);
  f.runtime.canvas().pointerMoved(300, 70, 0, 0);
  EXPECT_EQ(f.runtime.canvas().cursor(), Cursor::Default);
  // Column 440 is the last inside the client area, and row 250 lies within entry 4's rows 240 to
  // 264.
  f.runtime.canvas().pointerMoved(440, 250, 0, 0);  // right of "Exit", still entry 4
  EXPECT_EQ(f.runtime.canvas().cursor(), Cursor::Hand);
  EXPECT_EQ(f.surface.cursors, (std::vector<Cursor>{Cursor::Hand, Cursor::Default, Cursor::Hand}));
}

TEST(Pointer, IsRecomputedWhenASettingChangesNotOnlyOnTheNextMove) {
  MenuFixture f;
  f.form1.Form_Load();
  f.runtime.canvas().pointerMoved(300, 165, 0, 0);  // over entry 2
  // The mouse stays at (300, 165) for the next four settings, so each new cursor must come from
  // the setting itself. An entry's own pointer wins over the form's; the default value falls
  // through to whatever the form shows.
  must(entry(f.runtime.canvas(), 2).setMousePointer(platform::kPointerHourglass));
  EXPECT_EQ(f.runtime.canvas().cursor(), Cursor::Hourglass);
  must(
      entry(f.runtime.canvas(), 2).setMousePointer(platform::kPointerDefault));  // shows the form's
  EXPECT_EQ(f.runtime.canvas().cursor(), Cursor::Default);
  must(f.runtime.canvas().setMousePointer(platform::kPointerHourglass));
  EXPECT_EQ(f.runtime.canvas().cursor(), Cursor::Hourglass);
  must(entry(f.runtime.canvas(), 2).setMousePointer(platform::kPointerCustom));
  EXPECT_EQ(f.runtime.canvas().cursor(), Cursor::Hand);
  f.runtime.canvas().pointerMoved(100, 100, 0, 0);  // the picture's 0 shows the form's hourglass
  EXPECT_EQ(f.runtime.canvas().cursor(), Cursor::Hourglass);
  must(f.runtime.canvas().setMousePointer(platform::kPointerDefault));
  EXPECT_EQ(f.runtime.canvas().cursor(), Cursor::Default);
}

TEST(Repaint, AColourSetRepaintsJustThatCaption) {
  MenuFixture f;
  f.form1.Form_Load();
  // Drops the repaints that the load asked for, so the comparison sees just the one from the
  // colour. Entry 3's top is 80 + 3 * 40 = 200.
  f.surface.invalidated.clear();
  must(entry(f.runtime.canvas(), 3).setForeColor(platform::kBlue));
  EXPECT_EQ(f.surface.invalidated, (std::vector<PixelRect>{{256, 200, 185, 25}}));
}

TEST(Entries, AMissingIndexIsAFailure) {
  MenuFixture f;
  EXPECT_EQ(must(f.runtime.canvas().lblPromptCount()), 5);
  // Valid indices are 0 to 4. Outside them the lookup returns a failed result that the caller has
  // to check.
  EXPECT_FALSE(f.runtime.canvas().lblPrompt(5).ok());
  EXPECT_FALSE(f.runtime.canvas().lblPrompt(-1).ok());
}

}  // namespace

// Both back-ends show their boxes through showBox: the form is held while the box is up, and the
// window takes the keyboard focus back once it has closed.
TEST(MessageBox, HoldsTheFormWhileUpThenTheWindowTakesTheFocusBack) {
  MenuFixture f;
  bool heldInside = false;
  platform::showBox(&f.runtime, [&] {
    heldInside = f.runtime.held();
    // Still zero while the box is up: taking the focus back early would pull the keyboard from the
    // open box.
    EXPECT_EQ(f.surface.focusRegained, 0);
  });
  EXPECT_TRUE(heldInside);
  EXPECT_FALSE(f.runtime.held());
  EXPECT_EQ(f.surface.focusRegained, 1);
  // The first flag tells of a change in being focusable, the second of one in being available.
  // Holding and releasing the form each report availability once.
  EXPECT_EQ(f.surface.stateChanges,
            (std::vector<std::pair<bool, bool>>{{false, true}, {false, true}}));
  // With a null runtime the body still has to run; the flag turning from true to false proves that
  // it did.
  platform::showBox(nullptr, [&] { heldInside = false; });  // no window: nothing to hold
  EXPECT_FALSE(heldInside);
}

TEST(FirstFrame, TheWatchOnAssistiveTechnologyStartsAfterItOnce) {
  MenuFixture f;
  f.runtime.keyboard().setAccess(false);
  EXPECT_EQ(f.surface.watchesStarted, 0);  // nothing of it before the first frame
  f.runtime.firstFrameShown();
  f.runtime.firstFrameShown();  // a later frame asks again for nothing
  EXPECT_EQ(f.surface.watchesStarted, 1);
  platform::Runtime unshown(program::kForm1, 96);
  // A call without a surface must not use up the single start, or the watch would be missing once
  // the window is attached. The count then reaches 2 because both runtimes share this surface: one
  // start each.
  unshown.firstFrameShown();  // no window yet: nothing to watch for, and no crash
  unshown.attach(&f.surface);
  unshown.firstFrameShown();
  EXPECT_EQ(f.surface.watchesStarted, 2);
}
