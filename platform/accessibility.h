// What assistive technology is told of the entries, the same on every back-end: the list in the
// tab sequence, each entry's state, the entry told as focused, and the actions it asks for. ATK
// and MSAA only translate it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/runtime_state.h"
#include "platform/small_set.h"
#include "platform/types.h"

namespace platform {

// An entry as assistive technology is told of it.
struct EntryState {
  bool focusable = false;  // the keyboard reaches the entries
  bool focused = false;    // it is Accessibility::toldFocus()
  bool available = true;   // no message box holds the form
  bool operator==(const EntryState&) const = default;
};

class Accessibility {
 public:
  Accessibility(RuntimeState& state, const Entries& entries) : state_(state), entries_(entries) {}
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  // The entries as assistive technology lists them, in their tab sequence. The picture is
  // decoration and is left out.
  struct Accessible {
    Role role;
    std::u16string_view name;
    PixelRect rect;
    std::int16_t index;  // of the entry
  };
  std::vector<Accessible> entries() const;
  // The one mapping between an entry and its place among entries() (its child).
  std::optional<std::size_t> position(std::int16_t index) const;
  std::optional<Accessible> at(std::size_t position) const;
  // An entry's state; a missing entry has the default state.
  EntryState entryState(std::int16_t index) const;
  // The entry assistive technology is told has the focus: the focused entry, while the keyboard
  // reaches the entries and the window has the keyboard focus. Told again on every change.
  std::optional<std::int16_t> toldFocus() const;
  // Tells the back-end when toldFocus() has changed since it was last told.
  void tellFocus();

  // Assistive technology's action on an entry is run later, from the back-end's loop, since its
  // caller waits for the answer and the click may show a box: one action per entry is pending at
  // most, so a burst of them is one click. True when the back-end must schedule runAction.
  bool requestAction(std::int16_t index);
  // The pending action's click, as the mouse's, unless a message box holds the form.
  void runAction(std::int16_t index);
  // The back-end could not schedule it: the next request schedules one again.
  void withdrawAction(std::int16_t index) { pendingActions_.erase(index); }

 private:
  RuntimeState& state_;
  const Entries& entries_;
  std::optional<std::int16_t> told_;  // what assistive technology was last told
  SmallSet<std::int16_t> pendingActions_;
};

}  // namespace platform
