// The captions' font, as Pango describes it.
#pragma once

#include "platform/design.h"
#include "platform/gtk/guards.h"

namespace gtk {

// Pango takes the first family of the list that fontconfig really has, where a lone family
// would silently become whatever fontconfig substitutes.
FontDescriptionPtr captionFont(const platform::FontDesign& font);

}  // namespace gtk
