// The Linux back-end: GTK 3 for the window, the POSIX services for the rest.
#include <gtk/gtk.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/backend.h"
#include "platform/failure.h"
#include "platform/gtk/ahead.h"
#include "platform/gtk/bridge.h"
#include "platform/gtk/system.h"
#include "platform/gtk/window.h"
#include "platform/utf.h"

namespace gtk {

namespace {

class Backend final : public platform::Backend {
 public:
  // The registry stand-in's lookup, the captions' font and the question whether assistive
  // technology is in use start on threads of their own before the toolkit does, and run while it
  // starts.
  explicit Backend(const platform::FormDesign& design) : system_(design), font_(design) {
    // Wayland has no way to keep a window off the task bar.
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fputs("evalmenu: cannot open the display\n", stderr);
      std::exit(1);
    }
    bridge_.toolkitStarted();  // before the window is made
    const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
    dpi_ = resolution > 0 ? resolution : 96.0;
  }

  double dpi() const override { return dpi_; }
  platform::System& system() override { return system_; }

  void show(platform::Runtime& runtime) override {
    // The new window's theme takes longer to read than the font's thread to end, and nothing in
    // the window uses a font until Window::show lays the captions out.
    window_.emplace(runtime);
    font_.install();  // before the window's first text
    system_.setOwner(&*window_);
    window_->afterFirstFrame(
        [](void* context) {
          auto* self = static_cast<Backend*>(context);
          self->bridge_.firstFrameShown();
          self->system_.prepareBox();
        },
        this);
    window_->show();
  }

  int run() override {
    gtk_main();
    system_.setOwner(nullptr);
    window_.reset();
    return 0;
  }

 private:
  Bridge bridge_;  // first: NO_AT_BRIDGE is set before the other threads start
  System system_;
  FontAhead font_;
  double dpi_ = 96.0;
  std::optional<Window> window_;
};

}  // namespace

}  // namespace gtk

std::unique_ptr<platform::Backend> platform::createBackend(const FormDesign& design) {
  // Two heaps: the main thread's, and one the threads ahead share. With one, the main thread's
  // allocations wait for fontconfig's on the one lock while both start (the theme's styles, the
  // display); with one per thread, what they free would stay resident for the whole run.
  mallopt(M_ARENA_MAX, 2);
  return std::make_unique<gtk::Backend>(design);
}
