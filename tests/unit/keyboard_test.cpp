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
    runtime.setEvents(&form1);
    system.registryValue = "\"C:\\Program Files\\Browser\\browser.exe\" -- \"%1\"";
    form1.Form_Load();
    clearLog();
    surface.invalidated.clear();
  }
  std::vector<platform::Colour> colours() { return entryColours(runtime); }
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
  f.runtime.keyboard().setWindowFocused(true);
  for (Key key : kEveryKey) EXPECT_FALSE(f.runtime.keyboard().keyPressed(key)) << int(key);
  EXPECT_EQ(f.runtime.keyboard().focusedEntry(), std::nullopt);
  EXPECT_TRUE(f.system.started.empty());
  EXPECT_TRUE(f.log().empty()) << f.log().front();  // no handler ran
  f.runtime.canvas().pointerMoved(300, 85, 0, 0);   // a move focuses nothing either
  EXPECT_EQ(f.runtime.keyboard().focusedEntry(), std::nullopt);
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
  f.runtime.keyboard().setAccess(true);
  for (Key key : GetParam().keys) EXPECT_TRUE(f.runtime.keyboard().keyPressed(key));
  EXPECT_EQ(f.runtime.keyboard().focusedEntry(), GetParam().focused);
  EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(GetParam().focused));
  f.runtime.keyboard().setWindowFocused(true);  // the keys came before: no entry taken instead
  EXPECT_EQ(f.runtime.keyboard().focusedEntry(), GetParam().focused);
  EXPECT_TRUE(f.runtime.keyboard().focusCueShown());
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
  f.runtime.keyboard().setWindowFocused(true);
  f.runtime.keyboard().setAccess(true);  // the first entry takes the focus
  f.runtime.keyboard().keyPressed(Key::Next);
  f.surface.invalidated.clear();
  f.runtime.keyboard().keyPressed(Key::Next);
  f.runtime.keyboard().keyPressed(Key::First);
  f.runtime.keyboard().keyPressed(Key::First);                // no move: nothing to tell
  EXPECT_FALSE(f.runtime.keyboard().keyPressed(Key::Other));  // left to the desktop (Alt+F4, ...)
  EXPECT_EQ(f.surface.focusMoves, (Moves{{std::nullopt, 0}, {0, 1}, {1, 2}, {2, 0}}));
  const platform::PixelRect e1{256, 120, 185, 25}, e2{256, 160, 185, 25};
  for (const auto& rect : {e1, e2})
    EXPECT_NE(std::find(f.surface.invalidated.begin(), f.surface.invalidated.end(), rect),
              f.surface.invalidated.end());
  f.runtime.keyboard().setAccess(false);  // the screen reader has gone: so has the focus
  EXPECT_EQ(f.surface.focusMoves.back(),
            (std::pair<std::optional<std::int16_t>, std::optional<std::int16_t>>{0, std::nullopt}));
  // FOCUSABLE came and went, each told once.
  EXPECT_EQ(f.surface.stateChanges,
            (std::vector<std::pair<bool, bool>>{{true, false}, {true, false}}));
  EXPECT_FALSE(f.runtime.keyboard().keyPressed(Key::Next));
}

// The window's keyboard focus and assistive technology coming, in either order: the first entry
// takes the focus, highlighted, as a dialog's first button does, and is told.
TEST(Keyboard, TheFirstEntryTakesTheFocusWhenTheWindowGetsItAndNoneHasIt) {
  for (const bool windowFirst : {true, false}) {
    SCOPED_TRACE(windowFirst ? "window first" : "assistive technology first");
    KeyboardFixture f;
    if (windowFirst) f.runtime.keyboard().setWindowFocused(true);
    f.runtime.keyboard().setAccess(true);
    if (!windowFirst) f.runtime.keyboard().setWindowFocused(true);
    EXPECT_EQ(f.runtime.keyboard().focusedEntry(), 0);
    EXPECT_EQ(f.runtime.accessibility().toldFocus(), 0);
    EXPECT_EQ(f.surface.focusMoves, (Moves{{std::nullopt, 0}}));
    EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(0));
    EXPECT_FALSE(f.runtime.keyboard().focusCueShown());  // until the keyboard is used
    EXPECT_TRUE(f.system.started.empty());
  }
}

