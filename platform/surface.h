// The back-end's window, as the run time drives it: what to repaint and which pointer to show,
// what assistive technology is to be told, and the keyboard focus after a message box.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/types.h"

namespace platform {

class Surface {
 public:
  virtual void invalidate(const PixelRect& area) = 0;
  virtual void showCursor(Cursor cursor) = 0;
  // What assistive technology is to be told, as the run time decides it
  // (Accessibility::toldFocus, Accessibility::entryState); the back-end only translates. The
  // entry told as focused changed (nullopt: none)...
  virtual void focusChanged(std::optional<std::int16_t> from, std::optional<std::int16_t> to) = 0;
  // ... or every entry's FOCUSABLE state, its availability, or both.
  virtual void entryStatesChanged(bool focusable, bool available) = 0;
  // A message box has closed: the window takes the keyboard focus back (platform::showBox).
  virtual void regainFocus() = 0;
  // From now on, follow the desktop's word on whether assistive technology is in use, into
  // Keyboard::setAccess (Runtime::firstFrameShown decides when).
  virtual void watchAssistiveTechnology() = 0;

 protected:
  ~Surface() = default;
};

}  // namespace platform
