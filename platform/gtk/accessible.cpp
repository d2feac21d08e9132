#include "platform/gtk/accessible.h"

#include <gtk/gtk-a11y.h>

#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gtk/guards.h"
#include "platform/utf.h"

namespace gtk {

namespace {

// One entry of the form as an ATK object. `runtime` is null once the window has gone.
struct ControlAccessible {
  AtkObject parent;
  platform::Runtime* runtime;
  int position;  // in Accessibility::entries(), which is also its index in the canvas
  std::int16_t entry;
};
struct ControlAccessibleClass {
  AtkObjectClass parent;
};

void controlComponentInit(AtkComponentIface* iface);
void controlActionInit(AtkActionIface* iface);

G_DEFINE_TYPE_WITH_CODE(ControlAccessible, control_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, controlComponentInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, controlActionInit))

ControlAccessible* asControl(gpointer p) {
  return G_TYPE_CHECK_INSTANCE_CAST(p, control_accessible_get_type(), ControlAccessible);
}

// The canvas: the drawing area's own accessible object, with the controls as its children.
// `children` is made in place by canvas_accessible_init and ends in canvasFinalize: GObject gives
// the instance zeroed memory and runs no C++ constructor.
struct CanvasAccessible {
  GtkWidgetAccessible parent;
  // Each entry by a reference of its own, in Accessibility::entries() order; nullopt before they
  // are made and after they go.
  std::optional<std::vector<GObjectPtr<AtkObject>>> children;
  platform::Runtime* runtime;  // null before the children are made and after they go
};
struct CanvasAccessibleClass {
  GtkWidgetAccessibleClass parent;
};

void canvasComponentInit(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(CanvasAccessible, canvas_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, canvasComponentInit))

CanvasAccessible* asCanvas(gpointer p) {
  return G_TYPE_CHECK_INSTANCE_CAST(p, canvas_accessible_get_type(), CanvasAccessible);
}

struct Canvas {
  GtkDrawingArea parent;
};
struct CanvasClass {
  GtkDrawingAreaClass parent;
};

G_DEFINE_TYPE(Canvas, canvas, GTK_TYPE_DRAWING_AREA)

// Controls.

gint controlIndexInParent(AtkObject* object) {
  return asControl(object)->position;
}

// The drawing area the control lies on; null once it has gone.
GtkWidget* canvasWidgetOf(AtkObject* control) {
  AtkObject* parent = atk_object_get_parent(control);
  return parent && GTK_IS_ACCESSIBLE(parent) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(parent))
                                             : nullptr;
}

// Visible and showing as the drawing area is; the rest as the run time decides.
AtkStateSet* controlStates(AtkObject* object) {
  AtkStateSet* states = ATK_OBJECT_CLASS(control_accessible_parent_class)->ref_state_set(object);
  const ControlAccessible* self = asControl(object);
  GtkWidget* canvas = canvasWidgetOf(object);
  if (!self->runtime || !canvas) {
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    return states;
  }
  if (gtk_widget_get_visible(canvas)) {
    atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    if (gtk_widget_get_mapped(canvas)) atk_state_set_add_state(states, ATK_STATE_SHOWING);
  }
  // ATK's own focus object, the last one reported to its focus tracker, says nothing here.
  atk_state_set_remove_state(states, ATK_STATE_FOCUSED);
  const platform::EntryState entry = self->runtime->accessibility().entryState(self->entry);
  if (entry.available) {
    atk_state_set_add_state(states, ATK_STATE_ENABLED);
    atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
  }
  if (entry.focusable) atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
  if (entry.focused) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
  return states;
}

void control_accessible_class_init(ControlAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_index_in_parent = controlIndexInParent;
  atk->ref_state_set = controlStates;
}

void control_accessible_init(ControlAccessible* self) {
  self->runtime = nullptr;
  self->position = 0;
  self->entry = 0;
}

