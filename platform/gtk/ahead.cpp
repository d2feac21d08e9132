#include "platform/gtk/ahead.h"

#include <pango/pangocairo.h>
#include <pixman.h>

#include <cstdint>
#include <string>

#include "platform/gtk/font.h"
#include "platform/gtk/pixbuf.h"
#include "platform/utf.h"

namespace gtk {

namespace {

// The pixbuf's pixels in cairo's own format, so that cairo (pixman) can scale them: quicker
// than gdk-pixbuf's scaler, and with no second copy as a cairo source of a pixbuf would make.
CairoSurfacePtr surfaceOf(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (channels < 3 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return nullptr;
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface.get());
  unsigned char* to = cairo_image_surface_get_data(surface.get());
  const int toStride = cairo_image_surface_get_stride(surface.get());
  const guchar* from = gdk_pixbuf_read_pixels(pixbuf);
  const int fromStride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(to + std::ptrdiff_t{y} * toStride);
    const guchar* p = from + std::ptrdiff_t{y} * fromStride;
    for (int x = 0; x < width; ++x, p += channels)
      row[x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Scales the pixbuf's own RGB bytes, read in place, into the surface: no copy of the picture at
// its own size in cairo's format, which the decode's peak memory would otherwise hold as well.
bool scaleInPlace(GdkPixbuf* pixbuf, cairo_surface_t* surface) {
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  if (gdk_pixbuf_get_n_channels(pixbuf) != 3 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      rowstride % 4 != 0)
    return false;
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  // In memory R, G, B: pixman's b8g8r8 on a little-endian machine, r8g8b8 on a big-endian one.
  const pixman_format_code_t format =
      G_BYTE_ORDER == G_LITTLE_ENDIAN ? PIXMAN_b8g8r8 : PIXMAN_r8g8b8;
  pixman_image_t* from = pixman_image_create_bits(
      format, width, height,
      reinterpret_cast<uint32_t*>(const_cast<guchar*>(gdk_pixbuf_read_pixels(pixbuf))), rowstride);
  cairo_surface_flush(surface);
  const int toWidth = cairo_image_surface_get_width(surface);
  const int toHeight = cairo_image_surface_get_height(surface);
  pixman_image_t* to =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, toWidth, toHeight,
                               reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)),
                               cairo_image_surface_get_stride(surface));
  const bool made = from && to;
  if (made) {
    // Each axis scaled by itself: nothing cropped, no bars; the edges padded, not dark.
    pixman_transform_t scale;
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(width) / toWidth),
                                pixman_double_to_fixed(double(height) / toHeight));
    pixman_image_set_transform(from, &scale);
    pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, toWidth, toHeight);
  }
  if (to) pixman_image_unref(to);
  if (from) pixman_image_unref(from);
  cairo_surface_mark_dirty(surface);
  return made;
}

}  // namespace

FontAhead::FontAhead(const platform::FormDesign& design) : design_(design) {
  thread_.start<&FontAhead::load>("font ahead", this);
}

void FontAhead::load() {
  GObjectPtr<PangoFontMap> map(pango_cairo_font_map_new());
  const GObjectPtr<PangoContext> context(pango_font_map_create_context(map.get()));
  const GObjectPtr<PangoLayout> layout(pango_layout_new(context.get()));
  const FontDescriptionPtr font = captionFont(design_.labelFont);
  pango_layout_set_font_description(layout.get(), font.get());
  std::string text;
  for (const auto& label : design_.labels) text += platform::utf::toUtf8(label.caption) + ' ';
  pango_layout_set_text(layout.get(), text.c_str(), -1);
  pango_layout_get_pixel_extents(layout.get(), nullptr, nullptr);  // shapes it
  map_ = std::move(map);
}

FontAhead::~FontAhead() = default;

void FontAhead::install() {
  if (!thread_.joinable()) return;
  thread_.join();
  if (map_) pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map_.get()));
}

CairoSurfacePtr scaledPicture(std::span<const unsigned char> jpeg, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  const GObjectPtr<GdkPixbuf> pixbuf = decodePixbuf(jpeg, "jpeg", width, height);
  if (!pixbuf) return nullptr;
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  if (scaleInPlace(pixbuf.get(), surface.get())) return surface;
  const CairoSurfacePtr original = surfaceOf(pixbuf.get());
  if (!original) return nullptr;
  const CairoPtr cr(cairo_create(surface.get()));
  // Each axis scaled by itself: nothing cropped, no bars.
  cairo_scale(cr.get(), double(width) / cairo_image_surface_get_width(original.get()),
              double(height) / cairo_image_surface_get_height(original.get()));
  cairo_set_source_surface(cr.get(), original.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);  // no dark edges
  cairo_paint(cr.get());
  return surface;
}

PictureAhead::PictureAhead(std::span<const unsigned char> jpeg, int width, int height)
    : jpeg_(jpeg), width_(width), height_(height) {
  thread_.start<&PictureAhead::decode>("picture ahead", this);
}

PictureAhead::~PictureAhead() = default;

CairoSurfacePtr PictureAhead::take() {
  if (thread_.joinable()) thread_.join();
  return std::move(picture_);
}

}  // namespace gtk
