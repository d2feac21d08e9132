#include "platform/gtk/assistive.h"

#include <algorithm>
#include <string_view>

namespace gtk {

namespace {

bool flag(GDBusProxy* proxy, const char* name) {
  const posix::GVariantPtr value(g_dbus_proxy_get_cached_property(proxy, name));
  return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
         g_variant_get_boolean(value.get());
}

// The socket path of the first unix:path= address of a D-Bus address list; empty for none.
std::string socketPath(std::string_view addresses) {
  while (!addresses.empty()) {
    const auto end = std::min(addresses.find(';'), addresses.size());
    std::string_view entry = addresses.substr(0, end);
    addresses.remove_prefix(std::min(end + 1, addresses.size()));
    if (entry.substr(0, 5) != "unix:") continue;
    entry.remove_prefix(5);
    while (!entry.empty()) {
      const auto comma = std::min(entry.find(','), entry.size());
      const std::string_view pair = entry.substr(0, comma);
      entry.remove_prefix(std::min(comma + 1, entry.size()));
      if (pair.substr(0, 5) != "path=") continue;
      const std::string escaped(pair.substr(5));
      const posix::GCharPtr path(g_uri_unescape_string(escaped.c_str(), nullptr));
      return path ? std::string(path.get()) : std::string();
    }
  }
  return {};
}

constexpr guint kLongestDelay = 60;  // seconds between tries at a bus that refuses

}  // namespace

std::string sessionBusAddress() {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    const posix::GCharPtr socket(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
    if (!g_file_test(socket.get(), G_FILE_TEST_EXISTS)) return {};
  }
  const posix::GCharPtr address(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  return address ? std::string(address.get()) : std::string();
}

AssistiveWatch::AssistiveWatch(void (*changed)(void*, bool), void* context)
    : changed_(changed), context_(context), cancellable_(g_cancellable_new()) {
  address_ = sessionBusAddress();
  if (address_.empty()) return;  // nothing can be in use
  socket_ = socketPath(address_);
  connect();
}

AssistiveWatch::~AssistiveWatch() {
  g_cancellable_cancel(cancellable_.get());
  if (retry_) g_source_remove(retry_);
  if (monitor_) g_signal_handlers_disconnect_by_data(monitor_.get(), this);
  if (proxy_) g_signal_handlers_disconnect_by_data(proxy_.get(), this);
  if (connection_) g_signal_handlers_disconnect_by_data(connection_.get(), this);
}

// GIO's shared connection, which others in the program use too (GDK's Wayland back-end watches
// the desktop's settings on it): it ends the program when its bus goes away, unless told not to.
// Once closed it stays closed while any of them holds it, so a later try takes one of its own.
void AssistiveWatch::connect() {
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), onShared, this);
}

void AssistiveWatch::onShared(GObject*, GAsyncResult* result, gpointer data) {
  posix::GErrorOut error;
  GObjectPtr<GDBusConnection> connection(g_bus_get_finish(result, error.out()));
  // Cancelled: then the watch is gone, and `data` with it.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<AssistiveWatch*>(data);
  if (connection && g_dbus_connection_is_closed(connection.get())) {
    g_dbus_connection_new_for_address(
        self->address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, self->cancellable_.get(), onPrivate, self);
    return;
  }
  self->connected(connection.release());
}

void AssistiveWatch::onPrivate(GObject*, GAsyncResult* result, gpointer data) {
  posix::GErrorOut error;
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, error.out());
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  static_cast<AssistiveWatch*>(data)->connected(connection);
}

void AssistiveWatch::connected(GDBusConnection* connection) {
  if (!connection) {
    lost();
    return;
  }
  connection_.reset(connection);
  delay_ = 1;
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  g_signal_connect(connection, "closed", G_CALLBACK(onClosed), this);
  // The bus launcher's own object on the session bus.
  g_dbus_proxy_new(connection, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "org.a11y.Bus",
                   "/org/a11y/bus", "org.a11y.Status", cancellable_.get(), onProxy, this);
}

void AssistiveWatch::onProxy(GObject*, GAsyncResult* result, gpointer data) {
  posix::GErrorOut error;
  GDBusProxy* proxy = g_dbus_proxy_new_finish(result, error.out());
  // Cancelled, or the bus went away meanwhile, which `closed` tells.
  if (!proxy) return;
  auto* self = static_cast<AssistiveWatch*>(data);
  self->proxy_.reset(proxy);
  g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(onProperties), self);
  self->update();
}

void AssistiveWatch::onProperties(GDBusProxy*, GVariant*, GStrv, gpointer self) {
  static_cast<AssistiveWatch*>(self)->update();
}

void AssistiveWatch::onClosed(GDBusConnection*, gboolean, GError*, gpointer self) {
  static_cast<AssistiveWatch*>(self)->lost();
}

// No bus: nothing in use. The next try waits for the socket to come back where there is one to
// watch, else for a while.
void AssistiveWatch::lost() {
  if (proxy_) g_signal_handlers_disconnect_by_data(proxy_.get(), this);
  if (connection_) g_signal_handlers_disconnect_by_data(connection_.get(), this);
  proxy_.reset();
  connection_.reset();
  update();
  if (!socket_.empty() && !g_file_test(socket_.c_str(), G_FILE_TEST_EXISTS)) {
    const GObjectPtr<GFile> file(g_file_new_for_path(socket_.c_str()));
    monitor_.reset(g_file_monitor_file(file.get(), G_FILE_MONITOR_NONE, nullptr, nullptr));
    if (monitor_) {
      g_signal_connect(monitor_.get(), "changed", G_CALLBACK(onSocket), this);
      // It may have come between the test and the watch.
      if (!g_file_test(socket_.c_str(), G_FILE_TEST_EXISTS)) return;
      g_signal_handlers_disconnect_by_data(monitor_.get(), this);
      monitor_.reset();
      connect();
      return;
    }
  }
  retry_ = g_timeout_add_seconds(delay_, onRetry, this);
  delay_ = std::min(delay_ * 2, kLongestDelay);
}

void AssistiveWatch::onSocket(GFileMonitor* monitor, GFile*, GFile*, GFileMonitorEvent event,
                              gpointer data) {
  if (event != G_FILE_MONITOR_EVENT_CREATED) return;
  auto* self = static_cast<AssistiveWatch*>(data);
  g_signal_handlers_disconnect_by_data(monitor, self);
  g_file_monitor_cancel(monitor);
  self->monitor_.reset();
  self->connect();
}

gboolean AssistiveWatch::onRetry(gpointer data) {
  auto* self = static_cast<AssistiveWatch*>(data);
  self->retry_ = 0;
  self->connect();
  return G_SOURCE_REMOVE;
}

void AssistiveWatch::update() {
  const bool inUse =
      proxy_ && (flag(proxy_.get(), "IsEnabled") || flag(proxy_.get(), "ScreenReaderEnabled"));
  if (known_ && inUse == inUse_) return;
  known_ = true;
  inUse_ = inUse;
  changed_(context_, inUse);
}

}  // namespace gtk