// The canvas's origin in the coordinates asked for. The canvas covers the whole client area, so
// its origin is the controls' origin.
void canvasOrigin(GdkWindow* canvas, AtkCoordType coordinates, gint& x, gint& y) {
  x = y = 0;
  if (coordinates == ATK_XY_PARENT) return;
  gdk_window_get_origin(canvas, &x, &y);
  if (coordinates == ATK_XY_WINDOW) {
    gint topX = 0, topY = 0;
    gdk_window_get_origin(gdk_window_get_toplevel(canvas), &topX, &topY);
    x -= topX;
    y -= topY;
  }
}

void controlExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                    AtkCoordType coordinates) {
  *x = *y = *width = *height = -1;
  ControlAccessible* self = asControl(component);
  GtkWidget* canvas = canvasWidgetOf(ATK_OBJECT(self));
  GdkWindow* window = canvas ? gtk_widget_get_window(canvas) : nullptr;
  if (!self->runtime || !window || self->position < 0) return;
  const auto control = self->runtime->accessibility().at(static_cast<std::size_t>(self->position));
  if (!control) return;
  const platform::PixelRect& rect = control->rect;
  gint originX = 0, originY = 0;
  canvasOrigin(window, coordinates, originX, originY);
  *x = originX + rect.x;
  *y = originY + rect.y;
  *width = rect.width;
  *height = rect.height;
}

void controlComponentInit(AtkComponentIface* iface) {
  iface->get_extents = controlExtents;
}

gint controlActionCount(AtkAction*) {
  return 1;
}

const gchar* controlActionName(AtkAction*, gint i) {
  return i == 0 ? "click" : nullptr;
}

// Run from the main loop, not inside the caller's request: the click may show a modal box or end
// the program, and the caller waits for its answer. A box's own loop runs it too: the form then
// refuses it, as it is held.
gboolean runClick(gpointer data) {
  ControlAccessible* self = asControl(data);
  if (self->runtime) self->runtime->accessibility().runAction(self->entry);
  return G_SOURCE_REMOVE;
}

// One pending action per entry, which the form keeps: a burst of requests is one click.
gboolean controlDoAction(AtkAction* action, gint i) {
  ControlAccessible* self = asControl(action);
  if (i != 0 || !self->runtime) return FALSE;
  if (self->runtime->accessibility().requestAction(self->entry))
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, runClick, g_object_ref(self), g_object_unref);
  return TRUE;
}

void controlActionInit(AtkActionIface* iface) {
  iface->get_n_actions = controlActionCount;
  iface->get_name = controlActionName;
  iface->do_action = controlDoAction;
}

AtkRole atkRole(platform::Role role) {
  switch (role) {
    case platform::Role::Link:
      return ATK_ROLE_LINK;
    case platform::Role::PushButton:
      return ATK_ROLE_PUSH_BUTTON;
  }
  return ATK_ROLE_UNKNOWN;
}

// The canvas.

gint canvasChildCount(AtkObject* object) {
  const auto& children = asCanvas(object)->children;
  return children ? static_cast<gint>(children->size()) : 0;
}

AtkObject* canvasChild(AtkObject* object, gint i) {
  const auto& children = asCanvas(object)->children;
  if (!children || i < 0 || static_cast<std::size_t>(i) >= children->size()) return nullptr;
  return ATK_OBJECT(g_object_ref((*children)[static_cast<std::size_t>(i)].get()));
}

// A child holds a reference on its parent, so the children go with the widget, not with the
// canvas's last reference, which they would keep alive.
void releaseChildren(CanvasAccessible* self) {
  const auto children = std::exchange(self->children, std::nullopt);
  self->runtime = nullptr;
  if (!children) return;
  for (const auto& child : *children) {
    asControl(child.get())->runtime = nullptr;
    atk_object_set_parent(child.get(), nullptr);
  }
}  // the children's references go with `children`

