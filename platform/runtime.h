// The toolkit-neutral control run time: windowless controls over one client area, their z-order,
// hit areas, twips, the pointer shown, click detection and repaint requests. Back-ends feed it
// pointer input in client pixels and paint what it lists.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
  // What assistive technology is to be told, as the form decides it (Form::toldFocus,
  // Form::entryState); the back-end only translates. The entry told as focused changed (nullopt:
  // none)...
  virtual void focusChanged(std::optional<std::int16_t> from, std::optional<std::int16_t> to) = 0;
  // ... or every entry's FOCUSABLE state, its availability, or both.
  virtual void entryStatesChanged(bool focusable, bool available) = 0;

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

// An entry as assistive technology is told of it, the same on every back-end.
struct EntryState {
  bool focusable = false;  // the keyboard reaches the entries
  bool focused = false;    // it is Form::toldFocus()
  bool available = true;   // no message box holds the form
  bool operator==(const EntryState&) const = default;
};

// The keys held down, by hardware key code, for a toolkit that does not mark a key's auto-repeat:
// a press of a key already down is its repeat.
class HeldKeys {
 public:
  // True when the key was down already.
  bool press(std::uint32_t code) { return !down_.insert(code).second; }
  void release(std::uint32_t code) { down_.erase(code); }
  // The window has the keyboard again, and a key may have come up elsewhere meanwhile: `down`
  // holds the keys down now, as far as the back-end can tell.
  void reset(const std::vector<std::uint32_t>& down) { down_ = {down.begin(), down.end()}; }

 private:
  std::set<std::uint32_t> down_;
};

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
  // The one mapping between an entry and its place among accessibles() (its child).
  std::optional<std::size_t> accessiblePosition(std::int16_t index) const;
  std::optional<Accessible> accessibleAt(std::size_t position) const;
  // An entry's state, for assistive technology; a missing entry has the default state.
  EntryState entryState(std::int16_t index) const;
  // The entry assistive technology is told has the focus: the focused entry, while the keyboard
  // reaches the entries and the window has the keyboard focus. Told again on every change.
  std::optional<std::int16_t> toldFocus() const;

  // Assistive technology's action on an entry is run later, from the back-end's loop, since its
  // caller waits for the answer and the click may show a box: one action per entry is pending at
  // most, so a burst of them is one click. True when the back-end must schedule runAction.
  bool requestAction(std::int16_t index);
  // The pending action's click, as the mouse's, unless a message box holds the form.
  void runAction(std::int16_t index);
  // The back-end could not schedule it: the next request schedules one again.
  void withdrawAction(std::int16_t index) { pendingActions_.erase(index); }

  // Keyboard access, for a person who cannot use the mouse: only while the desktop says that
  // assistive technology is in use. Otherwise no entry takes the focus and keys choose nothing.
  void setKeyboardAccess(bool on);
  bool keyboardAccess() const { return keyboardAccess_; }
  // True when the key was the run time's to answer. A move raises the entry's mouse move, so the
  // focused entry is the highlighted one; an activation raises its click. A key's auto-repeat
  // (`repeat`) moves the focus on, but never clicks: one press, one click.
  bool keyPressed(Key key, bool repeat = false);
  // The window got the keyboard focus or lost it. Getting it, where the keyboard reaches the
  // entries and none has the focus, the first one takes it, as a dialog focuses its first button.
  void setWindowFocused(bool focused);
  bool windowFocused() const { return windowFocused_; }
  std::optional<std::int16_t> focusedEntry() const { return focused_; }
  // An entry's rectangle in client pixels; nullopt for none.
  std::optional<PixelRect> entryRect(std::optional<std::int16_t> index) const;
  // Where an entry's focus rectangle may be drawn: its rectangle and a band of 1/32 inch around
  // it, within the client area (the bands between the entries are wider). Repainted whole.
  std::optional<PixelRect> focusCueBounds(std::optional<std::int16_t> index) const;
  // The focus rectangle shows once the keyboard has been used, as the desktops' keyboard cues do,
  // while the window has the keyboard focus.
  bool focusCueShown() const { return keyboardAccess_ && focused_ && cueShown_ && windowFocused_; }
  // A modal message box holds the form: no key and no assistive technology runs a click, and the
  // entries are unavailable.
  void setHeld(bool held);
  bool held() const { return held_; }

  // Pointer input from the back-end, in client pixels.
  void raiseLoad();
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
  // A key's move, or the first entry's at start: the focus, and the hover's highlight with it.
  void focusEntry(std::int16_t index);
  void focusFirst();
  void tellFocus();
  void invalidateFocusCue();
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
  std::optional<std::int16_t> told_;  // what assistive technology was last told
  bool windowFocused_ = false;
  bool cueShown_ = false;
  bool held_ = false;
  std::set<std::int16_t> pendingActions_;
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
