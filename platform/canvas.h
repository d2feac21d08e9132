// Form1's windowless controls over one client area: their geometry in twips and pixels, their
// z-order, what to paint, the hit test, the pointer input with its click detection, and the
// pointer shown. What the handlers change through the Controls interface lands here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/design_types.h"
#include "platform/runtime_state.h"
#include "platform/types.h"

namespace platform {

class Keyboard;

// Mouse buttons and shift keys as the handlers receive them.
inline constexpr std::int16_t kLeftButton = 1;
inline constexpr std::int16_t kRightButton = 2;
inline constexpr std::int16_t kMiddleButton = 4;
inline constexpr std::int16_t kShiftMask = 1;
inline constexpr std::int16_t kCtrlMask = 2;
inline constexpr std::int16_t kAltMask = 4;

class Canvas final : public Controls, public Entries {
 public:
  Canvas(RuntimeState& state, Keyboard& keyboard);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas();

  // Building. Each control is created below the ones created before it.
  void addLabel(std::int16_t index, const LabelDesign& label);
  void addImage(const ImageDesign& image);

  // Geometry at the screen's resolution.
  int toPixels(float twips) const { return state_.toPixels(twips); }
  int clientWidthPixels() const { return state_.clientWidth; }
  int clientHeightPixels() const { return state_.clientHeight; }

  // What to paint, back to front: the background, the picture, then each caption.
  struct Caption {
    std::u16string_view text;
    Colour colour;
    PixelRect rect;
  };
  std::optional<PixelRect> imageRect() const;
  std::vector<Caption> captions() const;

  // Which control receives the mouse at a client pixel.
  struct Hit {
    enum Kind { Nothing, Background, Image, Label } kind = Nothing;
    std::int16_t index = 0;  // of the label
    bool operator==(const Hit&) const = default;
  };
  Hit hitTest(int x, int y) const;

  // Entries.
  std::vector<std::int16_t> tabSequence() const override;
  const LabelDesign* entryDesign(std::int16_t index) const override;
  std::optional<PixelRect> entryRect(std::optional<std::int16_t> index) const override;

  // Pointer input from the back-end, in client pixels.
  void pointerMoved(int x, int y, std::int16_t buttons, std::int16_t shift);
  // The pointer crossed into the client area. For the mouse it is a move. While the keyboard
  // reaches the entries it moves neither the focus nor the highlight: a crossing also comes with
  // no hand on the mouse (a window closing over a still pointer; after a box, Xwayland's last
  // point inside from before the pointer left every X window), and the entry the keys left
  // focused keeps the focus. The next move takes it, as ever.
  void pointerEntered(int x, int y, std::int16_t buttons, std::int16_t shift);
  void pointerLeft();
  void buttonPressed(int x, int y, std::int16_t button, bool secondOfDoubleClick);
  void buttonReleased(int x, int y, std::int16_t button);
  Cursor cursor() const { return cursor_; }

  // Controls.
  Status setImage1Top(float value) override;
  Status setImage1Left(float value) override;
  Status setImage1Width(float value) override;
  Status setImage1Height(float value) override;
  Result<float> scaleWidth() const override;
  Result<float> scaleHeight() const override;
  Status setMousePointer(MousePointer pointer) override;
  Result<std::int16_t> lblPromptCount() const override;
  Result<Entry*> lblPrompt(std::int16_t index) override;

 private:
  struct Control;
  struct LabelControl;
  struct ImageControl;

  Status setImageEdge(float TwipRect::*edge, float value);
  void updateCursor();
  LabelControl* label(std::int16_t index) const;  // nullptr: no such entry

  RuntimeState& state_;
  Keyboard& keyboard_;
  MousePointer mousePointer_;
  std::vector<std::unique_ptr<Control>> zOrder_;  // top-most first
  std::vector<LabelControl*> labels_;             // by index
  ImageControl* image_ = nullptr;
  std::optional<std::pair<int, int>> pointerAt_;
  std::optional<std::int16_t> pressedLabel_;
  Cursor cursor_ = Cursor::Default;
};

}  // namespace platform
