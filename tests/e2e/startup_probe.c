/* Prints every startup-notification message broadcast on the display's root window, one line
 * each, as it completes: "SECONDS MESSAGE", SECONDS on the monotonic clock. The messages come in
 * 20-byte pieces of _NET_STARTUP_INFO_BEGIN and _NET_STARTUP_INFO events, ended by a NUL. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#define SENDERS 16
#define LENGTH 4096

struct Partial {
  Window from;
  size_t length;
  char text[LENGTH];
};

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fputs("startup_probe: cannot open the display\n", stderr);
    return 2;
  }
  const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
  /* The messages are sent to the root with this mask. */
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  XSync(display, False);
  puts("ready");
  fflush(stdout);
  static struct Partial partial[SENDERS];
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.format != 8 ||
        (event.xclient.message_type != begin && event.xclient.message_type != more))
      continue;
    struct Partial* p = NULL;
    for (int i = 0; i < SENDERS && !p; ++i)
      if (partial[i].from == event.xclient.window) p = &partial[i];
    for (int i = 0; i < SENDERS && !p; ++i)
      if (partial[i].from == 0) p = &partial[i];
    if (!p) continue;
    if (event.xclient.message_type == begin) p->length = 0;
    p->from = event.xclient.window;
    for (int i = 0; i < 20; ++i) {
      const char c = event.xclient.data.b[i];
      if (c == '\0') {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        printf("%.3f %.*s\n", now.tv_sec + now.tv_nsec / 1e9, (int)p->length, p->text);
        fflush(stdout);
        memset(p, 0, sizeof *p);
        break;
      }
      if (p->length < LENGTH) p->text[p->length++] = c;
    }
  }
}