TEST(Keyboard, TheFocusIsToldWhileTheWindowHasTheKeyboardAndToldAgainWhenItComesBack) {
  KeyboardFixture f;
  f.runtime.keyboard().setAccess(true);
  f.runtime.keyboard().keyPressed(Key::Next);
  f.runtime.keyboard().keyPressed(
      Key::Next);  // moved while the window has no keyboard: nobody is told
  EXPECT_TRUE(f.surface.focusMoves.empty());
  auto focusedStates = [&] {
    std::vector<bool> focused;
    for (std::int16_t i = 0; i < 5; ++i)
      focused.push_back(f.runtime.accessibility().entryState(i).focused);
    return focused;
  };
  EXPECT_EQ(focusedStates(), std::vector<bool>(5, false));
  f.runtime.keyboard().setWindowFocused(true);  // the entry that has the focus, not the first
  EXPECT_EQ(f.surface.focusMoves, (Moves{{std::nullopt, 1}}));
  EXPECT_EQ(focusedStates(), (std::vector<bool>{false, true, false, false, false}));
  f.runtime.keyboard().setWindowFocused(false);  // a box takes the keyboard...
  EXPECT_EQ(focusedStates(), std::vector<bool>(5, false));
  f.runtime.keyboard().setWindowFocused(true);  // ... and gives it back: the entry is told again
  EXPECT_EQ(f.surface.focusMoves, (Moves{{std::nullopt, 1}, {1, std::nullopt}, {std::nullopt, 1}}));
  EXPECT_EQ(f.runtime.accessibility().entryState(1), (platform::EntryState{true, true, true}));
  EXPECT_EQ(f.runtime.accessibility().entryState(7), platform::EntryState{});
}

TEST(Keyboard, TheFocusCueWaitsForTheKeyboardAndShowsWhileTheWindowHasIt) {
  KeyboardFixture f;
  f.runtime.keyboard().setWindowFocused(true);
  f.runtime.keyboard().setAccess(true);
  f.runtime.canvas().pointerMoved(300, 125, 0, 0);  // over entry 1
  EXPECT_EQ(f.runtime.keyboard().focusedEntry(), 1);
  EXPECT_FALSE(f.runtime.keyboard().focusCueShown());
  f.runtime.keyboard().keyPressed(Key::Next);
  EXPECT_TRUE(f.runtime.keyboard().focusCueShown());
  f.surface.invalidated.clear();
  f.runtime.keyboard().setWindowFocused(false);
  EXPECT_FALSE(f.runtime.keyboard().focusCueShown());
  // The entry and a band of 3 pixels around it, up to the window's right edge.
  EXPECT_EQ(f.surface.invalidated, (std::vector<platform::PixelRect>{{253, 157, 188, 31}}));
}

TEST(Keyboard, AMouseMoveMakesTheEntryTheOneTheNextKeyMovesFrom) {
  KeyboardFixture f;
  f.runtime.keyboard().setAccess(true);
  f.runtime.keyboard().keyPressed(Key::Next);
  f.runtime.canvas().pointerMoved(300, 205, 0, 0);  // over entry 3
  EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(3));
  f.runtime.keyboard().keyPressed(Key::Next);
  EXPECT_EQ(f.runtime.keyboard().focusedEntry(), 4);
  EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(4));
  f.runtime.canvas().pointerMoved(100, 100, 0, 0);  // the picture: all black, the focus stays
  f.runtime.keyboard().keyPressed(Key::Previous);
  EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(3));
}

// Client points: over each entry, and over the picture beside them.
constexpr std::pair<int, int> kOverEntry[] = {
    {300, 85}, {300, 125}, {300, 165}, {300, 205}, {300, 245}};
constexpr std::pair<int, int> kOverPicture{100, 100};

