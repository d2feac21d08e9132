// The accessibility bridge, which puts the program on the accessibility bus: GTK starts it inside
// gtk_init, a round trip to the session bus (where there is none, a dbus-launch) before the first
// frame. The menu starts it once the first frame is up.
#pragma once

#include <gtk/gtk.h>

namespace gtk::bridge {

// Before gtk_init, while the program has no other thread: GTK is told to leave the bridge.
// Nothing changes where NO_AT_BRIDGE was set already.
void holdBack();
// After gtk_init: the environment as it was, so that what the menu starts does not inherit it.
void release();
// Once the first frame is up: the bridge, if it was held back.
void start();
// Once assistive technology is known to be in use: a bridge started late tells it, once, that
// the window is the active one, which it became before the bridge could say so.
void tellActive(GtkWindow* window);

}  // namespace gtk::bridge
