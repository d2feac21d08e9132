#include "platform/gtk/cursor.h"

#include <algorithm>
#include <cmath>

#include "assets/embedded.h"
#include "platform/gtk/pixbuf.h"

namespace gtk {

namespace {

GObjectPtr<GdkCursor> themed(GdkDisplay* display, const char* name, GdkCursorType fallback) {
  GObjectPtr<GdkCursor> cursor(gdk_cursor_new_from_name(display, name));
  if (!cursor) cursor.reset(gdk_cursor_new_for_display(display, fallback));
  return cursor;
}

GObjectPtr<GdkCursor> hand(GdkDisplay* display, const platform::FormDesign& design,
                           int deviceScale) {
  const auto image = decodePixbuf(assets::handCursor(), "ico");
  if (!image) return nullptr;
  if (deviceScale <= 0) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, 0);  // one scale for all on X11
    deviceScale = std::max(1, monitor ? gdk_monitor_get_scale_factor(monitor) : 1);
  }
  const int scale =
      handScale(static_cast<int>(gdk_display_get_default_cursor_size(display)), deviceScale);
  const auto& h = design.handCursor;
  // Nearest neighbour: a one-bit image stays crisp at whole steps.
  const GObjectPtr<GdkPixbuf> scaled(
      gdk_pixbuf_scale_simple(image.get(), h.width * scale, h.height * scale, GDK_INTERP_NEAREST));
  if (!scaled) return nullptr;
  // At the device's own scale, so that GDK takes the pixels as they are: an image of scale 1 it
  // would enlarge to the device scale itself, smoothing it.
  const CairoSurfacePtr surface(
      gdk_cairo_surface_create_from_pixbuf(scaled.get(), deviceScale, nullptr));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return GObjectPtr<GdkCursor>(gdk_cursor_new_from_surface(
      display, surface.get(), static_cast<double>(h.hotX * scale) / deviceScale,
      static_cast<double>(h.hotY * scale) / deviceScale));
}

}  // namespace

int handScale(int themeCursorSize, int deviceScale) {
  return std::max({1, deviceScale, static_cast<int>(std::lround(themeCursorSize / 24.0))});
}

GObjectPtr<GdkCursor> makeCursor(GdkDisplay* display, platform::Cursor cursor,
                                 const platform::FormDesign& design, int deviceScale) {
  switch (cursor) {
    case platform::Cursor::Default:
      return themed(display, "default", GDK_LEFT_PTR);
    case platform::Cursor::Hourglass:
      return themed(display, "wait", GDK_WATCH);
    case platform::Cursor::Hand:
      return hand(display, design, deviceScale);
  }
  return nullptr;
}

}  // namespace gtk
