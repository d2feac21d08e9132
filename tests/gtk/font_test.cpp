// The captions' face as fontconfig really resolves it, and each caption's width in it.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>

#include "platform/gtk/font.h"
#include "platform/runtime.h"
#include "platform/utf.h"
#include "program/build.h"
#include "program/form1_design.h"

namespace {

using gtk::GObjectPtr;

// Each parameter is a screen resolution in dpi, and every test of the fixture runs once per value.
// SetUp builds a font map, a Pango context at that resolution and the caption font from the
// design; the tests then load the font or lay out captions with them. The attribute test at the
// end needs none of this and stands alone.
class AtResolution : public testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    fontMap_.reset(pango_cairo_font_map_new());
    context_.reset(pango_font_map_create_context(fontMap_.get()));
    // Must come before any font is loaded or text measured: without it Pango would size points at
    // its default resolution, and the 120 dpi run would measure 96 dpi text.
    pango_cairo_context_set_resolution(context_.get(), GetParam());  // as the screen's is applied
    font_ = gtk::captionFont(program::kForm1.labelFont);
  }
  GObjectPtr<PangoFontMap> fontMap_;
  GObjectPtr<PangoContext> context_;
  gtk::FontDescriptionPtr font_;
};

TEST_P(AtResolution, TheFaceIsARealSansAtEighteenPoints) {
  GObjectPtr<PangoFont> font(pango_font_map_load_font(fontMap_.get(), context_.get(), font_.get()));
  ASSERT_TRUE(font);
  const gtk::FontDescriptionPtr chosen(pango_font_describe_with_absolute_size(font.get()));
  // Fontconfig substitutes another face when the wanted one is absent, so a loaded font proves
  // little until its family is checked.
  const std::string family = pango_font_description_get_family(chosen.get());
  EXPECT_TRUE(family == "Liberation Sans" || family == "MS Sans Serif") << family;
  EXPECT_NEAR(pango_font_description_get_size(chosen.get()) / double(PANGO_SCALE),
              18 * GetParam() / 72, 0.01);  // 24 px at 96 dpi, 30 at 120
}

TEST_P(AtResolution, EveryCaptionFitsItsEntryOnOneLine) {
  // The runtime gets the same dpi as the Pango context, so entry rectangles and text widths
  // compare in the same pixels.
  platform::Runtime runtime(program::kForm1, GetParam());
  program::build(runtime);
  for (const auto& caption : runtime.canvas().captions()) {
    GObjectPtr<PangoLayout> layout(pango_layout_new(context_.get()));
    pango_layout_set_font_description(layout.get(), font_.get());
    const std::string text = platform::utf::toUtf8(caption.text);
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    // No width is set on the layout, so it never wraps; a second line could only come from a break
    // in the text itself.
    EXPECT_EQ(pango_layout_get_line_count(layout.get()), 1) << text;
    EXPECT_LT(width, caption.rect.width) << text << " at " << GetParam() << " dpi";
  }
}

// Test names may not contain a dot, so 96.0 becomes "96"; two values with the same whole part
// would clash.
INSTANTIATE_TEST_SUITE_P(Dpi, AtResolution, testing::Values(96.0, 120.0),
                         [](const auto& p) { return std::to_string(int(p.param)); });

TEST(CaptionFont, UnderlineAndStrikeOutBecomeAttributesOfTheWholeText) {
  EXPECT_FALSE(gtk::captionAttributes(program::kForm1.labelFont)) << "the design has neither";
  platform::FontDesign font = program::kForm1.labelFont;
  font.underline = font.strikeout = true;
  const auto list = gtk::captionAttributes(font);
  ASSERT_TRUE(list);
  // The iterator starts on the list's first range, so both attributes must already apply at the
  // start of the text.
  PangoAttrIterator* it = pango_attr_list_get_iterator(list.get());
  EXPECT_TRUE(pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE));
  EXPECT_TRUE(pango_attr_iterator_get(it, PANGO_ATTR_STRIKETHROUGH));
  pango_attr_iterator_destroy(it);
}

}  // namespace
