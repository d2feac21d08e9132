// The captions' font, as GDI makes it.
#pragma once

#include <windows.h>

#include "platform/design_types.h"
#include "platform/win32/guards.h"

namespace win32 {

// The first family of the list that the system has, where GDI given a lone face name that it
// lacks would silently substitute another; the first family when it has none of them. Sized
// from the design's points at the screen's `dpi` (24 pixels for 18 points at 96).
FontPtr captionFont(const platform::FontDesign& font, double dpi);

}  // namespace win32