void canvasWidgetUnset(GtkAccessible* accessible) {
  releaseChildren(asCanvas(accessible));
  if (auto unset = GTK_ACCESSIBLE_CLASS(canvas_accessible_parent_class)->widget_unset)
    unset(accessible);
}

void canvasFinalize(GObject* object) {
  CanvasAccessible* self = asCanvas(object);
  releaseChildren(self);
  std::destroy_at(&self->children);
  G_OBJECT_CLASS(canvas_accessible_parent_class)->finalize(object);
}

// An entry's child, by the run time's one mapping; the canvas has its children and its run time.
AtkObject* childFor(const CanvasAccessible& canvas, std::int16_t entry) {
  const auto position = canvas.runtime->accessibility().position(entry);
  return position && *position < canvas.children->size() ? (*canvas.children)[*position].get()
                                                         : nullptr;
}

// The entry the mouse would reach at a point, as the run time's own hit test answers: the
// inherited answer takes the first child whose extents hold the point.
AtkObject* canvasAccessibleAt(AtkComponent* component, gint x, gint y, AtkCoordType coordinates) {
  CanvasAccessible* self = asCanvas(component);
  GtkWidget* canvas = gtk_accessible_get_widget(GTK_ACCESSIBLE(component));
  GdkWindow* window = canvas ? gtk_widget_get_window(canvas) : nullptr;
  if (!self->children || !self->runtime || !window) return nullptr;
  gint originX = 0, originY = 0;
  canvasOrigin(window, coordinates, originX, originY);
  const platform::Canvas::Hit hit = self->runtime->canvas().hitTest(x - originX, y - originY);
  if (hit.kind != platform::Canvas::Hit::Label) return nullptr;
  AtkObject* child = childFor(*self, hit.index);
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

// While the keyboard reaches the entries, the focus is an entry's, never the canvas's own: the
// toolkit's report of the canvas's focus gives way to the run time's (Accessibility::toldFocus).
AtkStateSet* canvasStates(AtkObject* object) {
  AtkStateSet* states = ATK_OBJECT_CLASS(canvas_accessible_parent_class)->ref_state_set(object);
  const CanvasAccessible* self = asCanvas(object);
  if (self->runtime && self->runtime->keyboard().access())
    atk_state_set_remove_state(states, ATK_STATE_FOCUSED);
  return states;
}

void canvasFocusEvent(AtkObject* object, gboolean focusIn) {
  const CanvasAccessible* self = asCanvas(object);
  if (self->runtime && self->runtime->keyboard().access()) return;
  if (auto inherited = ATK_OBJECT_CLASS(canvas_accessible_parent_class)->focus_event)
    inherited(object, focusIn);
}

void canvasComponentInit(AtkComponentIface* iface) {
  iface->ref_accessible_at_point = canvasAccessibleAt;
}

void canvas_accessible_class_init(CanvasAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = canvasChildCount;
  atk->ref_child = canvasChild;
  atk->ref_state_set = canvasStates;
  atk->focus_event = canvasFocusEvent;
  GTK_ACCESSIBLE_CLASS(klass)->widget_unset = canvasWidgetUnset;
  G_OBJECT_CLASS(klass)->finalize = canvasFinalize;
}

void canvas_accessible_init(CanvasAccessible* self) {
  new (&self->children) std::optional<std::vector<GObjectPtr<AtkObject>>>();
  self->runtime = nullptr;
}

void canvas_class_init(CanvasClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), canvas_accessible_get_type());
}

void canvas_init(Canvas*) {}

}  // namespace

GtkWidget* newAccessibleCanvas() {
  return GTK_WIDGET(g_object_new(canvas_get_type(), nullptr));
}