// A crossing with no hand on the mouse (a box closing over a still pointer, Xwayland's last point
// from before the pointer left every X window) leaves the focus and its highlight where the keys
// left them, wherever that point is; the next move takes them, as ever.
TEST(Keyboard, ACrossingMovesNeitherTheFocusNorTheHighlightTheNextMoveDoes) {
  std::vector<std::pair<int, int>> points(std::begin(kOverEntry), std::end(kOverEntry));
  points.push_back(kOverPicture);
  for (std::int16_t focused = 0; focused < 5; ++focused)
    for (std::size_t at = 0; at < points.size(); ++at) {
      SCOPED_TRACE(testing::Message() << "focused " << focused << ", crossing at " << at);
      KeyboardFixture f;
      f.runtime.keyboard().setWindowFocused(true);
      f.runtime.keyboard().setAccess(true);
      for (std::int16_t i = 0; i < focused; ++i) f.runtime.keyboard().keyPressed(Key::Next);
      {
        const platform::Hold box(&f.runtime);  // the box has the keyboard meanwhile
        f.runtime.keyboard().setWindowFocused(false);
        f.runtime.canvas().pointerLeft();
      }
      f.runtime.keyboard().setWindowFocused(true);
      f.surface.focusMoves.clear();
      const auto [x, y] = points[at];
      f.runtime.canvas().pointerEntered(x, y, 0, 0);
      EXPECT_EQ(f.runtime.keyboard().focusedEntry(), focused);
      EXPECT_EQ(f.runtime.accessibility().toldFocus(), focused);
      EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(focused));
      EXPECT_TRUE(f.surface.focusMoves.empty());
      EXPECT_EQ(f.runtime.canvas().cursor(),
                at < 5 ? platform::Cursor::Hand : platform::Cursor::Default);
      f.runtime.canvas().pointerMoved(x, y, 0,
                                      0);  // the hand moves: the entry under it, or the picture's
      if (at < 5) {
        EXPECT_EQ(f.runtime.keyboard().focusedEntry(), static_cast<std::int16_t>(at));
        EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(static_cast<std::int16_t>(at)));
      } else {
        EXPECT_EQ(f.runtime.keyboard().focusedEntry(), focused);
        EXPECT_EQ(f.colours(), std::vector<platform::Colour>(5, kBlack));
      }
    }
}

// The whole road: the keys to an entry, its box, and the crossing after it over another entry.
TEST(Keyboard, AfterABoxTheEntryThatHadTheFocusHasItAgainAndIsToldAgain) {
  for (std::int16_t entry : Indices{0, 1, 3}) {  // the browser's: no browser, a box
    SCOPED_TRACE(entry);
    KeyboardFixture f;
    f.system.registryResult = platform::kErrorFileNotFound;
    f.form1.Form_Load();
    f.runtime.keyboard().setWindowFocused(true);
    f.runtime.keyboard().setAccess(true);
    for (std::int16_t i = 0; i < entry; ++i) f.runtime.keyboard().keyPressed(Key::Next);
    const auto other = static_cast<std::int16_t>(entry + 1);  // the next entry
    f.runtime.canvas().pointerMoved(kOverEntry[other].first, kOverEntry[other].second, 0, 0);
    f.runtime.canvas().pointerLeft();
    f.runtime.keyboard().keyPressed(Key::Previous);  // the keys back to the entry, off the mouse's
    ASSERT_EQ(f.runtime.keyboard().focusedEntry(), entry);
    f.system.whileBoxShown = [&] {
      const platform::Hold hold(&f.runtime);
      f.runtime.keyboard().setWindowFocused(false);
    };
    f.runtime.keyboard().keyPressed(Key::Activate);
    f.surface.focusMoves.clear();
    f.runtime.keyboard().setWindowFocused(true);
    f.runtime.canvas().pointerEntered(kOverEntry[other].first, kOverEntry[other].second, 0, 0);
    EXPECT_EQ(f.runtime.keyboard().focusedEntry(), entry);
    EXPECT_EQ(f.surface.focusMoves, (Moves{{std::nullopt, entry}}));
    EXPECT_EQ(f.colours(), KeyboardFixture::onlyBlue(entry));
  }
}

