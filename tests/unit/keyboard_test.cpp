// The keyboard, for a person who cannot use the mouse: only while assistive technology is in use,
// through the same handlers as the mouse.
#include <gtest/gtest.h>

#include <optional>

#include "fixture.h"

namespace {

using platform::kBlack;
using platform::kBlue;
using platform::Key;
using Moves = std::vector<std::pair<std::optional<std::int16_t>, std::optional<std::int16_t>>>;

struct KeyboardFixture : MenuFixture {
  KeyboardFixture() {
    form.setEvents(&form1);
    system.registryValue = "\"C:\\Program Files\\Browser\\browser.exe\" -- \"%1\"";
    form1.Form_Load();
    clearLog();
    surface.invalidated.clear();
  }
  std::vector<platform::Colour> colours() { return entryColours(form); }
  static std::vector<platform::Colour> onlyBlue(std::int16_t i) {
    std::vector<platform::Colour> c(5, kBlack);
    c[static_cast<std::size_t>(i)] = kBlue;
    return c;
  }
};

constexpr Key kEveryKey[] = {Key::Next, Key::Previous, Key::First,
                             Key::Last, Key::Activate, Key::Other};

TEST(Keyboard, WithoutAssistiveTechnologyNoKeyChoosesAnything) {
  KeyboardFixture f;
  for (Key key : kEveryKey) EXPECT_FALSE(f.form.keyPressed(key)) << int(key);
  EXPECT_EQ(f.form.focusedEntry(), std::nullopt);
  EXPECT_TRUE(f.system.started.empty());
  EXPECT_TRUE(f.log().empty()) << f.log().front();  // no handler ran
  f.form.pointerMoved(300, 85, 0, 0);               // a move focuses nothing either
  EXPECT_EQ(f.form.focusedEntry(), std::nullopt);
  EXPECT_TRUE(f.surface.focusMoves.empty());
}

struct Travel {
  const char* name;
  std::vector<Key> keys;
  std::int16_t focused;
};

class KeyTravel : public testing::TestWithParam<Travel> {};

TEST_P(KeyTravel, TheFocusedEntryIsTheHighlightedOne) {
  KeyboardFixture f;
  f.form.setKeyboardAccess(true);
  for (Key key : GetParam().keys) EXPECT_TRUE(f.form.keyPressed(key));
  EXPECT_EQ(f.form.focusedEntry(), GetParam().focused);
  EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(GetParam().focused));
  EXPECT_TRUE(f.form.focusCueShown());
  EXPECT_TRUE(f.system.started.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTravel,
    testing::Values(Travel{"NextFromNothingIsTheFirst", {Key::Next}, 0},
                    Travel{"PreviousFromNothingIsTheLast", {Key::Previous}, 4},
                    Travel{"NextTwice", {Key::Next, Key::Next}, 1},
                    Travel{"NextWrapsAfterTheLast", {Key::Last, Key::Next}, 0},
                    Travel{"PreviousWrapsBeforeTheFirst", {Key::Next, Key::Previous}, 4},
                    Travel{"Last", {Key::Next, Key::Last}, 4},
                    Travel{"First", {Key::Previous, Key::Previous, Key::First}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Keyboard, EveryMoveTellsAssistiveTechnologyAndRepaintsTheFocusRectangle) {
  KeyboardFixture f;
  f.form.setKeyboardAccess(true);
  f.form.keyPressed(Key::Next);
  f.surface.invalidated.clear();
  f.form.keyPressed(Key::Next);
  f.form.keyPressed(Key::First);
  f.form.keyPressed(Key::First);                // no move: nothing to tell
  EXPECT_FALSE(f.form.keyPressed(Key::Other));  // left to the desktop (Alt+F4, ...)
  EXPECT_EQ(f.surface.focusMoves, (Moves{{std::nullopt, 0}, {0, 1}, {1, 0}}));
  const platform::PixelRect e0{256, 80, 185, 25}, e1{256, 120, 185, 25};
  for (const auto& rect : {e0, e1})
    EXPECT_NE(std::find(f.surface.invalidated.begin(), f.surface.invalidated.end(), rect),
              f.surface.invalidated.end());
  f.form.setKeyboardAccess(false);  // the screen reader has gone: so has the focus
  EXPECT_EQ(f.surface.focusMoves.back(),
            (std::pair<std::optional<std::int16_t>, std::optional<std::int16_t>>{0, std::nullopt}));
  EXPECT_EQ(f.surface.keyboardAccess, (std::vector<bool>{true, false}));
  EXPECT_FALSE(f.form.keyPressed(Key::Next));
}

TEST(Keyboard, TheFocusCueWaitsForTheKeyboard) {
  KeyboardFixture f;
  f.form.setKeyboardAccess(true);
  f.form.pointerMoved(300, 125, 0, 0);  // over entry 1
  EXPECT_EQ(f.form.focusedEntry(), 1);
  EXPECT_FALSE(f.form.focusCueShown());
  f.form.keyPressed(Key::Next);
  EXPECT_TRUE(f.form.focusCueShown());
}

TEST(Keyboard, AMouseMoveMakesTheEntryTheOneTheNextKeyMovesFrom) {
  KeyboardFixture f;
  f.form.setKeyboardAccess(true);
  f.form.keyPressed(Key::Next);
  f.form.pointerMoved(300, 205, 0, 0);  // over entry 3
  EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(3));
  f.form.keyPressed(Key::Next);
  EXPECT_EQ(f.form.focusedEntry(), 4);
  EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(4));
  f.form.pointerMoved(100, 100, 0, 0);  // the picture: all black, the focus stays
  f.form.keyPressed(Key::Previous);
  EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(3));
}

