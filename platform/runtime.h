// The toolkit-neutral run time of the menu's one window, in parts over one shared state
// (runtime_state.h): the canvas (the controls, their geometry, paint lists, hit test, pointer
// input and the pointer shown), the keyboard and focus, and what assistive technology is told;
// and here the hold during a message box. Back-ends feed it input in client pixels, paint what it
// lists and translate what it decides.
#pragma once

#include "platform/accessibility.h"
#include "platform/canvas.h"
#include "platform/controls.h"
#include "platform/design_types.h"
#include "platform/keyboard.h"
#include "platform/runtime_state.h"
#include "platform/surface.h"

namespace platform {

class Runtime {
 public:
  Runtime(const FormDesign& design, double dpi);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Canvas& canvas() { return canvas_; }
  const Canvas& canvas() const { return canvas_; }
  Keyboard& keyboard() { return keyboard_; }
  const Keyboard& keyboard() const { return keyboard_; }
  Accessibility& accessibility() { return accessibility_; }
  const Accessibility& accessibility() const { return accessibility_; }

  const FormDesign& design() const { return state_.design; }
  void attach(Surface* surface) { state_.surface = surface; }
  void setEvents(FormEvents* events) { state_.events = events; }
  void raiseLoad();
  // The window's first frame is on screen. What it does not draw comes after it: the desktop's
  // word on assistive technology is asked for now, once, so that a menu that nobody inspects
  // starts as quickly as it can, and keyboard access follows within the same moment for one that
  // a screen reader reads.
  void firstFrameShown();

  // A modal message box holds the form: no key and no assistive technology runs a click, and the
  // entries are unavailable.
  void setHeld(bool held);
  bool held() const { return state_.held; }
  // The window takes the keyboard focus back, as after a message box.
  void regainFocus();

 private:
  RuntimeState state_;
  bool watching_ = false;
  Canvas canvas_;
  Accessibility accessibility_;
  Keyboard keyboard_;
};

// Holds a run time for as long as it lives, as around a message box: the box's own loop would
// otherwise run the keys and assistive technology's clicks it receives.
class Hold {
 public:
  explicit Hold(Runtime* runtime) : runtime_(runtime), was_(runtime && runtime->held()) {
    if (runtime_) runtime_->setHeld(true);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() {
    if (runtime_) runtime_->setHeld(was_);
  }

 private:
  Runtime* runtime_;
  bool was_;
};

// A message box over the window, as both back-ends show one: `show` runs it to its end while the
// run time is held, then the window takes the keyboard focus back, so a screen reader tells the
// entry that had it again and Alt+F4 reaches the menu. Null: the box has no window to go back to.
template <class Show>
void showBox(Runtime* runtime, Show&& show) {
  {
    const Hold hold(runtime);
    show();
  }
  if (runtime) runtime->regainFocus();
}

}  // namespace platform
