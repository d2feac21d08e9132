#include "platform/gtk/bridge.h"

#include <X11/Xlib.h>
#include <atk-bridge.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/gtk/assistive.h"

namespace gtk {

namespace {

constexpr const char* kVariable = "NO_AT_BRIDGE";
// How long the start waits for the session bus's answer once gtk_init is done, which takes
// several times as long as the answer; the bridge itself would take about that long.
constexpr gint64 kAnswerWait = 50 * G_TIME_SPAN_MILLISECOND;
constexpr int kCallTimeoutMs = 1000;  // the thread's, so that it ends whatever the bus does

// Both of org.a11y.Status's flags there, and off.
bool neitherFlag(GVariant* properties) {
  gboolean enabled = TRUE, screenReader = TRUE;
  return g_variant_lookup(properties, "IsEnabled", "b", &enabled) &&
         g_variant_lookup(properties, "ScreenReaderEnabled", "b", &screenReader) && !enabled &&
         !screenReader;
}

// Whether the display names an accessibility bus that the bridge would join without a session
// bus: on X11 the root window's AT_SPI_BUS, which the bus launcher sets. Under Wayland the bridge
// would look at DISPLAY's root window, which the menu does not open.
bool displayNamesBus() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return g_getenv("DISPLAY") != nullptr;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const Atom name = XInternAtom(x, "AT_SPI_BUS", True);
  if (name == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* value = nullptr;
  const int status = XGetWindowProperty(x, DefaultRootWindow(x), name, 0, 0, False, AnyPropertyType,
                                        &type, &format, &items, &after, &value);
  if (value) XFree(value);
  return status != Success || type != None;
}

}  // namespace

Bridge::Bridge() : cancellable_(g_cancellable_new()) {
  g_mutex_init(&lock_);
  g_cond_init(&answered_);
  if (g_getenv(kVariable)) return;
  // A new name goes to the end of the environment, so that unsetting it again moves no other
  // entry under a thread that reads the environment meanwhile.
  heldBack_ = g_setenv(kVariable, "1", FALSE);
  if (!heldBack_) return;
  // The bridge goes straight to a bus named so: nothing says whether anything is in use there.
  if (g_getenv("AT_SPI_BUS_ADDRESS")) {
    answer_ = Answer::Doubt;
    return;
  }
  address_ = sessionBusAddress();
  if (address_.empty()) {
    answer_ = Answer::NotInUse;  // unless the display names a bus (toolkitStarted)
    return;
  }
  thread_.start<&Bridge::ask>("bridge ahead", this);
  if (!thread_.joinable()) answer_ = Answer::Doubt;
}

Bridge::~Bridge() {
  g_cancellable_cancel(cancellable_.get());
  thread_.join();
  g_cond_clear(&answered_);
  g_mutex_clear(&lock_);
}

// AT-SPI's org.a11y.Status, from the bus launcher's own object on a connection of its own (GIO's
// shared one would end the program with its bus), and only if the launcher runs already.
void Bridge::ask() {
  posix::GErrorOut error;
  GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_.get(), error.out()));
  if (!connection) {
    answer(Answer::Doubt);
    return;
  }
  const posix::GVariantPtr reply(g_dbus_connection_call_sync(
      connection.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
      "GetAll", g_variant_new("(s)", "org.a11y.Status"), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancellable_.get(), nullptr));
  const bool notInUse =
      reply && neitherFlag(posix::GVariantPtr(g_variant_get_child_value(reply.get(), 0)).get());
  answer(notInUse ? Answer::NotInUse : Answer::Doubt);
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
}

void Bridge::answer(Answer value) {
  g_mutex_lock(&lock_);
  answer_ = value;
  g_cond_signal(&answered_);
  g_mutex_unlock(&lock_);
}

Bridge::Answer Bridge::awaitAnswer() {
  const gint64 deadline = g_get_monotonic_time() + kAnswerWait;
  g_mutex_lock(&lock_);
  while (answer_ == Answer::Pending)
    if (!g_cond_wait_until(&answered_, &lock_, deadline)) break;
  const Answer value = answer_ == Answer::Pending ? Answer::Doubt : answer_;
  g_mutex_unlock(&lock_);
  return value;
}

void Bridge::toolkitStarted() {
  if (!heldBack_) return;
  heldBack_ = false;
  g_unsetenv(kVariable);
  if (awaitAnswer() == Answer::NotInUse && !(address_.empty() && displayNamesBus())) {
    deferred_ = true;
    return;
  }
  start();
}

void Bridge::firstFrameShown() {
  if (!deferred_) return;
  deferred_ = false;
  start();
}

void Bridge::start() {
  atk_bridge_adaptor_init(nullptr, nullptr);
}

}  // namespace gtk
