#include "platform/runtime.h"

#include <algorithm>
#include <cmath>

#include "platform/failure.h"

namespace platform {

struct Form::Control {
  TwipRect rect;
  MousePointer mousePointer = kPointerDefault;
  virtual ~Control() = default;
  virtual Hit hit() const = 0;
  virtual std::optional<Cursor> ownCursor() const { return std::nullopt; }
};

struct Form::LabelControl final : Control, Entry {
  LabelControl(Form& f, std::int16_t i, const LabelDesign& d) : form(f), index(i), design(d) {}
  Form& form;
  std::int16_t index;
  const LabelDesign& design;
  Colour colour = 0;

  Hit hit() const override { return {Hit::Label, index}; }
  std::optional<Cursor> ownCursor() const override { return Cursor::Hand; }

  Colour foreColor() const override { return colour; }
  void setForeColor(Colour c) override {
    colour = c;
    form.invalidate(form.toPixels(rect));
  }
  void setMousePointer(MousePointer pointer) override {
    mousePointer = pointer;
    form.updateCursor();
  }
};

struct Form::ImageControl final : Control {
  Hit hit() const override { return {Hit::Image, 0}; }
};

Form::Form(const FormDesign& design, double dpi)
    : design_(design),
      twipsPerPixel_(1440.0 / (dpi > 0 ? dpi : 96.0)),
      clientWidth_(toPixels(design.clientWidth)),
      clientHeight_(toPixels(design.clientHeight)),
      mousePointer_(design.mousePointer) {}

Form::~Form() = default;

int Form::toPixels(float twips) const {
  return static_cast<int>(std::lround(static_cast<double>(twips) / twipsPerPixel_));
}

PixelRect Form::toPixels(const TwipRect& r) const {
  const int x = toPixels(r.left), y = toPixels(r.top);
  return {x, y, toPixels(r.left + r.width) - x, toPixels(r.top + r.height) - y};
}

void Form::addLabel(std::int16_t index, const LabelDesign& label) {
  auto control = std::make_unique<LabelControl>(*this, index, label);
  control->rect = {label.left, label.top, label.width, label.height};
  control->mousePointer = design_.labelMousePointer;
  control->colour = design_.labelDefaultColour;
  labels_[index] = control.get();
  zOrder_.push_back(std::move(control));
}

void Form::addImage(const ImageDesign& image) {
  auto control = std::make_unique<ImageControl>();
  control->rect = image.rect;
  control->mousePointer = image.mousePointer;
  image_ = control.get();
  zOrder_.push_back(std::move(control));
}

std::optional<PixelRect> Form::imageRect() const {
  if (!image_) return std::nullopt;
  return toPixels(image_->rect);
}

std::vector<Form::Caption> Form::captions() const {
  std::vector<Caption> list;
  // Back to front: the reverse of the creation order.
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
    if (auto* label = dynamic_cast<const LabelControl*>(it->get()))
      list.push_back({label->design.caption, label->colour, toPixels(label->rect)});
  }
  return list;
}

Form::Hit Form::hitTest(int x, int y) const {
  if (x < 0 || y < 0 || x >= clientWidth_ || y >= clientHeight_) return {};
  for (const auto& control : zOrder_)
    if (toPixels(control->rect).contains(x, y)) return control->hit();
  return {Hit::Background, 0};
}

std::vector<std::int16_t> Form::tabSequence() const {
  std::vector<std::int16_t> order;
  for (const auto& [index, label] : labels_) order.push_back(index);
  std::stable_sort(order.begin(), order.end(), [this](std::int16_t a, std::int16_t b) {
    return labels_.at(a)->design.tabIndex < labels_.at(b)->design.tabIndex;
  });
  return order;
}

std::vector<Form::Accessible> Form::accessibles() const {
  std::vector<Accessible> list;
  for (const std::int16_t index : tabSequence()) {
    const LabelControl& label = *labels_.at(index);
    list.push_back({label.design.role, label.design.caption, toPixels(label.rect), index});
  }
  return list;
}

std::optional<std::size_t> Form::accessiblePosition(std::int16_t index) const {
  const auto order = tabSequence();
  const auto at = std::find(order.begin(), order.end(), index);
  if (at == order.end()) return std::nullopt;
  return static_cast<std::size_t>(at - order.begin());
}

std::optional<Form::Accessible> Form::accessibleAt(std::size_t position) const {
  const auto list = accessibles();
  if (position >= list.size()) return std::nullopt;
  return list[position];
}

