// The control run time: geometry at the screen's resolution, hit areas, the pointer shown,
// clicks and repaint requests.
#include <gtest/gtest.h>

#include "fixture.h"
#include "program/build.h"

namespace {

using platform::Cursor;
using platform::PixelRect;
using Hit = platform::Form::Hit;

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

struct Geometry {
  double dpi;
  int clientWidth, clientHeight, labelLeft, labelPitch, labelTop0, labelHeight;
  float scaleWidth, scaleHeight;
};

class AtResolution : public testing::TestWithParam<Geometry> {};

TEST_P(AtResolution, ConvertsTheDesignToPixels) {
  const Geometry& g = GetParam();
  MenuFixture f(g.dpi);
  EXPECT_EQ(f.form.clientWidthPixels(), g.clientWidth);
  EXPECT_EQ(f.form.clientHeightPixels(), g.clientHeight);
  EXPECT_FLOAT_EQ(f.form.scaleWidth(), g.scaleWidth);
  EXPECT_FLOAT_EQ(f.form.scaleHeight(), g.scaleHeight);
  const auto captions = f.form.captions();  // back to front: entry 0 first
  ASSERT_EQ(captions.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(captions[i].text, program::kPrompts[i].caption);
    EXPECT_EQ(captions[i].rect.x, g.labelLeft);
    EXPECT_EQ(captions[i].rect.y, g.labelTop0 + i * g.labelPitch);
    EXPECT_EQ(captions[i].rect.height, g.labelHeight);
    EXPECT_EQ(captions[i].rect.x + captions[i].rect.width, g.clientWidth);  // on the right edge
  }
}

TEST_P(AtResolution, EntriesTakeTheirWholeRectangleAndThePictureTheRest) {
  const Geometry& g = GetParam();
  MenuFixture f(g.dpi);
  f.form1.Form_Load();
  for (std::int16_t i = 0; i < 5; ++i) {
    const int top = g.labelTop0 + i * g.labelPitch;
    const int bottom = top + g.labelHeight - 1;
    for (auto [x, y] : {std::pair{g.labelLeft, top},
                        {g.clientWidth - 1, bottom},
                        {g.labelLeft + 150, top + 3}})  // between or beside the glyphs
      EXPECT_EQ(f.form.hitTest(x, y), (Hit{Hit::Label, i})) << x << "," << y;
    EXPECT_EQ(f.form.hitTest(g.labelLeft - 1, top).kind, Hit::Image);
    EXPECT_EQ(f.form.hitTest(g.labelLeft, top - 1).kind, Hit::Image);     // the band above
    EXPECT_EQ(f.form.hitTest(g.labelLeft, bottom + 1).kind, Hit::Image);  // the band below
  }
  EXPECT_EQ(f.form.hitTest(g.clientWidth - 1, g.clientHeight - 1).kind, Hit::Image);
  EXPECT_EQ(f.form.hitTest(g.clientWidth, 0).kind, Hit::Nothing);
  EXPECT_EQ(f.form.hitTest(-1, 10).kind, Hit::Nothing);
}

TEST_P(AtResolution, AssistiveTechnologyFindsTheEntriesAndNotThePicture) {
  const Geometry& g = GetParam();
  MenuFixture f(g.dpi);
  f.form1.Form_Load();
  const auto nodes = f.form.accessibles();
  ASSERT_EQ(nodes.size(), 5u);  // the picture is decoration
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

INSTANTIATE_TEST_SUITE_P(Dpi, AtResolution,
                         testing::Values(Geometry{96, 441, 353, 256, 40, 80, 25, 6615, 5295},
                                         Geometry{120, 551, 441, 320, 50, 100, 31, 6612, 5292}),
                         [](const auto& p) { return std::to_string(int(p.param.dpi)); });

TEST(HitAreas, WithoutTheFittingTheStripsBelongToTheBareForm) {
  MenuFixture f;
  Recorded events;
  f.form.setEvents(&events);
  EXPECT_EQ(f.form.hitTest(434, 110).kind, Hit::Image);
  EXPECT_EQ(f.form.hitTest(435, 300).kind, Hit::Background);  // right strip, below the entries
  EXPECT_EQ(f.form.hitTest(100, 347).kind, Hit::Background);  // bottom strip
  EXPECT_EQ(f.form.hitTest(436, 80).kind, Hit::Label);        // entries still reach the edge
  f.form.pointerMoved(438, 340, 0, 0);
  EXPECT_TRUE(events.events.empty());
}

TEST(Events, MovesReachTheControlUnderThePointerOnly) {
  MenuFixture f;
  Recorded events;
  f.form.setEvents(&events);
  f.form1.Form_Load();
  f.form.pointerMoved(300, 125, 0, 0);
  f.form.pointerMoved(300, 110, 0, 0);  // band between entries 0 and 1
  f.form.pointerMoved(300, 125, platform::kLeftButton, 0);
  f.form.pointerMoved(500, 125, platform::kLeftButton, 0);  // held, outside the client area
  f.form.pointerLeft();                                     // a leave does nothing
  EXPECT_EQ(events.events, (std::vector<std::string>{"Move 1", "Image", "Move 1 held"}));
}

TEST(Events, AClickIsALeftPressAndReleaseOnTheSameEntry) {
  MenuFixture f;
  Recorded events;
  f.form.setEvents(&events);
  const int x = 300, e0 = 85, e1 = 125, band = 110;
  f.form.buttonPressed(x, e0, platform::kLeftButton, false);
  f.form.buttonReleased(x + 100, e0 + 10, platform::kLeftButton);  // elsewhere on entry 0
  f.form.buttonPressed(x, e0, platform::kLeftButton, false);
  f.form.buttonReleased(x, e1, platform::kLeftButton);  // released on another entry
  f.form.buttonPressed(x, e1, platform::kRightButton, false);
  f.form.buttonReleased(x, e1, platform::kRightButton);
  f.form.buttonPressed(x, band, platform::kLeftButton, false);
  f.form.buttonReleased(x, e1, platform::kLeftButton);  // pressed on the picture
  // A double click: the second press is no click, so the command runs once.
  f.form.buttonPressed(x, e1, platform::kLeftButton, false);
  f.form.buttonReleased(x, e1, platform::kLeftButton);
  f.form.buttonPressed(x, e1, platform::kLeftButton, false);
  f.form.buttonPressed(x, e1, platform::kLeftButton, true);
  f.form.buttonReleased(x, e1, platform::kLeftButton);
  EXPECT_EQ(events.events, (std::vector<std::string>{"Click 0", "Click 1"}));
}

TEST(HitAreas, AssistiveTechnologyFollowsTheTabSequence) {
  SwappedTabsForm swapped;
  std::vector<std::u16string_view> names;
  for (const auto& node : swapped.form.accessibles()) names.push_back(node.name);
  EXPECT_EQ(names,
            (std::vector<std::u16string_view>{u"Product Info", u"What's New!", u"Install the Eval",
                                              u"ZEPA's Website", u"Exit"}));
  // Entry and child, both ways, as both back-ends number their children.
  const std::pair<std::int16_t, std::size_t> places[] = {{0, 0}, {3, 1}, {2, 2}, {1, 3}, {4, 4}};
  for (const auto& [entry, position] : places) {
    EXPECT_EQ(swapped.form.accessiblePosition(entry), position) << entry;
    ASSERT_TRUE(swapped.form.accessibleAt(position)) << position;
    EXPECT_EQ(swapped.form.accessibleAt(position)->index, entry) << position;
  }
  EXPECT_EQ(swapped.form.accessiblePosition(5), std::nullopt);
  EXPECT_EQ(swapped.form.accessibleAt(5), std::nullopt);
}

TEST(Events, AnActionIsTheMouseClicksCallAndNothingElse) {
  MenuFixture f;
  Recorded events;
  f.form.setEvents(&events);
  for (std::int16_t entry : Indices{3, 5, -1}) {  // 5 and -1: no such entry
    f.form.requestAction(entry);
    f.form.runAction(entry);
  }
  f.form.requestAction(1);
  f.form.setHeld(true);  // a message box holds the form
  f.form.runAction(1);
  f.form.setHeld(false);
  f.form.requestAction(0);
  f.form.runAction(0);
  EXPECT_EQ(events.events, (std::vector<std::string>{"Click 3", "Click 0"}));
}

TEST(Pointer, ShowsThatOfTheControlUnderTheMouse) {
  MenuFixture f;
  f.form1.Form_Load();
  f.form.pointerMoved(300, 85, 0, 0);
  EXPECT_EQ(f.form.cursor(), Cursor::Hand);
  f.form.pointerMoved(300, 70, 0, 0);
  EXPECT_EQ(f.form.cursor(), Cursor::Default);
  f.form.pointerMoved(440, 250, 0, 0);  // right of "Exit", still entry 4
  EXPECT_EQ(f.form.cursor(), Cursor::Hand);
  EXPECT_EQ(f.surface.cursors, (std::vector<Cursor>{Cursor::Hand, Cursor::Default, Cursor::Hand}));
}

TEST(Pointer, IsRecomputedWhenASettingChangesNotOnlyOnTheNextMove) {
  MenuFixture f;
  f.form1.Form_Load();
  f.form.pointerMoved(300, 165, 0, 0);  // over entry 2
  f.form.lblPrompt(2).setMousePointer(platform::kPointerHourglass);
  EXPECT_EQ(f.form.cursor(), Cursor::Hourglass);
  f.form.lblPrompt(2).setMousePointer(platform::kPointerDefault);  // shows the form's
  EXPECT_EQ(f.form.cursor(), Cursor::Default);
  f.form.setMousePointer(platform::kPointerHourglass);
  EXPECT_EQ(f.form.cursor(), Cursor::Hourglass);
  f.form.lblPrompt(2).setMousePointer(platform::kPointerCustom);
  EXPECT_EQ(f.form.cursor(), Cursor::Hand);
  f.form.pointerMoved(100, 100, 0, 0);  // the picture's 0 shows the form's hourglass
  EXPECT_EQ(f.form.cursor(), Cursor::Hourglass);
  f.form.setMousePointer(platform::kPointerDefault);
  EXPECT_EQ(f.form.cursor(), Cursor::Default);
}

TEST(Repaint, AColourSetRepaintsJustThatCaption) {
  MenuFixture f;
  f.form1.Form_Load();
  f.surface.invalidated.clear();
  f.form.lblPrompt(3).setForeColor(platform::kBlue);
  EXPECT_EQ(f.surface.invalidated, (std::vector<PixelRect>{{256, 200, 185, 25}}));
}

TEST(Entries, AMissingIndexIsAFailure) {
  MenuFixture f;
  EXPECT_EQ(f.form.lblPromptCount(), 5);
  EXPECT_THROW(f.form.lblPrompt(5), platform::Failure);
  EXPECT_THROW(f.form.lblPrompt(-1), platform::Failure);
}

}  // namespace
