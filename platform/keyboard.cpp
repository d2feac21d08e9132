/*
 * Keeps repainting, assistive technology and the hover highlight in step with one focus among the
 * entries. A moving key, or the window gaining the keyboard, ends in focusEntry, which changes the
 * focus through moveFocus and then raises the form's mouse move. The focus and the flags that gate
 * it live in the shared RuntimeState; only whether the cue has been brought out is held here.
 */
#include "platform/keyboard.h"

#include <algorithm>

#include "platform/accessibility.h"

namespace platform {

void Keyboard::setAccess(bool on) {
  if (on == state_.keyboardAccess) return;
  // Must come before cueShown_ is cleared: invalidateFocusCue does nothing after that, and the old
  // rectangle would stay painted.
  if (!on) moveFocus(std::nullopt);
  state_.keyboardAccess = on;
  cueShown_ = false;
  if (state_.surface) state_.surface->entryStatesChanged(true, false);
  if (on) focusFirst();
  accessibility_.tellFocus();
}

void Keyboard::setWindowFocused(bool focused) {
  if (focused == state_.windowFocused) return;
  state_.windowFocused = focused;
  invalidateFocusCue();
  if (focused) focusFirst();
  accessibility_.tellFocus();
}

std::optional<PixelRect> Keyboard::focusCueBounds(std::optional<std::int16_t> index) const {
  const auto entry = entries_.entryRect(index);
  if (!entry) return std::nullopt;
  // 45 twips, so 3 pixels at 96 dpi. An entry at x 2, 100 wide, then gives left 0 (clamped from
  // -1), right 105 and width 105.
  const int band = state_.toPixels(45);
  const int left = std::max(0, entry->x - band), top = std::max(0, entry->y - band);
  const int right = std::min(state_.clientWidth, entry->x + entry->width + band);
  const int bottom = std::min(state_.clientHeight, entry->y + entry->height + band);
  return PixelRect{left, top, right - left, bottom - top};
}

void Keyboard::invalidateFocusCue() {
  if (!cueShown_) return;
  if (const auto r = focusCueBounds(state_.focused)) state_.invalidate(*r);
}

void Keyboard::moveFocus(std::optional<std::int16_t> to) {
  if (state_.focused == to) return;
  // The area comes from state_.focused, so this call covers the old entry and the one after the
  // assignment the new.
  invalidateFocusCue();
  state_.focused = to;
  invalidateFocusCue();
  accessibility_.tellFocus();
}

// Where the keyboard reaches the entries and the window has the keyboard, some entry has the
// focus: the first, highlighted as the keys highlight it.
void Keyboard::focusFirst() {
  if (!state_.keyboardAccess || !state_.windowFocused || state_.focused) return;
  const auto order = entries_.tabSequence();
  if (!order.empty()) focusEntry(order.front());
}

void Keyboard::focusEntry(std::int16_t index) {
  moveFocus(index);
  // Highlighted as the hover rules highlight the entry under the mouse.
  if (state_.events) state_.events->lblPrompt_MouseMove(index, 0, 0, 0, 0);
}

bool Keyboard::keyPressed(Key key, bool repeat) {
  if (!state_.keyboardAccess || key == Key::Other) return false;
  if (state_.held) return true;  // a box holds the form: the key chooses nothing
  const auto order = entries_.tabSequence();
  if (order.empty()) return true;
  if (!cueShown_) {
    // Set first, or invalidateFocusCue would return early. The repaint is needed even where the
    // key moves nothing, as Activate does.
    cueShown_ = true;
    invalidateFocusCue();
  }
  const auto focused = state_.focused;
  if (key == Key::Activate) {
    if (!repeat && focused && state_.events) state_.events->lblPrompt_Click(*focused);
    return true;
  }
  const int count = static_cast<int>(order.size());
  const auto at = focused ? std::find(order.begin(), order.end(), *focused) : order.end();
  const int position = at == order.end() ? -1 : static_cast<int>(at - order.begin());
  int to = 0;
  switch (key) {
    case Key::Next:
      to = position < 0 ? 0 : (position + 1) % count;
      break;
    case Key::Previous:
      // Adding count keeps the dividend from going negative: of 4 entries, position 0 gives 3 % 4
      // = 3, where -1 % 4 would be -1.
      to = position < 0 ? count - 1 : (position + count - 1) % count;
      break;
    case Key::First:
      to = 0;
      break;
    case Key::Last:
      to = count - 1;
      break;
    default:
      return true;
  }
  focusEntry(order[static_cast<std::size_t>(to)]);
  return true;
}

}  // namespace platform
