// The menu's one GTK window: a fixed frame around one drawing area that paints the form.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/gtk/ahead.h"
#include "platform/gtk/assistive.h"
#include "platform/gtk/guards.h"
#include "platform/runtime.h"

namespace gtk {

class Window final : public platform::Surface {
 public:
  explicit Window(platform::Runtime& runtime);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  void show();
  GtkWindow* toplevel() const { return GTK_WINDOW(window_.get()); }
  platform::Runtime& runtime() { return runtime_; }

  // platform::Surface
  void invalidate(const platform::PixelRect& area) override;
  void showCursor(platform::Cursor cursor) override;
  void focusChanged(std::optional<std::int16_t> from, std::optional<std::int16_t> to) override;
  void entryStatesChanged(bool focusable, bool available) override;
  void regainFocus() override { takeFocus(); }
  void watchAssistiveTechnology() override;

  // Gives the menu the keyboard focus, as when it appears (`mapping`) and when a message box
  // closes.
  void takeFocus(bool mapping = false);

  // Runs once, in the idle after the first frame.
  void afterFirstFrame(void (*run)(void* context), void* context) {
    afterFirstFrame_ = run;
    afterFirstFrameContext_ = context;
  }

 private:
  static gboolean onDraw(GtkWidget*, cairo_t*, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState*, gpointer);
  static gboolean onMotion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean onCrossing(GtkWidget*, GdkEventCrossing*, gpointer self);
  static gboolean onButton(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean onKey(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean onKeyRelease(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean onFocusChange(GtkWidget*, GdkEventFocus*, gpointer self);
  static void onUnmapped(GtkWidget*, gpointer self);
  static gboolean onMapped(GtkWidget*, GdkEvent*, gpointer self);
  static void onScaleChanged(GtkWidget*, GParamSpec*, gpointer self);
  static gboolean firstFrameIdle(gpointer self);
  void draw(cairo_t* cr);
  void drawFocus(cairo_t* cr);
  cairo_surface_t* scaledPicture(int logicalWidth, int logicalHeight);
  void layOutCaptions();
  GdkCursor* cursorFor(platform::Cursor cursor);

  platform::Runtime& runtime_;
  WidgetPtr window_;
  GtkWidget* area_;                      // owned by window_
  std::optional<PictureAhead> picture_;  // decoded on a thread until the window is shown
  int pictureScale_ = 1;                 // the device scale it is decoded at
  CairoSurfacePtr scaled_;  // the picture at its current size and scale, made once per size
  FontDescriptionPtr font_;
  AttrListPtr attributes_;  // underline and strike-through, which a description does not carry
  std::vector<GObjectPtr<PangoLayout>> layouts_;  // one per caption
  GObjectPtr<GdkCursor> cursors_[3];              // by platform::Cursor, made on first use
  std::unique_ptr<AssistiveWatch> watch_;         // from the first frame on
  bool firstFrameShown_ = false;
  guint firstFrameIdle_ = 0;                  // the idle after the first frame, while pending
  void (*afterFirstFrame_)(void*) = nullptr;  // run once by that idle
  void* afterFirstFrameContext_ = nullptr;
  platform::HeldKeys heldKeys_;  // GDK marks no key's auto-repeat
  bool shownTold_ = false;       // since the window last mapped
};

}  // namespace gtk
