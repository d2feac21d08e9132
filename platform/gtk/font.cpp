/*
 * Splits a designed font into a Pango description, which picks the face, and attributes for
 * underline and strikeout, which a description cannot hold.
 */
#include "platform/gtk/font.h"

#include <string>

namespace gtk {

FontDescriptionPtr captionFont(const platform::FontDesign& font) {
  FontDescriptionPtr description(pango_font_description_new());
  pango_font_description_set_family(description.get(), std::string(font.families).c_str());
  // Pango sizes are in 1/1024 point: 8.25 points become 8448, and the cast drops any smaller
  // fraction.
  pango_font_description_set_size(description.get(), static_cast<gint>(font.points * PANGO_SCALE));
  pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(font.weight));
  pango_font_description_set_style(description.get(),
                                   font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return description;
}

AttrListPtr captionAttributes(const platform::FontDesign& font) {
  if (!font.underline && !font.strikeout) return nullptr;
  AttrListPtr list(pango_attr_list_new());
  // The list takes ownership of each inserted attribute, whose range is the whole text by default.
  if (font.underline)
    pango_attr_list_insert(list.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.strikeout) pango_attr_list_insert(list.get(), pango_attr_strikethrough_new(TRUE));
  return list;
}

}  // namespace gtk
