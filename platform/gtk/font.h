// The captions' font, as Pango describes it.
#pragma once

#include "platform/design_types.h"
#include "platform/gtk/guards.h"

namespace gtk {

// Pango takes the first family of the list that fontconfig really has, where a lone family
// would silently become whatever fontconfig substitutes.
FontDescriptionPtr captionFont(const platform::FontDesign& font);

// The rest of the font's design, as attributes of the whole text; null where there are none.
AttrListPtr captionAttributes(const platform::FontDesign& font);

}  // namespace gtk
