// The toolkit-neutral control run time: windowless controls over one client area, their z-order,
// hit areas, twips, the pointer shown, click detection and repaint requests. Back-ends feed it
// pointer input in client pixels and paint what it lists.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/design_types.h"
#include "platform/types.h"

namespace platform {

// The back-end's window, as the run time drives it.
class Surface {
 public:
  virtual void invalidate(const PixelRect& area) = 0;
  virtual void showCursor(Cursor cursor) = 0;

 protected:
  ~Surface() = default;
};

// Mouse buttons and shift keys as the handlers receive them.
inline constexpr std::int16_t kLeftButton = 1;
inline constexpr std::int16_t kRightButton = 2;
inline constexpr std::int16_t kMiddleButton = 4;
inline constexpr std::int16_t kShiftMask = 1;
inline constexpr std::int16_t kCtrlMask = 2;
inline constexpr std::int16_t kAltMask = 4;

class Form final : public Controls {
 public:
  Form(const FormDesign& design, double dpi);
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  ~Form();

  // Building. Each control is created below the ones created before it.
  void addLabel(std::int16_t index, const LabelDesign& label);
  void addImage(const ImageDesign& image);
  void attach(Surface* surface) { surface_ = surface; }
  void setEvents(FormEvents* events) { events_ = events; }

  // Geometry at the screen's resolution.
  int toPixels(float twips) const;
  int clientWidthPixels() const { return clientWidth_; }
  int clientHeightPixels() const { return clientHeight_; }
  const FormDesign& design() const { return design_; }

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

  // The controls as assistive technology lists them: the picture, then the entries in their tab
  // sequence.
  struct Accessible {
    Role role;
    std::u16string_view name;  // empty for the picture
    PixelRect rect;
    std::int16_t index;  // of the entry; 0 for the picture
  };
  std::vector<Accessible> accessibles() const;
  // An entry chosen through assistive technology: the same click as the mouse's.
  void activate(std::int16_t index);

  // Pointer input from the back-end, in client pixels. An enter is a move.
  void raiseLoad();
  void pointerMoved(int x, int y, std::int16_t buttons, std::int16_t shift);
  void pointerLeft();
  void buttonPressed(int x, int y, std::int16_t button, bool secondOfDoubleClick);
  void buttonReleased(int x, int y, std::int16_t button);
  Cursor cursor() const { return cursor_; }

  // Controls.
  void setImage1Top(float value) override;
  void setImage1Left(float value) override;
  void setImage1Width(float value) override;
  void setImage1Height(float value) override;
  float scaleWidth() const override;
  float scaleHeight() const override;
  void setMousePointer(MousePointer pointer) override;
  std::int16_t lblPromptCount() const override;
  Entry& lblPrompt(std::int16_t index) override;

 private:
  struct Control;
  struct LabelControl;
  struct ImageControl;

  PixelRect toPixels(const TwipRect& rect) const;
  void setImageEdge(float TwipRect::*edge, float value);
  void updateCursor();
  void invalidate(const PixelRect& area);

  const FormDesign& design_;
  double twipsPerPixel_;
  int clientWidth_, clientHeight_;
  MousePointer mousePointer_;
  std::vector<std::unique_ptr<Control>> zOrder_;  // top-most first
  std::map<std::int16_t, LabelControl*> labels_;
  ImageControl* image_ = nullptr;
  Surface* surface_ = nullptr;
  FormEvents* events_ = nullptr;
  std::optional<std::pair<int, int>> pointerAt_;
  std::optional<std::int16_t> pressedLabel_;
  Cursor cursor_ = Cursor::Default;
};

}  // namespace platform
