// The assets held in the program agree with the design that describes them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "assets/embedded.h"
#include "platform/gtk/cursor.h"
#include "platform/gtk/pixbuf.h"
#include "program/form1_design.h"

namespace {

using gtk::GObjectPtr;

// Decodes the embedded cursor, picture and icon through the same gtk::decodePixbuf the window code
// relies on and compares the results with fixed sizes and the form's design. A large JPEG made in
// memory covers decoding at a reduced size, and a table covers the whole-number enlargement of the
// hand. The tests share no state and need no display.
int option(GdkPixbuf* pixbuf, const char* key) {
  const char* value = gdk_pixbuf_get_option(pixbuf, key);
  // Options are strings; a missing one becomes -1, so an absent hotspot cannot pass for a hotspot
  // at 0.
  return value ? std::atoi(value) : -1;
}

TEST(Assets, TheHandCursorHasTheDesignedSizeAndHotspot) {
  const auto hand = gtk::decodePixbuf(assets::handCursor(), "ico");
  ASSERT_TRUE(hand);
  const auto& design = program::kForm1.handCursor;
  EXPECT_EQ(gdk_pixbuf_get_width(hand.get()), design.width);
  EXPECT_EQ(gdk_pixbuf_get_height(hand.get()), design.height);
  EXPECT_EQ(option(hand.get(), "x_hot"), design.hotX);
  EXPECT_EQ(option(hand.get(), "y_hot"), design.hotY);
}

TEST(Assets, ThePictureAndIconDecodeAtTheirSizes) {
  const auto picture = gtk::decodePixbuf(assets::picture(), "jpeg");
  ASSERT_TRUE(picture);
  EXPECT_EQ(gdk_pixbuf_get_width(picture.get()), 605);
  EXPECT_EQ(gdk_pixbuf_get_height(picture.get()), 480);
  const auto icon = gtk::decodePixbuf(assets::programIcon(), "ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), 32);
}

TEST(Assets, ALargePictureIsDecodedAtTheSizeItIsDrawn) {
  const GObjectPtr<GdkPixbuf> large(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4000, 3000));
  ASSERT_TRUE(large);
  // The fill is RGBA, so red is 0x33 and blue 0xcc; the pixbuf has no alpha channel to take the
  // last byte.
  gdk_pixbuf_fill(large.get(), 0x3366ccff);
  gchar* saved = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(large.get(), &saved, &size, "jpeg", nullptr, nullptr));
  // The buffer is GLib's to free, and the span below only borrows it, so the owner must outlive
  // the decoding.
  const std::unique_ptr<gchar, decltype(&g_free)> owned(saved, g_free);
  // 4000 / 441 is about 9 and 3000 / 353 about 8.5, far enough above the drawn size to be reduced.
  const auto drawn = gtk::decodePixbuf(
      std::span(reinterpret_cast<const unsigned char*>(saved), size), "jpeg", 441, 353);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(gdk_pixbuf_get_width(drawn.get()), 441);
  EXPECT_EQ(gdk_pixbuf_get_height(drawn.get()), 353);
  // Rows may be padded, so row 100 is reached by the rowstride, not by width times channels.
  const guchar* pixel = gdk_pixbuf_get_pixels(drawn.get()) +
                        std::ptrdiff_t{100} * gdk_pixbuf_get_rowstride(drawn.get());
  // JPEG is lossy, hence a tolerance instead of equality.
  EXPECT_NEAR(pixel[0], 0x33, 8);
  EXPECT_NEAR(pixel[2], 0xcc, 8);
  // Under twice the size drawn, the picture keeps its own pixels.
  const auto picture = gtk::decodePixbuf(assets::picture(), "jpeg", 441, 353);
  ASSERT_TRUE(picture);
  // 605 / 441 is about 1.4, so the requested size is not applied.
  EXPECT_EQ(gdk_pixbuf_get_width(picture.get()), 605);
  EXPECT_EQ(gdk_pixbuf_get_height(picture.get()), 480);
}

TEST(Assets, TheHandGrowsInWholeStepsWithTheThemesPointersAndTheDeviceScale) {
  struct Row {
    int themeSize, deviceScale, scale;
  };
  // Xcursor's default is 16 points at the screen's dpi: 21 at 96, 26 at 120, 42 at 192, in device
  // pixels whatever GDK_SCALE says.
  for (const Row& r : {Row{0, 1, 1}, Row{16, 1, 1}, Row{21, 1, 1}, Row{26, 1, 1}, Row{32, 1, 1},
                       Row{42, 1, 2}, Row{48, 1, 2}, Row{64, 1, 3}, Row{96, 1, 4}, Row{21, 2, 2},
                       Row{42, 2, 2}, Row{64, 2, 3}, Row{21, 3, 3}, Row{21, 0, 1}})
    EXPECT_EQ(gtk::handScale(r.themeSize, r.deviceScale), r.scale)
        << r.themeSize << " at device scale " << r.deviceScale;
}

}  // namespace
