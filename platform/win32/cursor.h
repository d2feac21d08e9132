// The pointers the menu shows: the system's arrow and hourglass, and the hand held in the
// program's resources.
#pragma once

#include <windows.h>

#include "platform/types.h"
#include "platform/win32/guards.h"

namespace win32 {

// The hand at the resource's own size (the design's 32 x 32) with its hotspot; null where it
// cannot be loaded.
CursorPtr loadHand(HINSTANCE instance);

// The cursor for `cursor`: `hand` for the hand, the system's own for the rest and where there
// is no hand. The system's are shared and never destroyed.
HCURSOR cursorFor(platform::Cursor cursor, HCURSOR hand);

}  // namespace win32
