#include "platform/gtk/pixbuf.h"

#include <algorithm>

namespace gtk {

GObjectPtr<GdkPixbuf> decodePixbuf(std::span<const unsigned char> bytes, const char* type,
                                   int drawnWidth, int drawnHeight) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, nullptr));
  if (!loader) return nullptr;
  // The JPEG loader scales while it decodes, so a large picture costs neither its size in
  // memory nor the time to decode it whole; a smaller one keeps its own pixels.
  struct Drawn {
    int width, height;
  } drawn{drawnWidth, drawnHeight};
  if (drawn.width > 0 && drawn.height > 0)
    g_signal_connect(loader.get(), "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* self, gint width, gint height, gpointer data) {
                       const auto& fit = *static_cast<const Drawn*>(data);
                       if (width >= 2 * fit.width || height >= 2 * fit.height)
                         gdk_pixbuf_loader_set_size(self, std::min(width, fit.width),
                                                    std::min(height, fit.height));
                     }),
                     &drawn);
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  return GObjectPtr<GdkPixbuf>(pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
}

}  // namespace gtk
