#include "platform/gtk/window.h"

#include <gdk/gdkx.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/embedded.h"
#include "platform/gtk/accessible.h"
#include "platform/gtk/ahead.h"
#include "platform/gtk/cursor.h"
#include "platform/gtk/font.h"
#include "platform/gtk/frame.h"
#include "platform/gtk/pixbuf.h"
#include "platform/utf.h"

namespace gtk {

namespace {

#ifdef EVALMENU_TEST_HOOKS
long gCaptionPaints = 0;  // caption repaints so far, for measuring
guint gPublishing = 0;    // the idle that publishes the count, while one is pending

// Measuring builds publish the count on the toplevel, where any X client can read it: from an
// idle after the frame, so that the measurement does not slow the frame it measures. On Wayland
// there is no such place.
gboolean publishCaptionPaints(gpointer toplevel) {
  gPublishing = 0;
  const long count = gCaptionPaints;
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(toplevel));
  if (w && GDK_IS_X11_WINDOW(w))  // a window property is X11's
    gdk_property_change(w, gdk_atom_intern_static_string("_EVALMENU_CAPTION_PAINTS"),
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(&count), 1);
  return G_SOURCE_REMOVE;
}
#endif

void setSourceColour(cairo_t* cr, platform::Colour colour) {
  const platform::Colour c = platform::displayColour(colour);
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       ((c >> 16) & 0xFF) / 255.0);
}

std::int16_t buttonsOf(guint state) {
  return static_cast<std::int16_t>(((state & GDK_BUTTON1_MASK) ? platform::kLeftButton : 0) |
                                   ((state & GDK_BUTTON3_MASK) ? platform::kRightButton : 0) |
                                   ((state & GDK_BUTTON2_MASK) ? platform::kMiddleButton : 0));
}

std::int16_t shiftOf(guint state) {
  return static_cast<std::int16_t>(((state & GDK_SHIFT_MASK) ? platform::kShiftMask : 0) |
                                   ((state & GDK_CONTROL_MASK) ? platform::kCtrlMask : 0) |
                                   ((state & GDK_MOD1_MASK) ? platform::kAltMask : 0));
}

std::int16_t buttonCode(guint button) {
  switch (button) {
    case 1:
      return platform::kLeftButton;
    case 2:
      return platform::kMiddleButton;
    case 3:
      return platform::kRightButton;
    default:
      return 0;
  }
}

// Keys as the run time answers them; with Ctrl or Alt held they are the desktop's.
platform::Key keyOf(const GdkEventKey* event) {
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return platform::Key::Other;
  const bool shift = event->state & GDK_SHIFT_MASK;
  switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
      return shift ? platform::Key::Previous : platform::Key::Next;
    case GDK_KEY_ISO_Left_Tab:  // Shift+Tab
      return platform::Key::Previous;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return platform::Key::Next;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return platform::Key::Previous;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return platform::Key::First;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return platform::Key::Last;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      return platform::Key::Activate;
    default:
      return platform::Key::Other;
  }
}

// The keys down now, where the display can tell: X11's keymap. Elsewhere none: GDK's Wayland
// back-end repeats a key itself, from a press it saw, so a key held as the window gets the
// keyboard never repeats into it.
std::vector<std::uint32_t> keysDown(GtkWidget* widget) {
  std::vector<std::uint32_t> down;
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!GDK_IS_X11_DISPLAY(display)) return down;
  char keys[32] = {};
  XQueryKeymap(GDK_DISPLAY_XDISPLAY(display), keys);
  for (std::uint32_t code = 0; code < 256; ++code)
    if (static_cast<unsigned char>(keys[code / 8]) & (1u << (code % 8))) down.push_back(code);
  return down;
}

int pixel(double coordinate) {
  return static_cast<int>(std::floor(coordinate));
}

// The device scale the window is likely to start at, before it exists: the largest of the
// monitors' (on X11 all have the screen's). Window::show checks it.
int startingScale(GdkDisplay* display) {
  int scale = 1;
  const int monitors = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < monitors; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
      scale = std::max(scale, gdk_monitor_get_scale_factor(monitor));
  return scale;
}

}  // namespace

