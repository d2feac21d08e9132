#include "platform/gtk/system.h"

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would hide platform::Status

#include <string>

#include "platform/failure.h"
#include "platform/gtk/window.h"
#include "platform/utf.h"

namespace gtk {

System::System(const platform::FormDesign& design) : design_(design) {
  setNotifier(this);
  lookUpAhead();  // while the toolkit starts
}

platform::Status System::msgBox(std::u16string_view prompt) {
  platform::Status shown;
  platform::showBox(owner_ ? &owner_->runtime() : nullptr, [&] { shown = showBox(prompt); });
  return shown;
}

WidgetPtr System::makeBox(std::u16string_view prompt, GtkWindow* parent) {
  GtkWidget* box =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s",
                             platform::utf::toUtf8(prompt).c_str());
  WidgetPtr guard(box);
  if (!box) return guard;
  gtk_window_set_title(GTK_WINDOW(box), platform::utf::toUtf8(design_.applicationTitle).c_str());
  // GtkMessageDialog wraps its text at 60 characters; a message box sizes itself to its lines.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
  GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* l = labels; l; l = l->next)
    if (GTK_IS_LABEL(l->data)) {
      gtk_label_set_line_wrap(GTK_LABEL(l->data), FALSE);
      gtk_label_set_max_width_chars(GTK_LABEL(l->data), -1);
    }
  g_list_free(labels);
  return guard;
}

// The box's label and button take the theme's font, as the menu's window does: text laid out in
// the window's own context asks pango for the same font, and each lookup is kept for the run. No
// box is built for it, which would map the dialog's code and styles for nothing.
void System::prepareBox() {
  if (!owner_) return;
  const std::string text = platform::utf::toUtf8(design_.applicationTitle) + " OK";
  const GObjectPtr<PangoLayout> layout(
      gtk_widget_create_pango_layout(GTK_WIDGET(owner_->toplevel()), text.c_str()));
  pango_layout_get_pixel_extents(layout.get(), nullptr, nullptr);  // shapes it
}

platform::Status System::showBox(std::u16string_view prompt) {
  const WidgetPtr guard = makeBox(prompt, owner_ ? owner_->toplevel() : nullptr);
  GtkWidget* box = guard.get();
  if (!box) return platform::Failure("no message box");
  gtk_widget_realize(box);
  // Moved and closed, as the menu's frame; no minimize or maximize.
  gdk_window_set_functions(gtk_widget_get_window(box),
                           static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  gtk_dialog_run(GTK_DIALOG(box));
  return {};
}

namespace {

// GLib before 2.82 wants an application to announce, which neither launch context needs.
GObjectPtr<GAppInfo> standIn() {
  return GObjectPtr<GAppInfo>(
      g_app_info_create_from_commandline("true", nullptr, G_APP_INFO_CREATE_NONE, nullptr));
}

// GNOME's and KDE's Wayland sessions run the menu on Xwayland, with both displays set.
bool underXwayland(GdkDisplay* display) {
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  return GDK_IS_X11_DISPLAY(display) && wayland && *wayland;
}

}  // namespace

std::string System::announce(GAppInfo* entry) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return {};
  GObjectPtr<GAppInfo> placeholder;
  if (!entry) entry = (placeholder = standIn()).get();
  if (!entry) return {};
  launch_.reset(gdk_display_get_app_launch_context(display));
  if (!launch_) return {};
  gdk_app_launch_context_set_timestamp(launch_.get(), gtk_get_current_event_time());
  // Named after the entry itself ("Starting <Name>"), not after the page it opens.
  const posix::GCharPtr id(g_app_launch_context_get_startup_notify_id(
      G_APP_LAUNCH_CONTEXT(launch_.get()), entry, nullptr));
  return id ? std::string(id.get()) : std::string();
}

void System::withdraw(const std::string& id) {
  if (launch_) g_app_launch_context_launch_failed(G_APP_LAUNCH_CONTEXT(launch_.get()), id.c_str());
}

// GDK's Wayland launch context asks the compositor (xdg_activation_v1) for a token tied to the
// last click, or tells gtk_shell1 of the launch; it gives nothing where there is neither.
// Under Xwayland the compositor is the X11 window manager too: mutter takes the click's X11
// startup ID as a token (one it would mint for a client with no focused surface of its own only
// asks for attention, and KWin grants such a client none), so every start is announced there.
std::string System::activationToken(GAppInfo* entry) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  if (GDK_IS_X11_DISPLAY(display)) return underXwayland(display) ? announce(entry) : std::string();
  const GObjectPtr<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(display));
  if (!context) return {};
  gdk_app_launch_context_set_timestamp(context.get(), gtk_get_current_event_time());
  GObjectPtr<GAppInfo> placeholder;
  if (!entry) entry = (placeholder = standIn()).get();
  if (!entry) return {};
  const posix::GCharPtr token(g_app_launch_context_get_startup_notify_id(
      G_APP_LAUNCH_CONTEXT(context.get()), entry, nullptr));
  return token ? std::string(token.get()) : std::string();
}

}  // namespace gtk
