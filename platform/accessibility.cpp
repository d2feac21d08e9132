/*
 * Answers assistive technology from the current run-time state and passes its actions on as
 * clicks. The list is rebuilt from the tab sequence at each call, and position() and at() count
 * along that same sequence. A change of focus is reported when tellFocus() is called, by
 * comparison with the last value told.
 */
#include "platform/accessibility.h"

#include <algorithm>

namespace platform {

std::vector<Accessibility::Accessible> Accessibility::entries() const {
  std::vector<Accessible> list;
  for (const std::int16_t index : entries_.tabSequence()) {
    // The tab sequence holds indices of existing entries, so neither pointer is empty here.
    const LabelDesign& design = *entries_.entryDesign(index);
    list.push_back({design.role, design.caption, *entries_.entryRect(index), index});
  }
  return list;
}

std::optional<std::size_t> Accessibility::position(std::int16_t index) const {
  const auto order = entries_.tabSequence();
  const auto at = std::find(order.begin(), order.end(), index);
  if (at == order.end()) return std::nullopt;
  return static_cast<std::size_t>(at - order.begin());
}

std::optional<Accessibility::Accessible> Accessibility::at(std::size_t position) const {
  const auto list = entries();
  if (position >= list.size()) return std::nullopt;
  return list[position];
}

EntryState Accessibility::entryState(std::int16_t index) const {
  EntryState state;
  if (!entries_.entryDesign(index)) return state;
  state.focusable = state_.keyboardAccess;
  state.focused = toldFocus() == index;
  state.available = !state_.held;
  return state;
}

std::optional<std::int16_t> Accessibility::toldFocus() const {
  return state_.keyboardAccess && state_.windowFocused ? state_.focused : std::nullopt;
}

void Accessibility::tellFocus() {
  const auto now = toldFocus();
  if (now == told_) return;
  const auto was = told_;
  // Stored before the call below, so a nested tellFocus() finds nothing new to report.
  told_ = now;
  if (state_.surface) state_.surface->focusChanged(was, now);
}

bool Accessibility::requestAction(std::int16_t index) {
  return entries_.entryDesign(index) && pendingActions_.insert(index);
}

void Accessibility::runAction(std::int16_t index) {
  // Erased before the click, so a request made while the handler runs can be scheduled again. A
  // withdrawn action ends here.
  if (!pendingActions_.erase(index)) return;
  if (!state_.held && state_.events) state_.events->lblPrompt_Click(index);
}

}  // namespace platform