Window::Window(platform::Runtime& runtime) : runtime_(runtime) {
  const auto& design = runtime.design();
  // The picture is decoded while the toolkit reads its theme's styles for the new window, so that
  // the first frame after the map only paints.
  if (auto rect = runtime.canvas().imageRect()) {
    pictureScale_ = startingScale(gdk_display_get_default());
    picture_.emplace(assets::picture(), rect->width * pictureScale_, rect->height * pictureScale_);
  }
  window_.reset(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = toplevel();
  gtk_window_set_title(window, platform::utf::toUtf8(design.caption).c_str());
  // An ordinary top-level: window managers centre a dialog without a parent, and GNOME's puts one
  // on the task bar whatever it asks.
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);

  area_ = newAccessibleCanvas();
  gtk_widget_set_size_request(area_, runtime.canvas().clientWidthPixels(),
                              runtime.canvas().clientHeightPixels());
  gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                   GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                   GDK_LEAVE_NOTIFY_MASK);
  gtk_container_add(GTK_CONTAINER(window), area_);
  g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(onMotion), this);
  g_signal_connect(area_, "enter-notify-event", G_CALLBACK(onCrossing), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(onCrossing), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(onButton), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(onButton), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowState), nullptr);
  // On the toplevel, before its own key handling moves the toolkit's focus.
  g_signal_connect(window, "key-press-event", G_CALLBACK(onKey), this);
  g_signal_connect(window, "key-release-event", G_CALLBACK(onKeyRelease), this);
  // After the toolkit's own handling, which tells assistive technology of the window first.
  g_signal_connect_after(window, "focus-in-event", G_CALLBACK(onFocusChange), this);
  g_signal_connect_after(window, "focus-out-event", G_CALLBACK(onFocusChange), this);
  g_signal_connect(window, "unmap", G_CALLBACK(onUnmapped), this);
  g_signal_connect(window, "map-event", G_CALLBACK(onMapped), this);
  // On Wayland each output has its scale: the hand is made again for the one the window is on.
  g_signal_connect(area_, "notify::scale-factor", G_CALLBACK(onScaleChanged), this);
  // Closing the only window ends the program.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     (void)static_cast<Window*>(self)->window_.release();  // GTK destroys it
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);

  font_ = captionFont(design.labelFont);
  attributes_ = captionAttributes(design.labelFont);

  attachAccessibles(area_, runtime_, platform::utf::toUtf8(design.caption).c_str());
  runtime_.attach(this);
}

Window::~Window() {
  if (firstFrameIdle_) g_source_remove(firstFrameIdle_);
  watch_.reset();
#ifdef EVALMENU_TEST_HOOKS
  if (gPublishing) g_source_remove(gPublishing);
  gPublishing = 0;
#endif
  runtime_.attach(nullptr);
}