// For the mouse, a crossing is a move: the hover rules, handler for handler.
TEST(Keyboard, WithoutAssistiveTechnologyACrossingIsAMove) {
  std::vector<std::pair<int, int>> points(std::begin(kOverEntry), std::end(kOverEntry));
  points.push_back(kOverPicture);
  for (const auto& [x, y] : points) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    KeyboardFixture crossed, moved;
    for (KeyboardFixture* f : {&crossed, &moved}) {
      f->runtime.keyboard().setWindowFocused(true);
      f->runtime.canvas().pointerMoved(300, 245, 0, 0);  // "Exit" blue
      f->clearLog();
    }
    crossed.runtime.canvas().pointerEntered(x, y, platform::kLeftButton, platform::kShiftMask);
    moved.runtime.canvas().pointerMoved(x, y, platform::kLeftButton, platform::kShiftMask);
    EXPECT_EQ(crossed.log(), moved.log());
    EXPECT_EQ(crossed.colours(), moved.colours());
    EXPECT_EQ(crossed.runtime.keyboard().focusedEntry(), std::nullopt);
  }
}

TEST(Keyboard, ActivationRunsTheFocusedEntrysClickAsTheMouseDoes) {
  for (std::int16_t entry : Indices{0, 1, 2, 3}) {
    SCOPED_TRACE(entry);
    KeyboardFixture byMouse;
    const int y = 85 + 40 * entry;
    byMouse.runtime.canvas().pointerMoved(300, y, 0, 0);
    byMouse.clearLog();
    byMouse.runtime.canvas().buttonPressed(300, y, platform::kLeftButton, false);
    byMouse.runtime.canvas().buttonReleased(300, y, platform::kLeftButton);

    KeyboardFixture byKey;
    byKey.runtime.keyboard().setAccess(true);
    for (int i = 0; i <= entry; ++i) byKey.runtime.keyboard().keyPressed(Key::Next);
    byKey.clearLog();
    EXPECT_TRUE(byKey.runtime.keyboard().keyPressed(Key::Activate));

    EXPECT_EQ(byKey.log(), byMouse.log());  // hourglass, start, pointers back
    ASSERT_EQ(byKey.system.started.size(), 1u);
    EXPECT_EQ(byKey.system.started[0].text(), byMouse.system.started[0].text());
  }
}

TEST(Keyboard, ActivationWithNothingFocusedChoosesNothing) {
  KeyboardFixture f;
  f.runtime.keyboard().setAccess(true);
  EXPECT_TRUE(f.runtime.keyboard().keyPressed(Key::Activate));
  EXPECT_TRUE(f.log().empty());
}

