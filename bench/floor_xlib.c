/* The practical floor: bare Xlib + Xft + libjpeg mapping the menu's client area, the picture
 * stretched over its rectangle and the captions in Liberation Sans 24 px at the entries' corners.
 *   floor_xlib PICTURE.jpg */
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <jpeglib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "design.h"

/* Maps a bare window first, then prepares its one frame off screen and copies it in whenever the
   server asks. The picture goes from decode, as packed RGB bytes, through stretch, as one 32-bit
   pixel per point, into a pixmap on which main then draws the captions. An Expose that arrives
   during this work waits in the queue until the event loop starts, so the first copy shows picture
   and captions together. */
enum { W = DESIGN_CLIENT_W, H = DESIGN_CLIENT_H, PW = DESIGN_PICTURE_W, PH = DESIGN_PICTURE_H };

/* Returns a malloc'd buffer of *w * *h * 3 bytes that the caller frees, or NULL when the file does
   not open. A fatal decoding error does not return here: libjpeg's standard error handler ends the
   process. */
static unsigned char *decode(const char *path, int *w, int *h) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  struct jpeg_decompress_struct c;
  struct jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  /* Must stand between reading the header, which sets a default, and starting, which fixes the
     output format and size. */
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  *w = c.output_width;
  *h = c.output_height;
  unsigned char *rgb = malloc((size_t)*w * *h * 3);
  while (c.output_scanline < c.output_height) {
    /* jpeg_read_scanlines advances output_scanline, so the row's address is worked out afresh each
       time. */
    JSAMPROW row = rgb + (size_t)c.output_scanline * *w * 3;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  fclose(f);
  return rgb;
}

/* Bilinear, each axis by itself. */
static void stretch(const unsigned char *src, int sw, int sh, unsigned int *dst) {
  for (int y = 0; y < PH; ++y) {
    /* Maps pixel centre to pixel centre. With sh twice PH, row 0 gives 0.5 * 2 - 0.5 = 0.5, an
       even mix of source rows 0 and 1. With sh half of PH it gives -0.25, which is clamped to row
       0 with weight 0. */
    double fy = (y + 0.5) * sh / PH - 0.5;
    int y0 = fy < 0 ? 0 : (int)fy, y1 = y0 + 1 < sh ? y0 + 1 : y0;
    double wy = fy - y0 < 0 ? 0 : fy - y0;
    for (int x = 0; x < PW; ++x) {
      double fx = (x + 0.5) * sw / PW - 0.5;
      int x0 = fx < 0 ? 0 : (int)fx, x1 = x0 + 1 < sw ? x0 + 1 : x0;
      double wx = fx - x0 < 0 ? 0 : fx - x0;
      unsigned int p = 0;
      for (int k = 0; k < 3; ++k) {
        double a = src[(y0 * sw + x0) * 3 + k] * (1 - wx) + src[(y0 * sw + x1) * 3 + k] * wx;
        double b = src[(y1 * sw + x0) * 3 + k] * (1 - wx) + src[(y1 * sw + x1) * 3 + k] * wx;
        /* Red goes in first and ends in bits 16 to 23, blue in the lowest eight; adding 0.5 rounds
           to nearest. */
        p = p << 8 | (unsigned int)(a * (1 - wy) + b * wy + 0.5);
      }
      dst[y * PW + x] = p;
    }
  }
}

int main(int argc, char **argv) {
  Display *d = XOpenDisplay(NULL);
  if (!d || argc < 2) return 1;
  int s = DefaultScreen(d);
  Visual *visual = DefaultVisual(d, s);
  Window w = XCreateSimpleWindow(d, RootWindow(d, s), 0, 0, W, H, 0, 0, 0xC0C0C0);
  XStoreName(d, w, "bench-xlib-floor");
  /* Xlib reads format 32 property data as an array of long, whatever the size of a long. */
  long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  (unsigned char *)&pid, 1);
  XSizeHints hints = {.flags = PMinSize | PMaxSize, .min_width = W, .min_height = H,
                      .max_width = W, .max_height = H};
  XSetWMNormalHints(d, w, &hints);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &del, 1);
  XSelectInput(d, w, ExposureMask);
  XMapWindow(d, w);
  /* Sends the map request now, so that the server can act on it while the picture is decoded. */
  XFlush(d);

  int sw, sh;
  unsigned char *src = decode(argv[1], &sw, &sh);
  if (!src) return 1;
  unsigned int *pixels = malloc(sizeof(unsigned int) * PW * PH);
  stretch(src, sw, sh, pixels);
  free(src);
  XImage *im =
      XCreateImage(d, visual, DefaultDepth(d, s), ZPixmap, 0, (char *)pixels, PW, PH, 32, 0);
  /* The menu's load handler fits the picture to the client area: it covers the frame. */
  Pixmap frame = XCreatePixmap(d, w, W, H, DefaultDepth(d, s));
  GC gc = XCreateGC(d, frame, 0, NULL);
  XPutImage(d, frame, gc, im, 0, 0, DESIGN_PICTURE_X, DESIGN_PICTURE_Y, PW, PH);
  XftFont *font = XftFontOpenName(d, s, "Liberation Sans:pixelsize=24");
  XftDraw *draw = XftDrawCreate(d, frame, visual, DefaultColormap(d, s));
  XftColor black;
  XftColorAllocName(d, visual, DefaultColormap(d, s), "black", &black);
  static const char *captions[] = {DESIGN_CAPTIONS};
  static const struct { int x, y, w, h; } entries[] = {DESIGN_ENTRIES};
  /* Xft places text by its baseline, so the ascent is added to the entry's top edge. */
  for (int i = 0; i < DESIGN_ENTRY_COUNT; ++i)
    XftDrawStringUtf8(draw, &black, font, entries[i].x, entries[i].y + font->ascent,
                      (const FcChar8 *)captions[i], (int)strlen(captions[i]));

  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    /* A count of 0 marks the last of a run of Expose events, so one full copy serves them all. */
    if (e.type == Expose && e.xexpose.count == 0) {
      XCopyArea(d, frame, w, gc, 0, 0, W, H, 0, 0);
      XFlush(d);
    } else if (e.type == ClientMessage && (Atom)e.xclient.data.l[0] == del) {
      return 0;
    }
  }
}