EntryState Form::entryState(std::int16_t index) const {
  EntryState state;
  if (!labels_.count(index)) return state;
  state.focusable = keyboardAccess_;
  state.focused = toldFocus() == index;
  state.available = !held_;
  return state;
}

std::optional<std::int16_t> Form::toldFocus() const {
  return keyboardAccess_ && windowFocused_ ? focused_ : std::nullopt;
}

bool Form::requestAction(std::int16_t index) {
  return labels_.count(index) && pendingActions_.insert(index).second;
}

void Form::runAction(std::int16_t index) {
  if (!pendingActions_.erase(index)) return;
  if (!held_ && events_) events_->lblPrompt_Click(index);
}

void Form::setHeld(bool held) {
  if (held == held_) return;
  held_ = held;
  if (surface_) surface_->entryStatesChanged(false, true);
}

void Form::setKeyboardAccess(bool on) {
  if (on == keyboardAccess_) return;
  if (!on) moveFocus(std::nullopt);
  keyboardAccess_ = on;
  cueShown_ = false;
  if (surface_) surface_->entryStatesChanged(true, false);
  if (on) focusFirst();
  tellFocus();
}

void Form::setWindowFocused(bool focused) {
  if (focused == windowFocused_) return;
  windowFocused_ = focused;
  invalidateFocusCue();
  if (focused) focusFirst();
  tellFocus();
}

std::optional<PixelRect> Form::entryRect(std::optional<std::int16_t> index) const {
  if (!index || !labels_.count(*index)) return std::nullopt;
  return toPixels(labels_.at(*index)->rect);
}

std::optional<PixelRect> Form::focusCueBounds(std::optional<std::int16_t> index) const {
  const auto entry = entryRect(index);
  if (!entry) return std::nullopt;
  const int band = toPixels(45);
  const int left = std::max(0, entry->x - band), top = std::max(0, entry->y - band);
  const int right = std::min(clientWidth_, entry->x + entry->width + band);
  const int bottom = std::min(clientHeight_, entry->y + entry->height + band);
  return PixelRect{left, top, right - left, bottom - top};
}

void Form::invalidateFocusCue() {
  if (!cueShown_) return;
  if (const auto r = focusCueBounds(focused_)) invalidate(*r);
}

void Form::moveFocus(std::optional<std::int16_t> to) {
  if (focused_ == to) return;
  invalidateFocusCue();
  focused_ = to;
  invalidateFocusCue();
  tellFocus();
}

// Where the keyboard reaches the entries and the window has the keyboard, some entry has the
// focus: the first, highlighted as the keys highlight it.
void Form::focusFirst() {
  if (!keyboardAccess_ || !windowFocused_ || focused_) return;
  const auto order = tabSequence();
  if (!order.empty()) focusEntry(order.front());
}

void Form::focusEntry(std::int16_t index) {
  moveFocus(index);
  // Highlighted as the hover rules highlight the entry under the mouse.
  if (events_) events_->lblPrompt_MouseMove(index, 0, 0, 0, 0);
}

void Form::tellFocus() {
  const auto now = toldFocus();
  if (now == told_) return;
  const auto was = told_;
  told_ = now;
  if (surface_) surface_->focusChanged(was, now);
}

bool Form::keyPressed(Key key, bool repeat) {
  if (!keyboardAccess_ || key == Key::Other) return false;
  if (held_) return true;  // a box holds the form: the key chooses nothing
  const auto order = tabSequence();
  if (order.empty()) return true;
  if (!cueShown_) {
    cueShown_ = true;
    invalidateFocusCue();
  }
  if (key == Key::Activate) {
    if (!repeat && focused_ && events_) events_->lblPrompt_Click(*focused_);
    return true;
  }
  const int count = static_cast<int>(order.size());
  const auto at = focused_ ? std::find(order.begin(), order.end(), *focused_) : order.end();
  const int position = at == order.end() ? -1 : static_cast<int>(at - order.begin());
  int to = 0;
  switch (key) {
    case Key::Next:
      to = position < 0 ? 0 : (position + 1) % count;
      break;
    case Key::Previous:
      to = position < 0 ? count - 1 : (position + count - 1) % count;
      break;
    case Key::First:
      to = 0;
      break;
    case Key::Last:
      to = count - 1;
      break;
    default:
      return true;
  }
  focusEntry(order[static_cast<std::size_t>(to)]);
  return true;
}

void Form::raiseLoad() {
  if (events_) events_->Form_Load();
}

