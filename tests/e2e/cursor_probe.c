/* Prints the cursor image the X server shows now: "WIDTH HEIGHT XHOT YHOT NAME CHECKSUM".
 * NAME is the theme name the cursor was loaded by ("-" for one made from an image); CHECKSUM
 * covers its pixels, so two cursors that look alike compare equal whatever their names. */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>

static unsigned long checksum(const XFixesCursorImage* image) {
  unsigned long sum = 5381;
  for (int i = 0; i < image->width * image->height; ++i)
    sum = (sum * 33u + (unsigned long)(image->pixels[i] & 0xFFFFFFFFu)) & 0xFFFFFFFFu;
  return sum;
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fputs("cursor_probe: cannot open the display\n", stderr);
    return 2;
  }
  int event, error;
  if (!XFixesQueryExtension(display, &event, &error)) {
    fputs("cursor_probe: no XFIXES\n", stderr);
    return 2;
  }
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) {
    fputs("cursor_probe: no cursor image\n", stderr);
    return 2;
  }
  printf("%d %d %d %d %s %08lx\n", image->width, image->height, image->xhot, image->yhot,
         image->name && *image->name ? image->name : "-", checksum(image));
  XFree(image);
  XCloseDisplay(display);
  return 0;
}
