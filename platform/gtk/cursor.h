// The pointers the menu shows: the theme's arrow and hourglass, and the hand held in the program.
#pragma once

#include <gtk/gtk.h>

#include "platform/design_types.h"
#include "platform/gtk/guards.h"

namespace gtk {

// How many device pixels each pixel of the designed hand takes, in whole steps: as many as the
// theme's pointers (of `themeCursorSize` device pixels) ask for, 1 for the usual 24, and at least
// the device scale, as for everything else the window draws.
int handScale(int themeCursorSize, int deviceScale);

// The pointer for `cursor` on a window of `deviceScale` (0: the first monitor's), or null where
// the display has none.
GObjectPtr<GdkCursor> makeCursor(GdkDisplay* display, platform::Cursor cursor,
                                 const platform::FormDesign& design, int deviceScale = 0);

}  // namespace gtk
