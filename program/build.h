// Creates Form1's controls from its design.
#pragma once

#include "platform/runtime.h"

namespace program {

// Entries last to first, then the picture: each control lies below those created before it.
void build(platform::Runtime& runtime);

}  // namespace program
