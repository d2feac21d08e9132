// The drawn entries as assistive technology sees them: a drawing area whose ATK object has one
// child per entry of the form, in the tab sequence, each with its name, role and extents and the
// one action "click", which runs the mouse's click path. The picture is decoration: not listed.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "platform/runtime.h"

namespace gtk {

// A GtkDrawingArea with that accessible object.
GtkWidget* newAccessibleCanvas();

// Gives the canvas's accessible object its name and children, from the form; once, with the
// window. The children answer without touching the form once the canvas is destroyed.
void attachAccessibles(GtkWidget* canvas, platform::Runtime& runtime, const char* name);

// Translate what the form tells assistive technology (platform::Surface): the entry told as
// focused changed, or every entry's FOCUSABLE state or availability did.
void notifyFocus(GtkWidget* canvas, std::optional<std::int16_t> from,
                 std::optional<std::int16_t> to);
void notifyStates(GtkWidget* canvas, bool focusable, bool available);
// Tells the canvas's and its entries' VISIBLE and SHOWING states as they are now.
void notifyShown(GtkWidget* canvas);

}  // namespace gtk
