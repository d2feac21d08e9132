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
  // The keyboard focus moved between entries (nullopt: none), or keyboard access came or went;
  // the back-end tells assistive technology.
  virtual void focusChanged(std::optional<std::int16_t> from, std::optional<std::int16_t> to) = 0;
  virtual void keyboardAccessChanged(bool on) = 0;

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

// The keys the run time answers, as each back-end maps its own.
enum class Key {
  Next,      // Tab, Down, Right
  Previous,  // Shift+Tab, Up, Left
  First,     // Home
  Last,      // End
  Activate,  // Enter, keypad Enter, Space
  Other,
};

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

  // The entries as assistive technology lists them, in their tab sequence. The picture is
  // decoration and is left out.
  struct Accessible {
    Role role;
    std::u16string_view name;
    PixelRect rect;
    std::int16_t index;  // of the entry
  };
  std::vector<Accessible> accessibles() const;
  // An entry chosen through assistive technology: the same click as the mouse's, unless a
  // message box holds the form.
  void activate(std::int16_t index);

  // Keyboard access, for a person who cannot use the mouse: only while the desktop says that
  // assistive technology is in use. Otherwise no entry takes the focus and keys choose nothing.
  void setKeyboardAccess(bool on);
  bool keyboardAccess() const { return keyboardAccess_; }
  // True when the key was the run time's to answer. A move raises the entry's mouse move, so the
  // focused entry is the highlighted one; an activation raises its click.
  bool keyPressed(Key key);
  std::optional<std::int16_t> focusedEntry() const { return focused_; }
  // An entry's rectangle in client pixels; nullopt for none.
  std::optional<PixelRect> entryRect(std::optional<std::int16_t> index) const;
  // The focus rectangle shows once the keyboard has been used, as the desktops' keyboard cues do.
  bool focusCueShown() const { return keyboardAccess_ && focused_ && cueShown_; }
  // A modal message box holds the form: no key and no assistive technology runs a click.
  void setHeld(bool held) { held_ = held; }
  bool held() const { return held_; }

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
  void moveFocus(std::optional<std::int16_t> to);
  std::vector<std::int16_t> tabSequence() const;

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
  bool keyboardAccess_ = false;
  std::optional<std::int16_t> focused_;
  bool cueShown_ = false;
  bool held_ = false;
};

// Holds a form for as long as it lives, as the back-ends do around a message box: the box's own
// loop would otherwise run the keys and assistive technology's clicks it receives.
class Hold {
 public:
  explicit Hold(Form* form) : form_(form), was_(form && form->held()) {
    if (form_) form_->setHeld(true);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() {
    if (form_) form_->setHeld(was_);
  }

 private:
  Form* form_;
  bool was_;
};

}  // namespace platform
