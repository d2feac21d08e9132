// The menu's one GTK window: a fixed frame around one drawing area that paints the form.
#pragma once

#include <gtk/gtk.h>

#include <span>
#include <vector>

#include "platform/gtk/guards.h"
#include "platform/runtime.h"

namespace gtk {

// Decodes embedded bytes with an explicit loader type ("jpeg", "ico"), so that no MIME
// database is needed. Null when they cannot be decoded.
GObjectPtr<GdkPixbuf> decodePixbuf(std::span<const unsigned char> bytes, const char* type);

class Window final : public platform::Surface {
 public:
  explicit Window(platform::Form& form);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  void show();
  GtkWindow* toplevel() const { return GTK_WINDOW(window_.get()); }

  // platform::Surface
  void invalidate(const platform::PixelRect& area) override;
  void showCursor(platform::Cursor cursor) override;

 private:
  static gboolean onDraw(GtkWidget*, cairo_t*, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState*, gpointer);
  static gboolean onMotion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean onCrossing(GtkWidget*, GdkEventCrossing*, gpointer self);
  static gboolean onButton(GtkWidget*, GdkEventButton*, gpointer self);
  void draw(cairo_t* cr);
  cairo_surface_t* scaledPicture(int width, int height);
  void layOutCaptions();
  GdkCursor* cursorFor(platform::Cursor cursor);

  platform::Form& form_;
  WidgetPtr window_;
  GtkWidget* area_;         // owned by window_
  CairoSurfacePtr scaled_;  // the picture at its current size, made once per size
  FontDescriptionPtr font_;
  AttrListPtr attributes_;  // underline and strike-through, which a description does not carry
  std::vector<GObjectPtr<PangoLayout>> layouts_;  // one per caption
  GObjectPtr<GdkCursor> cursors_[3];              // by platform::Cursor, made on first use
};

}  // namespace gtk