void Window::show() {
  gtk_widget_realize(window_.get());
  GdkWindow* frame = gtk_widget_get_window(window_.get());
  // A fixed frame: it can be moved and closed, nothing else.
  gdk_window_set_functions(frame, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(
      frame, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
  keepCloseBoxOnly(toplevel());  // where the toolkit draws the frame itself
  gtk_widget_realize(area_);
  layOutCaptions();
  if (picture_) {
    CairoSurfacePtr picture = picture_->take();
    picture_.reset();
    // At another scale the first paint decodes it again, at the window's.
    const int scale = std::max(1, gtk_widget_get_scale_factor(area_));
    if (picture && scale == pictureScale_) {
      cairo_surface_set_device_scale(picture.get(), scale, scale);
      scaled_ = std::move(picture);
    }
  }
  gtk_widget_show_all(window_.get());
}

// Openbox leaves a window that asks to stay off the task bar unfocused when it maps, and gives
// the focus to itself when a message box closes: the menu asks for it. On Wayland the compositor
// focuses a new window itself, and the toolkit hands it the start's activation token.
void Window::takeFocus(bool mapping) {
  if (!window_) return;
  GdkWindow* frame = gtk_widget_get_window(window_.get());
  if (!frame || !gtk_widget_get_mapped(window_.get())) return;
  if (GDK_IS_X11_WINDOW(frame)) {
    const guint32 now = gdk_x11_get_server_time(frame);
    gtk_window_present_with_time(toplevel(), now);
    gdk_window_focus(frame, now);
    return;
  }
  // Presenting a window from its own map event maps it again on Wayland, for ever.
  if (mapping || gtk_window_is_active(toplevel())) return;
  gtk_window_present_with_time(toplevel(), gtk_get_current_event_time());
}

gboolean Window::onMapped(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<Window*>(self)->takeFocus(true);
  return FALSE;
}

// What the first frame does not show comes once it is up: the window's icon (and the ICO loader),
// the window's own pointer (the theme's cursors), and what the run time leaves until then (the
// desktop's answer on assistive technology), so that the menu starts as quickly as it can.
gboolean Window::firstFrameIdle(gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->firstFrameIdle_ = 0;
  if (auto icon = decodePixbuf(assets::programIcon(), "ico"))
    gtk_window_set_icon(self->toplevel(), icon.get());
  if (GdkWindow* w = gtk_widget_get_window(self->area_))
    gdk_window_set_cursor(w, self->cursorFor(self->runtime_.canvas().cursor()));
  self->runtime_.firstFrameShown();
  if (const auto run = std::exchange(self->afterFirstFrame_, nullptr))
    run(self->afterFirstFrameContext_);
  // The start's scratch (the picture's decode, fontconfig's parse) back to the system.
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

void Window::watchAssistiveTechnology() {
  watch_ = std::make_unique<AssistiveWatch>(
      [](void* self, bool inUse) {
        static_cast<Window*>(self)->runtime_.keyboard().setAccess(inUse);
      },
      this);
}

void Window::focusChanged(std::optional<std::int16_t> from, std::optional<std::int16_t> to) {
  notifyFocus(area_, from, to);
}

void Window::entryStatesChanged(bool focusable, bool available) {
  if (focusable) {
    // The toolkit's focus stays on the canvas while the entries take the keyboard's.
    gtk_widget_set_can_focus(area_, runtime_.keyboard().access());
    if (runtime_.keyboard().access()) gtk_widget_grab_focus(area_);
  }
  notifyStates(area_, focusable, available);
}

void Window::invalidate(const platform::PixelRect& area) {
  gtk_widget_queue_draw_area(area_, area.x, area.y, area.width, area.height);
}

void Window::onScaleChanged(GtkWidget*, GParamSpec*, gpointer self) {
  auto* window = static_cast<Window*>(self);
  for (auto& made : window->cursors_) made.reset();
  if (GdkWindow* w = gtk_widget_get_window(window->area_))
    gdk_window_set_cursor(w, window->cursorFor(window->runtime_.canvas().cursor()));
}

// Made on first use; never a null cursor, which would show whatever the root window has.
GdkCursor* Window::cursorFor(platform::Cursor cursor) {
  auto& made = cursors_[int(cursor)];
  if (!made)
    made = makeCursor(gtk_widget_get_display(area_), cursor, runtime_.design(),
                      gtk_widget_get_scale_factor(area_));
  if (!made && cursor != platform::Cursor::Default) return cursorFor(platform::Cursor::Default);
  return made.get();
}

void Window::showCursor(platform::Cursor cursor) {
  if (GdkWindow* w = gtk_widget_get_window(area_)) {
    gdk_window_set_cursor(w, cursorFor(cursor));
    // Shown now, not at the next return to the event loop: a start runs inside one event.
    gdk_display_flush(gdk_window_get_display(w));
  }
}

// Decoded from the program's bytes for each size asked, and kept only at that size: the
// decoded original is three times what the window shows (a large one is decoded at that size).
// Made at the device's pixels (the canvas's scale per logical one), so that a scale-2 screen
// shows the picture as sharp as it is.
cairo_surface_t* Window::scaledPicture(int logicalWidth, int logicalHeight) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(area_));
  const int width = logicalWidth * scale, height = logicalHeight * scale;
  if (scaled_ && cairo_image_surface_get_width(scaled_.get()) == width &&
      cairo_image_surface_get_height(scaled_.get()) == height)
    return scaled_.get();
  CairoSurfacePtr surface = gtk::scaledPicture(assets::picture(), width, height);
  if (!surface) return nullptr;
  cairo_surface_set_device_scale(surface.get(), scale, scale);
  scaled_ = std::move(surface);
  return scaled_.get();
}

// One layout per caption, shaped with its font loaded, so that a paint only paints.
void Window::layOutCaptions() {
  const auto captions = runtime_.canvas().captions();
  if (layouts_.size() == captions.size()) return;
  layouts_.clear();
  for (const auto& caption : captions) {
    GObjectPtr<PangoLayout> layout(
        gtk_widget_create_pango_layout(area_, platform::utf::toUtf8(caption.text).c_str()));
    pango_layout_set_font_description(layout.get(), font_.get());
    pango_layout_set_attributes(layout.get(), attributes_.get());
    // Asked for no extent: the call shapes the text now, which the first paint would otherwise do.
    pango_layout_get_pixel_extents(layout.get(), nullptr, nullptr);
    layouts_.push_back(std::move(layout));
  }
}

void Window::draw(cairo_t* cr) {
  const auto& design = runtime_.design();
  setSourceColour(cr, design.backColour);
  cairo_paint(cr);

  if (auto rect = runtime_.canvas().imageRect()) {
    if (cairo_surface_t* picture = scaledPicture(rect->width, rect->height)) {
      cairo_set_source_surface(cr, picture, rect->x, rect->y);
      cairo_rectangle(cr, rect->x, rect->y, rect->width, rect->height);
      cairo_fill(cr);
    }
  }

  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  layOutCaptions();
  const auto captions = runtime_.canvas().captions();
  for (std::size_t i = 0; i < captions.size(); ++i) {
    const auto& r = captions[i].rect;
    if (r.x >= x2 || r.y >= y2 || r.x + r.width <= x1 || r.y + r.height <= y1) continue;
#ifdef EVALMENU_TEST_HOOKS
    ++gCaptionPaints;
#endif
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    setSourceColour(cr, captions[i].colour);
    cairo_move_to(cr, r.x, r.y);
    pango_cairo_show_layout(cr, layouts_[i].get());
    cairo_restore(cr);
  }

  drawFocus(cr);
}

// The focus rectangle: a solid line of 1/48 inch (2 pixels at 96 dpi), in the highlight's blue,
// around the entry, clear of its caption, and on the window's edge where the entry reaches it.
// Against the light picture behind the entries it stands at least 5.5 : 1 (7.3 : 1 around the
// first entry, 5.5 : 1 around Exit), over the 3 : 1 a focus indicator needs; the theme's dotted
// line stood below 2 : 1.
void Window::drawFocus(cairo_t* cr) {
  if (!runtime_.keyboard().focusCueShown()) return;
  const auto r = runtime_.keyboard().focusCueBounds(runtime_.keyboard().focusedEntry());
  if (!r) return;
  const double width = std::max(1, runtime_.canvas().toPixels(30));
  cairo_save(cr);
  setSourceColour(cr, platform::kBlue);
  cairo_set_line_width(cr, width);
  cairo_rectangle(cr, r->x + width / 2, r->y + width / 2, r->width - width, r->height - width);
  cairo_stroke(cr);
  cairo_restore(cr);
}

gboolean Window::onDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* window = static_cast<Window*>(self);
  window->draw(cr);
  if (!window->firstFrameShown_) {
    window->firstFrameShown_ = true;
    window->firstFrameIdle_ = g_idle_add_full(G_PRIORITY_LOW, firstFrameIdle, window, nullptr);
  }
#ifdef EVALMENU_TEST_HOOKS
  if (!gPublishing)
    gPublishing =
        g_idle_add_full(G_PRIORITY_LOW, publishCaptionPaints, window->window_.get(), nullptr);
#endif
  return TRUE;
}