TEST(Keyboard, ActivationRunsTheFocusedEntrysClickAsTheMouseDoes) {
  for (std::int16_t entry : Indices{0, 1, 2, 3}) {
    SCOPED_TRACE(entry);
    KeyboardFixture byMouse;
    const int y = 85 + 40 * entry;
    byMouse.form.pointerMoved(300, y, 0, 0);
    byMouse.clearLog();
    byMouse.form.buttonPressed(300, y, platform::kLeftButton, false);
    byMouse.form.buttonReleased(300, y, platform::kLeftButton);

    KeyboardFixture byKey;
    byKey.form.setKeyboardAccess(true);
    for (int i = 0; i <= entry; ++i) byKey.form.keyPressed(Key::Next);
    byKey.clearLog();
    EXPECT_TRUE(byKey.form.keyPressed(Key::Activate));

    EXPECT_EQ(byKey.log(), byMouse.log());  // hourglass, start, pointers back
    ASSERT_EQ(byKey.system.started.size(), 1u);
    EXPECT_EQ(byKey.system.started[0].text(), byMouse.system.started[0].text());
  }
}

TEST(Keyboard, ActivationWithNothingFocusedChoosesNothing) {
  KeyboardFixture f;
  f.form.setKeyboardAccess(true);
  EXPECT_TRUE(f.form.keyPressed(Key::Activate));
  EXPECT_TRUE(f.log().empty());
}

TEST(Keyboard, NothingRunsAClickWhileABoxHoldsTheForm) {
  KeyboardFixture f;
  f.system.registryResult = platform::kErrorFileNotFound;  // no browser: every page shows the box
  f.form1.Form_Load();
  f.form.setKeyboardAccess(true);
  f.form.keyPressed(Key::Next);
  int boxes = 0;
  f.system.whileBoxShown = [&] {
    ++boxes;
    f.form.setHeld(true);  // as the back-ends hold it around their box
    f.form.activate(2);    // assistive technology's click on "Install the Eval"
    f.form.activate(0);
    EXPECT_TRUE(f.form.keyPressed(Key::Activate));
    f.form.keyPressed(Key::Next);
    f.form.setHeld(false);
  };
  f.form.keyPressed(Key::Activate);
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(f.system.started.empty());
  EXPECT_EQ(f.form.focusedEntry(), 0);  // the keys were refused, not queued
  f.form.activate(2);                   // once the box is gone
  EXPECT_EQ(f.system.started.size(), 1u);
}

TEST(Keyboard, FollowsTheTabSequence) {
  SwappedTabsForm swapped;
  platform::Form& form = swapped.form;
  form.setKeyboardAccess(true);
  std::vector<std::int16_t> visited;
  for (int i = 0; i < 6; ++i) {
    form.keyPressed(Key::Next);
    visited.push_back(*form.focusedEntry());
  }
  EXPECT_EQ(visited, (std::vector<std::int16_t>{0, 3, 2, 1, 4, 0}));
}

}  // namespace
