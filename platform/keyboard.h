// The keyboard, for a person who cannot use the mouse: whether the keys reach the entries, the
// keys the run time answers, the entry with the focus, the window's keyboard focus and the
// focus rectangle.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/runtime_state.h"
#include "platform/small_set.h"
#include "platform/types.h"

namespace platform {

class Accessibility;

// The keys held down, by hardware key code, for a toolkit that does not mark a key's auto-repeat:
// a press of a key already down is its repeat.
class HeldKeys {
 public:
  // True when the key was down already.
  bool press(std::uint32_t code) { return !down_.insert(code); }
  void release(std::uint32_t code) { down_.erase(code); }
  // The window has the keyboard again, and a key may have come up elsewhere meanwhile: `down`
  // holds the keys down now, as far as the back-end can tell.
  void reset(const std::vector<std::uint32_t>& down) { down_.assign(down); }

 private:
  SmallSet<std::uint32_t> down_;
};

// The keys the run time answers, as each back-end maps its own.
enum class Key {
  Next,      // Tab, Down, Right
  Previous,  // Shift+Tab, Up, Left
  First,     // Home
  Last,      // End
  Activate,  // Enter, keypad Enter, Space
  Other,
};

class Keyboard {
 public:
  Keyboard(RuntimeState& state, const Entries& entries, Accessibility& accessibility)
      : state_(state), entries_(entries), accessibility_(accessibility) {}
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Only while the desktop says that assistive technology is in use. Otherwise no entry takes
  // the focus and keys choose nothing.
  void setAccess(bool on);
  bool access() const { return state_.keyboardAccess; }
  // True when the key was the run time's to answer. A move raises the entry's mouse move, so the
  // focused entry is the highlighted one; an activation raises its click. A key's auto-repeat
  // (`repeat`) moves the focus on, but never clicks: one press, one click.
  bool keyPressed(Key key, bool repeat = false);
  // The window got the keyboard focus or lost it. Getting it, where the keyboard reaches the
  // entries and none has the focus, the first one takes it, as a dialog focuses its first button.
  void setWindowFocused(bool focused);
  bool windowFocused() const { return state_.windowFocused; }
  std::optional<std::int16_t> focusedEntry() const { return state_.focused; }
  // Where an entry's focus rectangle may be drawn: its rectangle and a band of 1/32 inch around
  // it, within the client area (the bands between the entries are wider). Repainted whole.
  std::optional<PixelRect> focusCueBounds(std::optional<std::int16_t> index) const;
  // The focus rectangle shows once the keyboard has been used, as the desktops' keyboard cues do,
  // while the window has the keyboard focus.
  bool focusCueShown() const {
    return state_.keyboardAccess && state_.focused && cueShown_ && state_.windowFocused;
  }

  // The focus moves to an entry, or to none; the mouse moves it too (Canvas::pointerMoved).
  void moveFocus(std::optional<std::int16_t> to);

 private:
  // A key's move, or the first entry's at start: the focus, and the hover's highlight with it.
  void focusEntry(std::int16_t index);
  void focusFirst();
  void invalidateFocusCue();

  RuntimeState& state_;
  const Entries& entries_;
  Accessibility& accessibility_;
  bool cueShown_ = false;
};

}  // namespace platform
