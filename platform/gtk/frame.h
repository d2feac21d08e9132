// The window's frame where the toolkit draws it (GDK's Wayland back-end, unless the compositor
// draws frames): the design's close box only, as window managers show the frame on X11.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace gtk {

// A decoration layout ("menu:minimize,maximize,close") without its minimize and maximize
// buttons, each side's other items kept in their order.
std::string withoutMinimizeAndMaximize(std::string_view layout);

// Gives the title bar the toolkit made for a realized window the desktop's button layout less
// minimize and maximize; a window the compositor frames has none, and is left as it is.
void keepCloseBoxOnly(GtkWindow* window);

}  // namespace gtk
