/*
 * Keeps the form's controls as rectangles in twips and converts them to pixels whenever they are
 * painted, hit or invalidated. zOrder_ owns the controls, while labels_ and image_ are plain
 * pointers to them. Pointer input from the back-end is tested against that order and becomes focus
 * moves, cursor changes and handler calls. The handlers' own changes come back through the
 * setters, which invalidate what moved or changed colour and work out the cursor again.
 */
#include "platform/canvas.h"

#include <algorithm>

#include "platform/failure.h"
#include "platform/keyboard.h"

namespace platform {

struct Canvas::Control {
  TwipRect rect;
  MousePointer mousePointer = kPointerDefault;
  virtual ~Control() = default;
  virtual Hit hit() const = 0;
  virtual std::optional<Cursor> ownCursor() const { return std::nullopt; }
  virtual const LabelControl* label() const { return nullptr; }
};

// Refers to its LabelDesign without copying it, so the design must outlive the canvas.
struct Canvas::LabelControl final : Control, Entry {
  LabelControl(Canvas& c, std::int16_t i, const LabelDesign& d) : canvas(c), index(i), design(d) {}
  Canvas& canvas;
  std::int16_t index;
  const LabelDesign& design;
  Colour colour = 0;

  Hit hit() const override { return {Hit::Label, index}; }
  std::optional<Cursor> ownCursor() const override { return Cursor::Hand; }
  const LabelControl* label() const override { return this; }

  Result<Colour> foreColor() const override { return colour; }
  Status setForeColor(Colour c) override {
    colour = c;
    canvas.state_.invalidate(canvas.state_.toPixels(rect));
    return {};
  }
  Status setMousePointer(MousePointer pointer) override {
    mousePointer = pointer;
    // The pointer may be resting on this label, so the cursor shown is worked out again at once.
    canvas.updateCursor();
    return {};
  }
};

struct Canvas::ImageControl final : Control {
  Hit hit() const override { return {Hit::Image, 0}; }
};

Canvas::Canvas(RuntimeState& state, Keyboard& keyboard)
    : state_(state), keyboard_(keyboard), mousePointer_(state.design.mousePointer) {}

Canvas::~Canvas() = default;

void Canvas::addLabel(std::int16_t index, const LabelDesign& label) {
  auto control = std::make_unique<LabelControl>(*this, index, label);
  control->rect = {label.left, label.top, label.width, label.height};
  control->mousePointer = state_.design.labelMousePointer;
  control->colour = state_.design.labelDefaultColour;
  // labels_ stays sorted by index: this finds the new label's place, or the entry that already has
  // its index, whose slot it then takes.
  auto at = std::find_if(labels_.begin(), labels_.end(),
                         [index](const LabelControl* l) { return l->index >= index; });
  if (at != labels_.end() && (*at)->index == index)
    *at = control.get();
  else
    labels_.insert(at, control.get());
  // Moving the unique_ptr, or growing the vector, leaves the control where it is, so the plain
  // pointer stored in labels_ stays valid.
  zOrder_.push_back(std::move(control));
}

void Canvas::addImage(const ImageDesign& image) {
  auto control = std::make_unique<ImageControl>();
  control->rect = image.rect;
  control->mousePointer = image.mousePointer;
  image_ = control.get();
  zOrder_.push_back(std::move(control));
}

std::optional<PixelRect> Canvas::imageRect() const {
  if (!image_) return std::nullopt;
  return state_.toPixels(image_->rect);
}

std::vector<Canvas::Caption> Canvas::captions() const {
  std::vector<Caption> list;
  // Back to front: the reverse of the creation order.
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
    if (const LabelControl* label = (*it)->label())
      list.push_back({label->design.caption, label->colour, state_.toPixels(label->rect)});
  }
  return list;
}

Canvas::Hit Canvas::hitTest(int x, int y) const {
  // Outside the client area the answer is Nothing, not Background. The right and bottom edges are
  // exclusive: at a width of 400, x = 399 is the last pixel inside.
  if (x < 0 || y < 0 || x >= state_.clientWidth || y >= state_.clientHeight) return {};
  // The list runs from the top-most control down, so the first rectangle that contains the point
  // wins.
  for (const auto& control : zOrder_)
    if (state_.toPixels(control->rect).contains(x, y)) return control->hit();
  return {Hit::Background, 0};
}

std::vector<std::int16_t> Canvas::tabSequence() const {
  // By tab index, ties in index order: an insertion sort, as stable as std::stable_sort over a
  // handful of entries, without its merge machinery in the program.
  std::vector<std::int16_t> order;
  for (const LabelControl* entry : labels_) {
    // The strict comparison keeps ties in index order: entries 0, 1 and 2 with tab indices 2, 0
    // and 2 come out as 1, 0, 2.
    auto at = order.end();
    while (at != order.begin() && label(*(at - 1))->design.tabIndex > entry->design.tabIndex) --at;
    order.insert(at, entry->index);
  }
  return order;
}

const LabelDesign* Canvas::entryDesign(std::int16_t index) const {
  const LabelControl* entry = label(index);
  return entry ? &entry->design : nullptr;
}

std::optional<PixelRect> Canvas::entryRect(std::optional<std::int16_t> index) const {
  const LabelControl* entry = index ? label(*index) : nullptr;
  if (!entry) return std::nullopt;
  return state_.toPixels(entry->rect);
}

