// Whether assistive technology is in use on this desktop: AT-SPI's org.a11y.Status properties
// IsEnabled (a screen reader sets it as it starts) and ScreenReaderEnabled (the desktop's switch),
// on the session's accessibility bus, read once and then followed.
#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/gtk/guards.h"

namespace gtk {

// The session bus's address where one is set up: the environment names it, or the user's runtime
// folder has its socket. Empty where none is: GIO would start one through dbus-launch, and no
// assistive technology can be in use on a bus that is not there.
std::string sessionBusAddress();

class AssistiveWatch {
 public:
  // `changed` is called on the main loop with the current answer: once it is known, then on
  // every change. Nothing blocks: the bus is reached asynchronously. The session bus may go away:
  // that ends nothing (no connection the program shares exits with it), nothing is in use then,
  // and the answer is followed again once a bus is back at its address.
  AssistiveWatch(void (*changed)(void* context, bool inUse), void* context);
  AssistiveWatch(const AssistiveWatch&) = delete;
  AssistiveWatch& operator=(const AssistiveWatch&) = delete;
  ~AssistiveWatch();

 private:
  void connect();
  void connected(GDBusConnection* connection);
  void lost();
  void update();
  static void onShared(GObject*, GAsyncResult* result, gpointer self);
  static void onPrivate(GObject*, GAsyncResult* result, gpointer self);
  static void onProxy(GObject*, GAsyncResult* result, gpointer self);
  static void onProperties(GDBusProxy*, GVariant*, GStrv, gpointer self);
  static void onClosed(GDBusConnection*, gboolean, GError*, gpointer self);
  static void onSocket(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self);
  static gboolean onRetry(gpointer self);

  void (*changed_)(void*, bool);
  void* context_;
  std::string address_;  // the session bus's, as the session gives it
  std::string socket_;   // its socket's path, where it has one
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> connection_;  // GIO's shared one, or after a loss one of its own
  GObjectPtr<GDBusProxy> proxy_;
  GObjectPtr<GFileMonitor> monitor_;  // for the socket to come back, while it is gone
  guint retry_ = 0;                   // a later try, where the socket exists but refused
  guint delay_ = 1;                   // seconds until then, doubled up to a minute
  bool known_ = false, inUse_ = false;
};

}  // namespace gtk