void attachAccessibles(GtkWidget* canvas, platform::Runtime& runtime, const char* name) {
  AtkObject* accessible = gtk_widget_get_accessible(canvas);
  if (!accessible || !G_TYPE_CHECK_INSTANCE_TYPE(accessible, canvas_accessible_get_type())) return;
  CanvasAccessible* self = asCanvas(accessible);
  if (self->children) return;
  atk_object_set_name(accessible, name);
  // A plain container of what it draws, which a screen reader does not announce as it enters: its
  // name is the window's, which it has said already.
  atk_object_set_role(accessible, ATK_ROLE_FILLER);
  self->children.emplace();
  self->runtime = &runtime;
  int position = 0;
  for (const auto& control : runtime.accessibility().entries()) {
    auto* child = asControl(g_object_new(control_accessible_get_type(), nullptr));
    child->runtime = &runtime;
    child->position = position++;
    child->entry = control.index;
    AtkObject* object = ATK_OBJECT(child);
    atk_object_set_role(object, atkRole(control.role));
    atk_object_set_name(object, platform::utf::toUtf8(control.name).c_str());
    atk_object_set_parent(object, accessible);
    self->children->emplace_back(object);
  }
}

namespace {

// The canvas's accessible object while it has its entries; null before and after.
CanvasAccessible* canvasOf(GtkWidget* canvas) {
  AtkObject* accessible = gtk_widget_get_accessible(canvas);
  if (!accessible || !G_TYPE_CHECK_INSTANCE_TYPE(accessible, canvas_accessible_get_type()))
    return nullptr;
  CanvasAccessible* self = asCanvas(accessible);
  return self->children && self->runtime ? self : nullptr;
}

}  // namespace

void notifyFocus(GtkWidget* canvas, std::optional<std::int16_t> from,
                 std::optional<std::int16_t> to) {
  const CanvasAccessible* self = canvasOf(canvas);
  if (!self) return;
  if (from)
    if (AtkObject* child = childFor(*self, *from))
      atk_object_notify_state_change(child, ATK_STATE_FOCUSED, FALSE);
  if (to)
    if (AtkObject* child = childFor(*self, *to)) {
      atk_object_notify_state_change(child, ATK_STATE_FOCUSED, TRUE);
      // The toolkit's own focus report, made after the canvas takes the keyboard, names the entry
      // it last heard of, not the canvas, as for its icon view's items.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      atk_focus_tracker_notify(child);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
}

void notifyStates(GtkWidget* canvas, bool focusable, bool available) {
  const CanvasAccessible* self = canvasOf(canvas);
  if (!self) return;
  for (const auto& owned : *self->children) {
    AtkObject* child = owned.get();
    const platform::EntryState state =
        self->runtime->accessibility().entryState(asControl(child)->entry);
    if (focusable) atk_object_notify_state_change(child, ATK_STATE_FOCUSABLE, state.focusable);
    if (available) {
      atk_object_notify_state_change(child, ATK_STATE_ENABLED, state.available);
      atk_object_notify_state_change(child, ATK_STATE_SENSITIVE, state.available);
    }
  }
}

// The bridge to AT-SPI hooks the toolkit's signals only once a screen reader first talks to the
// program, which may be after the canvas mapped: a reader that was running first would keep the
// canvas as never shown. Told again here, the canvas and its entries read as they are.
void notifyShown(GtkWidget* canvas) {
  CanvasAccessible* self = canvasOf(canvas);
  if (!self) return;
  const bool visible = gtk_widget_get_visible(canvas), showing = gtk_widget_get_mapped(canvas);
  AtkObject* own = ATK_OBJECT(self);
  atk_object_notify_state_change(own, ATK_STATE_VISIBLE, visible);
  atk_object_notify_state_change(own, ATK_STATE_SHOWING, showing);
  for (const auto& owned : *self->children) {
    AtkObject* child = owned.get();
    atk_object_notify_state_change(child, ATK_STATE_VISIBLE, visible);
    atk_object_notify_state_change(child, ATK_STATE_SHOWING, showing);
  }
}

}  // namespace gtk