void Canvas::pointerMoved(int x, int y, std::int16_t buttons, std::int16_t shift) {
  // Recorded before anything else, so the cursor is right even while no handlers are set.
  pointerAt_ = {x, y};
  updateCursor();
  if (!state_.events) return;
  const Hit hit = hitTest(x, y);
  // Handlers get twips relative to the control's corner. At 15 twips per pixel, x = 20 over a
  // label whose left is 120 gives 300 - 120 = 180.
  const float tx = static_cast<float>(x * state_.twipsPerPixel),
              ty = static_cast<float>(y * state_.twipsPerPixel);
  if (hit.kind == Hit::Label) {
    // One highlight: the entry under the mouse is the one the next key moves from.
    if (state_.keyboardAccess) keyboard_.moveFocus(hit.index);
    const TwipRect& r = label(hit.index)->rect;
    state_.events->lblPrompt_MouseMove(hit.index, buttons, shift, tx - r.left, ty - r.top);
  } else if (hit.kind == Hit::Image) {
    state_.events->Image1_MouseMove(buttons, shift, tx - image_->rect.left, ty - image_->rect.top);
  }
}

void Canvas::pointerEntered(int x, int y, std::int16_t buttons, std::int16_t shift) {
  if (!state_.keyboardAccess) {
    pointerMoved(x, y, buttons, shift);
    return;
  }
  // The cursor follows the crossing, but no handler is called and the focus stays where the keys
  // left it.
  pointerAt_ = {x, y};
  updateCursor();
}

void Canvas::pointerLeft() {
  // With no position the form's own pointer applies. A pressed label stays armed, so leaving and
  // coming back before the release still makes a click.
  pointerAt_.reset();
  updateCursor();
}

void Canvas::buttonPressed(int x, int y, std::int16_t button, bool secondOfDoubleClick) {
  if (button != kLeftButton) return;
  const Hit hit = hitTest(x, y);
  // The second press of a double click disarms the label, so its release makes no second click. A
  // press away from the labels disarms too.
  if (secondOfDoubleClick || hit.kind != Hit::Label)
    pressedLabel_.reset();
  else
    pressedLabel_ = hit.index;
}

void Canvas::buttonReleased(int x, int y, std::int16_t button) {
  if (button != kLeftButton) return;
  // Taken and cleared before the handler runs, so a release consumes the press whether or not it
  // makes a click, and nested input starts with no label armed.
  const auto pressed = pressedLabel_;
  pressedLabel_.reset();
  const Hit hit = hitTest(x, y);
  if (pressed && hit.kind == Hit::Label && hit.index == *pressed && state_.events)
    state_.events->lblPrompt_Click(*pressed);
}

Status Canvas::setImageEdge(float TwipRect::*edge, float value) {
  if (!image_) return Failure("no picture control");
  // The old rectangle is taken before the edge changes: both the area the picture leaves and the
  // one it now covers need repainting.
  const PixelRect before = state_.toPixels(image_->rect);
  image_->rect.*edge = value;
  state_.invalidate(before);
  state_.invalidate(state_.toPixels(image_->rect));
  // The picture may have moved under, or away from, a pointer that is standing still.
  updateCursor();
  return {};
}

Status Canvas::setImage1Top(float value) {
  return setImageEdge(&TwipRect::top, value);
}
Status Canvas::setImage1Left(float value) {
  return setImageEdge(&TwipRect::left, value);
}
Status Canvas::setImage1Width(float value) {
  return setImageEdge(&TwipRect::width, value);
}
Status Canvas::setImage1Height(float value) {
  return setImageEdge(&TwipRect::height, value);
}

// Converted back from whole pixels, so it can differ slightly from the designed width: 400 pixels
// at 15 twips each give 6000.
Result<float> Canvas::scaleWidth() const {
  return static_cast<float>(state_.clientWidth * state_.twipsPerPixel);
}
Result<float> Canvas::scaleHeight() const {
  return static_cast<float>(state_.clientHeight * state_.twipsPerPixel);
}

Status Canvas::setMousePointer(MousePointer pointer) {
  mousePointer_ = pointer;
  updateCursor();
  return {};
}

Result<std::int16_t> Canvas::lblPromptCount() const {
  return static_cast<std::int16_t>(labels_.size());
}

// Searches by the label's index, not its place in labels_, so gaps between indices do no harm.
Canvas::LabelControl* Canvas::label(std::int16_t index) const {
  for (LabelControl* entry : labels_)
    if (entry->index == index) return entry;
  return nullptr;
}

Result<Entry*> Canvas::lblPrompt(std::int16_t index) {
  LabelControl* entry = label(index);
  if (!entry) return Failure("no such entry");
  return static_cast<Entry*>(entry);
}

void Canvas::updateCursor() {
  // A control whose pointer is 0 shows the form's; code 99 shows the control's own image.
  auto resolve = [](MousePointer code, std::optional<Cursor> own) -> std::optional<Cursor> {
    switch (code) {
      case kPointerDefault:
        return std::nullopt;
      case kPointerHourglass:
        return Cursor::Hourglass;
      case kPointerCustom:
        // Only a control with an image of its own shows it; for the picture or the form, the
        // custom code falls back to the default cursor.
        return own.value_or(Cursor::Default);
      default:
        return Cursor::Default;
    }
  };
  std::optional<Cursor> shown;
  if (pointerAt_) {
    const auto [x, y] = *pointerAt_;
    for (const auto& control : zOrder_)
      if (state_.toPixels(control->rect).contains(x, y)) {
        // The search stops at the top-most control under the pointer even when its code is 0: the
        // form's pointer then applies, not that of a control beneath.
        shown = resolve(control->mousePointer, control->ownCursor());
        break;
      }
  }
  if (!shown) shown = resolve(mousePointer_, std::nullopt);
  const Cursor cursor = shown.value_or(Cursor::Default);
  // The back-end hears of a cursor only when it differs from the last one, so calling this on
  // every move is cheap.
  if (cursor == cursor_) return;
  cursor_ = cursor;
  if (state_.surface) state_.surface->showCursor(cursor);
}

}  // namespace platform