// A key held down comes again and again as its auto-repeat: it moves on, but clicks once.
TEST(Keyboard, OnePressIsOneClick) {
  struct Case {
    const char* name;
    std::vector<std::pair<Key, bool>> presses;  // key, repeat
    std::int16_t focused;
    std::size_t starts;
  };
  const Case cases[] = {
      {"HeldEnter", {{Key::Activate, false}, {Key::Activate, true}, {Key::Activate, true}}, 0, 1},
      {"TwoPresses", {{Key::Activate, false}, {Key::Activate, false}}, 0, 2},
      {"HeldTab", {{Key::Next, false}, {Key::Next, true}, {Key::Next, true}}, 3, 0},
      {"HeldDownThenEnter", {{Key::Next, true}, {Key::Activate, false}}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardFixture f;
    f.runtime.keyboard().setWindowFocused(true);
    f.runtime.keyboard().setAccess(true);  // on "Product Info"
    for (const auto& [key, repeat] : c.presses)
      EXPECT_TRUE(f.runtime.keyboard().keyPressed(key, repeat));
    EXPECT_EQ(f.runtime.keyboard().focusedEntry(), c.focused);
    EXPECT_EQ(f.system.started.size(), c.starts);
  }
}

TEST(Keyboard, APressOfAKeyAlreadyDownIsItsRepeat) {
  platform::HeldKeys keys;
  EXPECT_FALSE(keys.press(36));  // Return
  EXPECT_TRUE(keys.press(36));
  EXPECT_FALSE(keys.press(23));  // Tab, meanwhile
  keys.release(36);
  EXPECT_FALSE(keys.press(36));
  // The keyboard comes back after a box: Return was let go there, Tab is still down.
  keys.reset({23});
  EXPECT_FALSE(keys.press(36));
  EXPECT_TRUE(keys.press(23));
}

TEST(Keyboard, NothingRunsAClickWhileABoxHoldsTheFormAndTheEntriesAreUnavailable) {
  KeyboardFixture f;
  f.system.registryResult = platform::kErrorFileNotFound;  // no browser: every page shows the box
  f.form1.Form_Load();
  f.runtime.keyboard().setAccess(true);
  f.runtime.keyboard().keyPressed(Key::Next);
  int boxes = 0;
  f.system.whileBoxShown = [&] {
    ++boxes;
    const platform::Hold hold(&f.runtime);  // as the back-ends hold it around their box
    EXPECT_FALSE(f.runtime.accessibility().entryState(2).available);
    // Assistive technology's click on "Install the Eval", run from the box's own loop.
    EXPECT_TRUE(f.runtime.accessibility().requestAction(2));
    f.runtime.accessibility().runAction(2);
    EXPECT_TRUE(f.runtime.keyboard().keyPressed(Key::Activate));
    f.runtime.keyboard().keyPressed(Key::Next);
  };
  f.runtime.keyboard().keyPressed(Key::Activate);
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(f.system.started.empty());
  EXPECT_EQ(f.runtime.keyboard().focusedEntry(), 0);  // the keys were refused, not queued
  EXPECT_TRUE(f.runtime.accessibility().entryState(2).available);
  EXPECT_EQ(f.surface.stateChanges,
            (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {false, true}}));
  f.runtime.accessibility().runAction(2);  // refused, not kept for later
  EXPECT_TRUE(f.system.started.empty());
  EXPECT_TRUE(f.runtime.accessibility().requestAction(2));  // once the box is gone
  f.runtime.accessibility().runAction(2);
  EXPECT_EQ(f.system.started.size(), 1u);
}

TEST(Keyboard, ABurstOfAssistiveActionsOnOneEntryIsOneClick) {
  KeyboardFixture f;
  // Three requests before the back-end's loop runs the first: one is scheduled.
  EXPECT_TRUE(f.runtime.accessibility().requestAction(2));
  EXPECT_FALSE(f.runtime.accessibility().requestAction(2));
  EXPECT_FALSE(f.runtime.accessibility().requestAction(2));
  EXPECT_TRUE(f.runtime.accessibility().requestAction(0));   // another entry's is its own
  EXPECT_FALSE(f.runtime.accessibility().requestAction(5));  // no such entry: nothing to schedule
  f.runtime.accessibility().runAction(2);
  f.runtime.accessibility().runAction(2);  // a second run finds nothing pending
  f.runtime.accessibility().runAction(0);
  ASSERT_EQ(f.system.started.size(), 2u);
  EXPECT_EQ(f.system.started[0].text(), u"D:\\setup.exe");
  EXPECT_TRUE(f.runtime.accessibility().requestAction(2));  // and later, one more click
}

TEST(Keyboard, FollowsTheTabSequence) {
  SwappedTabsForm swapped;
  platform::Runtime& runtime = swapped.runtime;
  runtime.keyboard().setAccess(true);
  std::vector<std::int16_t> visited;
  for (int i = 0; i < 6; ++i) {
    runtime.keyboard().keyPressed(Key::Next);
    visited.push_back(*runtime.keyboard().focusedEntry());
  }
  EXPECT_EQ(visited, (std::vector<std::int16_t>{0, 3, 2, 1, 4, 0}));
}

}  // namespace
