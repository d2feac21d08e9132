#include "platform/gtk/assistive.h"

namespace gtk {

namespace {

bool flag(GDBusProxy* proxy, const char* name) {
  GVariant* value = g_dbus_proxy_get_cached_property(proxy, name);
  if (!value) return false;
  const bool on =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  return on;
}

// Where no session bus is set up, GIO would start one through dbus-launch: none is asked for.
bool sessionBusSetUp() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  const posix::GCharPtr socket(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
  return g_file_test(socket.get(), G_FILE_TEST_EXISTS);
}

}  // namespace

AssistiveWatch::AssistiveWatch(std::function<void(bool)> changed)
    : changed_(std::move(changed)), cancellable_(g_cancellable_new()) {
  // Without a session bus no assistive technology can be in use.
  if (!sessionBusSetUp()) return;
  // The bus launcher's own object on the session bus.
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr,
                           "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", cancellable_.get(),
                           onProxy, this);
}

AssistiveWatch::~AssistiveWatch() {
  g_cancellable_cancel(cancellable_.get());
  if (proxy_) g_signal_handlers_disconnect_by_data(proxy_.get(), this);
}

void AssistiveWatch::onProxy(GObject*, GAsyncResult* result, gpointer data) {
  posix::GErrorOut error;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, error.out());
  // No bus, or cancelled: then the watch is gone, and `data` with it.
  if (!proxy) return;
  auto* self = static_cast<AssistiveWatch*>(data);
  self->proxy_.reset(proxy);
  g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(onProperties), self);
  self->update();
}

void AssistiveWatch::onProperties(GDBusProxy*, GVariant*, GStrv, gpointer self) {
  static_cast<AssistiveWatch*>(self)->update();
}

void AssistiveWatch::update() {
  const bool inUse =
      proxy_ && (flag(proxy_.get(), "IsEnabled") || flag(proxy_.get(), "ScreenReaderEnabled"));
  if (known_ && inUse == inUse_) return;
  known_ = true;
  inUse_ = inUse;
  try {
    changed_(inUse);
  } catch (...) {  // no exception may unwind through GLib's frames
  }
}

}  // namespace gtk
