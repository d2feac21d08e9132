// What the first frame needs from slow services, made on threads of their own while the main
// thread starts the toolkit and builds the window. Fontconfig, Pango's font maps, gdk-pixbuf's
// loaders and cairo's image surfaces may be used from any thread; each result is handed to the
// main thread when the thread has ended.
#pragma once

#include <span>

#include "platform/design_types.h"
#include "platform/gtk/guards.h"
#include "platform/posix/thread.h"

namespace gtk {

// The captions' font: fontconfig's configuration and caches read, the face found and opened, the
// captions shaped once, in a font map of its own.
class FontAhead {
 public:
  explicit FontAhead(const platform::FormDesign& design);
  FontAhead(const FontAhead&) = delete;
  FontAhead& operator=(const FontAhead&) = delete;
  ~FontAhead();

  // Waits for the thread and makes its font map this thread's default, so that the toolkit's
  // contexts made from now on find the font there. Before the window's first text; once.
  void install();

 private:
  void load();

  const platform::FormDesign& design_;
  GObjectPtr<PangoFontMap> map_;  // written by the thread until it is joined
  posix::Thread thread_;          // last: joined before the rest goes
};

// Decodes the embedded picture and scales it to width x height device pixels, each axis by
// itself. Null when it cannot.
CairoSurfacePtr scaledPicture(std::span<const unsigned char> jpeg, int width, int height);

// scaledPicture on a thread of its own.
class PictureAhead {
 public:
  PictureAhead(std::span<const unsigned char> jpeg, int width, int height);
  PictureAhead(const PictureAhead&) = delete;
  PictureAhead& operator=(const PictureAhead&) = delete;
  ~PictureAhead();

  // Waits for the thread: the picture, or null.
  CairoSurfacePtr take();

 private:
  void decode() { picture_ = scaledPicture(jpeg_, width_, height_); }

  std::span<const unsigned char> jpeg_;
  int width_, height_;
  CairoSurfacePtr picture_;  // written by the thread until it is joined
  posix::Thread thread_;     // last: joined before the rest goes
};

}  // namespace gtk
