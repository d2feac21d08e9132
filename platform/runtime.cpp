/*
 * Joins the parts over one shared state, and passes load, first frame, hold and refocus on to the
 * handlers or the surface, when one is set.
 */
#include "platform/runtime.h"

namespace platform {

Runtime::Runtime(const FormDesign& design, double dpi)
    : state_(design, dpi),
      canvas_(state_, keyboard_),
      accessibility_(state_, canvas_),
      keyboard_(state_, canvas_, accessibility_) {}

void Runtime::raiseLoad() {
  if (state_.events) state_.events->Form_Load();
}

void Runtime::firstFrameShown() {
  if (watching_ || !state_.surface) return;
  watching_ = true;
  state_.surface->watchAssistiveTechnology();
}

void Runtime::setHeld(bool held) {
  // A Hold nested in another sets true over true, so the surface is told nothing new.
  if (held == state_.held) return;
  state_.held = held;
  if (state_.surface) state_.surface->entryStatesChanged(false, true);
}

void Runtime::regainFocus() {
  if (state_.surface) state_.surface->regainFocus();
}

}  // namespace platform
