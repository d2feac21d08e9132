// The state the run time's parts share (runtime.h puts them together): the design and the
// screen's resolution, the back-end's window and the handlers, and what one part decides that
// another reads: whether the keys reach the entries, which entry has the focus, whether the
// window has the keyboard, whether a message box holds the form.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/controls.h"
#include "platform/design_types.h"
#include "platform/surface.h"
#include "platform/types.h"

namespace platform {

// The entries as the keyboard and what assistive technology is told read them; the canvas,
// which holds the controls, answers.
class Entries {
 public:
  // The entries' indices in their tab sequence.
  virtual std::vector<std::int16_t> tabSequence() const = 0;
  // An entry's design; null for none.
  virtual const LabelDesign* entryDesign(std::int16_t index) const = 0;
  // An entry's rectangle in client pixels; nullopt for none.
  virtual std::optional<PixelRect> entryRect(std::optional<std::int16_t> index) const = 0;

 protected:
  ~Entries() = default;
};

struct RuntimeState {
  RuntimeState(const FormDesign& formDesign, double dpi)
      : design(formDesign),
        twipsPerPixel(1440.0 / (dpi > 0 ? dpi : 96.0)),
        clientWidth(toPixels(formDesign.clientWidth)),
        clientHeight(toPixels(formDesign.clientHeight)) {}

  int toPixels(float twips) const {
    return static_cast<int>(std::lround(static_cast<double>(twips) / twipsPerPixel));
  }
  PixelRect toPixels(const TwipRect& r) const {
    const int x = toPixels(r.left), y = toPixels(r.top);
    return {x, y, toPixels(r.left + r.width) - x, toPixels(r.top + r.height) - y};
  }
  void invalidate(const PixelRect& area) const {
    if (surface && area.width > 0 && area.height > 0) surface->invalidate(area);
  }

  const FormDesign& design;
  double twipsPerPixel;
  int clientWidth, clientHeight;
  Surface* surface = nullptr;
  FormEvents* events = nullptr;

  bool keyboardAccess = false;          // the keys reach the entries (Keyboard)
  std::optional<std::int16_t> focused;  // the entry with the focus (Keyboard)
  bool windowFocused = false;           // the window has the keyboard (Keyboard)
  bool held = false;                    // a message box holds the form (Runtime)
};

}  // namespace platform
