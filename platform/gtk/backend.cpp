// The Linux back-end: GTK 3 for the window, the POSIX services for the rest.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/backend.h"
#include "platform/failure.h"
#include "platform/gtk/window.h"
#include "platform/posix/system.h"
#include "platform/utf.h"

namespace gtk {

namespace {

class System final : public posix::System {
 public:
  explicit System(const platform::FormDesign& design) : design_(design) {}
  void setOwner(GtkWindow* owner) { owner_ = owner; }

  // Modal over the menu, so the handler waits here until it is dismissed.
  void msgBox(std::u16string_view prompt) override {
    GtkWidget* box =
        gtk_message_dialog_new(owner_, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s",
                               platform::utf::toUtf8(prompt).c_str());
    if (!box) throw platform::Failure("no message box");
    const WidgetPtr guard(box);
    gtk_window_set_title(GTK_WINDOW(box), platform::utf::toUtf8(design_.applicationTitle).c_str());
    gtk_dialog_run(GTK_DIALOG(box));
  }

 protected:
  // A startup notification id, so that the started program's window takes the focus.
  std::vector<std::string> launchEnvironment(const std::string& program) override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GObjectPtr<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(display));
    GObjectPtr<GAppInfo> info(g_app_info_create_from_commandline(
        program.c_str(), nullptr, G_APP_INFO_CREATE_SUPPORTS_STARTUP_NOTIFICATION, nullptr));
    if (!context || !info) return {};
    gdk_app_launch_context_set_timestamp(context.get(), gtk_get_current_event_time());
    const posix::GCharPtr id(g_app_launch_context_get_startup_notify_id(
        G_APP_LAUNCH_CONTEXT(context.get()), info.get(), nullptr));
    if (!id) return {};
    return {std::string("DESKTOP_STARTUP_ID=") + id.get()};
  }

 private:
  const platform::FormDesign& design_;
  GtkWindow* owner_ = nullptr;
};

class Backend final : public platform::Backend {
 public:
  explicit Backend(const platform::FormDesign& design) : system_(design) {
    // Wayland has no way to keep a window off the task bar.
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fputs("evalmenu: cannot open the display\n", stderr);
      std::exit(1);
    }
    const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
    dpi_ = resolution > 0 ? resolution : 96.0;
  }

  double dpi() const override { return dpi_; }
  platform::System& system() override { return system_; }

  void show(platform::Form& form) override {
    window_.emplace(form);
    system_.setOwner(window_->toplevel());
    window_->show();
  }

  int run() override {
    gtk_main();
    system_.setOwner(nullptr);
    window_.reset();
    return 0;
  }

 private:
  System system_;
  double dpi_ = 96.0;
  std::optional<Window> window_;
};

}  // namespace

}  // namespace gtk

std::unique_ptr<platform::Backend> platform::createBackend(const FormDesign& design) {
  return std::make_unique<gtk::Backend>(design);
}
