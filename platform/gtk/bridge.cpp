#include "platform/gtk/bridge.h"

#include <atk-bridge.h>

namespace gtk::bridge {

namespace {

constexpr const char* kVariable = "NO_AT_BRIDGE";
bool heldBack = false;
bool startedLate = false;

}  // namespace

void holdBack() {
  if (g_getenv(kVariable)) return;
  // A new name goes to the end of the environment, so that unsetting it again moves no other
  // entry under a thread that reads the environment meanwhile.
  heldBack = g_setenv(kVariable, "1", FALSE);
}

void release() {
  if (heldBack) g_unsetenv(kVariable);
}

void start() {
  if (!heldBack) return;
  heldBack = false;
  startedLate = true;
  atk_bridge_adaptor_init(nullptr, nullptr);
}

void tellActive(GtkWindow* window) {
  if (!startedLate) return;
  startedLate = false;
  if (window && gtk_window_is_active(window))
    if (AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(window)))
      g_signal_emit_by_name(accessible, "activate");
}

}  // namespace gtk::bridge
