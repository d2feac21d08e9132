// The hand as the X server shows it, on a private Xvfb display, at several device scales
// (GDK_SCALE) and screen resolutions (Xft.dpi): the designed image enlarged in whole steps by
// nearest neighbour, so that no pixel is partly transparent, with its hotspot on the designed one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "platform/gtk/cursor.h"
#include "platform/gtk/pixbuf.h"
#include "platform/gtk/window.h"
#include "program/form1_design.h"
#include "tests/processes.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

namespace {

// Xvfb on a display of its own for the whole test program, and a connection that keeps its
// resources (the server resets when its last client leaves).
class Display : public testing::Environment {
 public:
  void SetUp() override {
    xvfb_.emplace();
    ASSERT_TRUE(xvfb_->started()) << "Xvfb did not start";
    connection = XOpenDisplay(nullptr);
    ASSERT_TRUE(connection);
  }
  void TearDown() override {
    if (connection) XCloseDisplay(connection);
    xvfb_.reset();
  }

  static inline ::Display* connection = nullptr;

 private:
  std::optional<test_processes::Xvfb> xvfb_;
};

const auto* const kDisplay = testing::AddGlobalTestEnvironment(new Display);

// The server's resources, as xrdb sets them: what a new client reads Xft.dpi from.
void setResources(const std::string& resources) {
  ::Display* x = Display::connection;
  XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(x, False);
}

struct Shown {
  int width = 0, height = 0, hotX = 0, hotY = 0;
  std::vector<std::uint32_t> pixels;  // ARGB, premultiplied
};

// The cursor the server shows over a window of GDK's that has the hand: its size, hotspot and
// pixels as text.
std::string handOnTheServer() {
  std::ostringstream out;
  if (!gdk_init_check(nullptr, nullptr)) return "";
  GdkDisplay* display = gdk_display_get_default();
  const auto cursor = gtk::makeCursor(display, platform::Cursor::Hand, program::kForm1);
  if (!cursor) return "";
  GdkWindowAttr attributes{};
  attributes.width = attributes.height = 200;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.window_type = GDK_WINDOW_TEMP;  // override-redirect: shown where it is put
  GdkWindow* window = gdk_window_new(gdk_get_default_root_window(), &attributes, 0);
  gdk_window_set_cursor(window, cursor.get());
  gdk_window_show(window);
  ::Display* x = gdk_x11_display_get_xdisplay(display);
  XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 50, 50);
  // GDK maps the window and gives the pointer its cursor from its loop, as the events come.
  for (int round = 0; round < 10; ++round) {
    XSync(x, False);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    usleep(10000);
  }
  if (XFixesCursorImage* image = XFixesGetCursorImage(x)) {
    out << image->width << ' ' << image->height << ' ' << image->xhot << ' ' << image->yhot;
    for (int i = 0; i < image->width * image->height; ++i)
      out << ' ' << (image->pixels[i] & 0xFFFFFFFFu);
    XFree(image);
  }
  gdk_window_destroy(window);
  return out.str();
}

// The hand as shown with GDK_SCALE set to `gdkScale`, in a child process: GDK reads GDK_SCALE
// once, as it opens its display.
Shown handAsShown(const char* gdkScale) {
  const std::string answer = test_processes::answerOfChild([&] {
    setenv("GDK_SCALE", gdkScale, 1);
    return handOnTheServer();
  });
  Shown shown;
  std::istringstream in(answer);
  in >> shown.width >> shown.height >> shown.hotX >> shown.hotY;
  for (std::uint32_t pixel; in >> pixel;) shown.pixels.push_back(pixel);
  return shown;
}

// The designed image's pixel under (x, y) of one `scale` times its size, as premultiplied ARGB.
std::uint32_t designedPixel(GdkPixbuf* hand, int scale, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(hand) +
                    static_cast<std::ptrdiff_t>(y / scale) * gdk_pixbuf_get_rowstride(hand) +
                    static_cast<std::ptrdiff_t>(x / scale) * gdk_pixbuf_get_n_channels(hand);
  const std::uint32_t alpha = gdk_pixbuf_get_has_alpha(hand) ? p[3] : 255;
  const auto channel = [&](int i) { return (p[i] * alpha + 127) / 255; };
  return alpha << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
}

TEST(Cursor, TheHandIsEnlargedInWholeStepsWithNoPartlyTransparentPixel) {
  struct Row {
    const char* gdkScale;
    const char* resources;
    int scale;  // the designed size times this, in device pixels
  };
  // With no Xft.dpi, Xcursor's pointers are 16 pixels here; 42 at 192 dpi.
  const Row rows[] = {
      {"1", "", 1},
      {"2", "", 2},
      {"3", "", 3},
      {"1", "Xft.dpi:\t192\n", 2},
      {"2", "Xft.dpi:\t192\n", 2},  // the theme's pointers ask no more than the device scale
  };
  const auto hand = gtk::decodePixbuf(assets::handCursor(), "ico");
  ASSERT_TRUE(hand);
  const auto& design = program::kForm1.handCursor;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("GDK_SCALE=") + row.gdkScale + " " + row.resources);
    setResources(row.resources);
    const Shown shown = handAsShown(row.gdkScale);
    ASSERT_EQ(shown.width, design.width * row.scale);
    ASSERT_EQ(shown.height, design.height * row.scale);
    EXPECT_EQ(shown.hotX, design.hotX * row.scale);
    EXPECT_EQ(shown.hotY, design.hotY * row.scale);
    ASSERT_EQ(shown.pixels.size(), static_cast<std::size_t>(shown.width * shown.height));
    int partlyTransparent = 0, unlikeTheDesign = 0;
    auto pixels = shown.pixels.begin();
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) {
        const std::uint32_t pixel = *pixels++;
        const std::uint32_t alpha = pixel >> 24;
        partlyTransparent += alpha != 0 && alpha != 255;
        unlikeTheDesign += pixel != designedPixel(hand.get(), row.scale, x, y);
      }
    EXPECT_EQ(partlyTransparent, 0);
    EXPECT_EQ(unlikeTheDesign, 0);
  }
}

}  // namespace
