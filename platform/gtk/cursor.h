// The pointers the menu shows: the theme's arrow and hourglass, and the hand held in the program.
#pragma once

#include <gtk/gtk.h>

#include "platform/design_types.h"
#include "platform/gtk/guards.h"

namespace gtk {

// How many times its designed size the hand is drawn, in whole steps, so that it grows with the
// theme's pointers on a high-resolution screen: 1 for pointers of the usual 24 pixels.
int handScale(int themeCursorSize);

// The pointer for `cursor`, or null where the display has none.
GObjectPtr<GdkCursor> makeCursor(GdkDisplay* display, platform::Cursor cursor,
                                 const platform::FormDesign& design);

}  // namespace gtk