void Form::pointerMoved(int x, int y, std::int16_t buttons, std::int16_t shift) {
  pointerAt_ = {x, y};
  updateCursor();
  if (!events_) return;
  const Hit hit = hitTest(x, y);
  const float tx = static_cast<float>(x * twipsPerPixel_),
              ty = static_cast<float>(y * twipsPerPixel_);
  if (hit.kind == Hit::Label) {
    // One highlight: the entry under the mouse is the one the next key moves from.
    if (keyboardAccess_) moveFocus(hit.index);
    const TwipRect& r = labels_.at(hit.index)->rect;
    events_->lblPrompt_MouseMove(hit.index, buttons, shift, tx - r.left, ty - r.top);
  } else if (hit.kind == Hit::Image) {
    events_->Image1_MouseMove(buttons, shift, tx - image_->rect.left, ty - image_->rect.top);
  }
}

void Form::pointerEntered(int x, int y, std::int16_t buttons, std::int16_t shift) {
  if (!keyboardAccess_) {
    pointerMoved(x, y, buttons, shift);
    return;
  }
  pointerAt_ = {x, y};
  updateCursor();
}

void Form::pointerLeft() {
  pointerAt_.reset();
  updateCursor();
}

void Form::buttonPressed(int x, int y, std::int16_t button, bool secondOfDoubleClick) {
  if (button != kLeftButton) return;
  const Hit hit = hitTest(x, y);
  if (secondOfDoubleClick || hit.kind != Hit::Label)
    pressedLabel_.reset();
  else
    pressedLabel_ = hit.index;
}

void Form::buttonReleased(int x, int y, std::int16_t button) {
  if (button != kLeftButton) return;
  const auto pressed = pressedLabel_;
  pressedLabel_.reset();
  const Hit hit = hitTest(x, y);
  if (pressed && hit.kind == Hit::Label && hit.index == *pressed && events_)
    events_->lblPrompt_Click(*pressed);
}

void Form::setImageEdge(float TwipRect::*edge, float value) {
  if (!image_) throw Failure("no picture control");
  const PixelRect before = toPixels(image_->rect);
  image_->rect.*edge = value;
  invalidate(before);
  invalidate(toPixels(image_->rect));
  updateCursor();
}

void Form::setImage1Top(float value) {
  setImageEdge(&TwipRect::top, value);
}
void Form::setImage1Left(float value) {
  setImageEdge(&TwipRect::left, value);
}
void Form::setImage1Width(float value) {
  setImageEdge(&TwipRect::width, value);
}
void Form::setImage1Height(float value) {
  setImageEdge(&TwipRect::height, value);
}

float Form::scaleWidth() const {
  return static_cast<float>(clientWidth_ * twipsPerPixel_);
}
float Form::scaleHeight() const {
  return static_cast<float>(clientHeight_ * twipsPerPixel_);
}

void Form::setMousePointer(MousePointer pointer) {
  mousePointer_ = pointer;
  updateCursor();
}

std::int16_t Form::lblPromptCount() const {
  return static_cast<std::int16_t>(labels_.size());
}

Entry& Form::lblPrompt(std::int16_t index) {
  auto it = labels_.find(index);
  if (it == labels_.end()) throw Failure("no such entry");
  return *it->second;
}

void Form::updateCursor() {
  // A control whose pointer is 0 shows the form's; code 99 shows the control's own image.
  auto resolve = [](MousePointer code, std::optional<Cursor> own) -> std::optional<Cursor> {
    switch (code) {
      case kPointerDefault:
        return std::nullopt;
      case kPointerHourglass:
        return Cursor::Hourglass;
      case kPointerCustom:
        return own.value_or(Cursor::Default);
      default:
        return Cursor::Default;
    }
  };
  std::optional<Cursor> shown;
  if (pointerAt_) {
    const auto [x, y] = *pointerAt_;
    for (const auto& control : zOrder_)
      if (toPixels(control->rect).contains(x, y)) {
        shown = resolve(control->mousePointer, control->ownCursor());
        break;
      }
  }
  if (!shown) shown = resolve(mousePointer_, std::nullopt);
  const Cursor cursor = shown.value_or(Cursor::Default);
  if (cursor == cursor_) return;
  cursor_ = cursor;
  if (surface_) surface_->showCursor(cursor);
}

void Form::invalidate(const PixelRect& area) {
  if (surface_ && area.width > 0 && area.height > 0) surface_->invalidate(area);
}

}  // namespace platform
