// The drawn controls as assistive technology sees them: a drawing area whose ATK object has one
// child per control of the form (the picture, then the entries), each with its name, role and
// extents, and for an entry the one action "click", which runs the mouse's click path.
#pragma once

#include <gtk/gtk.h>

#include "platform/runtime.h"

namespace gtk {

// A GtkDrawingArea with that accessible object.
GtkWidget* newAccessibleCanvas();

// Gives the canvas's accessible object its name and children, from the form; once, with the
// window. The children answer without touching the form once the canvas is destroyed.
void attachAccessibles(GtkWidget* canvas, platform::Form& form, const char* name);

}  // namespace gtk