// Some window managers offer minimize anyway: a minimized menu shows in the task list, or nothing
// on screen would bring it back.
gboolean Window::onWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(widget),
                                     !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED));
  return FALSE;
}

gboolean Window::onMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  static_cast<Window*>(self)->runtime_.canvas().pointerMoved(
      pixel(event->x), pixel(event->y), buttonsOf(event->state), shiftOf(event->state));
  return TRUE;
}

gboolean Window::onCrossing(GtkWidget*, GdkEventCrossing* event, gpointer self) {
  auto& runtime = static_cast<Window*>(self)->runtime_;
  if (event->type == GDK_ENTER_NOTIFY)
    runtime.canvas().pointerEntered(pixel(event->x), pixel(event->y), buttonsOf(event->state),
                                    shiftOf(event->state));
  else
    runtime.canvas().pointerLeft();
  return TRUE;
}

// A press of a key already down is its auto-repeat.
gboolean Window::onKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  bool answered = false;
  auto* window = static_cast<Window*>(self);
  const bool repeat = window->heldKeys_.press(event->hardware_keycode);
  answered = window->runtime_.keyboard().keyPressed(keyOf(event), repeat);
  return answered;
}

gboolean Window::onKeyRelease(GtkWidget*, GdkEventKey* event, gpointer self) {
  static_cast<Window*>(self)->heldKeys_.release(event->hardware_keycode);
  return FALSE;
}

gboolean Window::onFocusChange(GtkWidget*, GdkEventFocus* event, gpointer self) {
  auto* window = static_cast<Window*>(self);
  if (event->in) {
    // Keys let go while another window had the keyboard never came up here.
    window->heldKeys_.reset(keysDown(window->area_));
    if (!window->shownTold_) {
      window->shownTold_ = true;
      notifyShown(window->area_);
    }
  }
  window->runtime_.keyboard().setWindowFocused(event->in);
  return FALSE;
}

void Window::onUnmapped(GtkWidget*, gpointer self) {
  static_cast<Window*>(self)->shownTold_ = false;
}

gboolean Window::onButton(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& runtime = static_cast<Window*>(self)->runtime_;
  const int x = pixel(event->x), y = pixel(event->y);
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      runtime.canvas().buttonPressed(x, y, buttonCode(event->button), false);
      break;
    // GTK reports a double click after its second press: that press is no click.
    case GDK_2BUTTON_PRESS:
      runtime.canvas().buttonPressed(x, y, buttonCode(event->button), true);
      break;
    case GDK_BUTTON_RELEASE:
      runtime.canvas().buttonReleased(x, y, buttonCode(event->button));
      break;
    default:
      break;
  }
  return TRUE;
}

}  // namespace gtk
