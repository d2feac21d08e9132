/* Starts a program and reports, from outside, when its window first shows a full frame.
 *
 *   probe [-t TITLE] [-c menu|picture|settled] [-T TIMEOUT_MS] [-l LOG]
 *         [-w OUTPUT -p PICTURE.ppm] -- PROGRAM ARGS...
 *
 * The clock starts just before fork/exec. The window is found by its title among new
 * top-level windows; after it maps, every damage report (and a 5 ms poll as a fallback)
 * reads its pixels back and tests them. With -w OUTPUT, the window of a compositor nested on
 * this display (its output), the program runs as that compositor's client, with no DISPLAY,
 * and the frame is looked for anywhere on the output (menu and picture only): where the
 * picture's left part matches PICTURE (the picture at the client's size, as PPM) and then
 * the tests below hold; map_ms is then the output's first change. The tests:
 *   menu     picture pixels and dark caption pixels in every entry rectangle
 *   picture  picture pixels only
 *   settled  the first image that matches the one the window settles on
 * The program's output goes to /dev/null, or to LOG with -l LOG; -s FILE saves the frame (PPM).
 * Prints "first_frame_ms=.. map_ms=.. pid=.. window=0x.. x=.. y=.. w=.. h=.. t0=.." (t0 on
 * CLOCK_MONOTONIC, in ms; x and y on the screen, with -w on the output) and exits, leaving the
 * program running. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "design.h"

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

static const char *title = DESIGN_TITLE;
static const char *check = "menu";

static int title_matches(Display *d, Window w) {
  int ok = 0;
  char *name = NULL;
  if (XFetchName(d, w, &name) && name) {
    ok = strstr(name, title) != NULL;
    XFree(name);
  }
  if (ok) return 1;
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False), type;
  int format;
  unsigned long n, after;
  unsigned char *data = NULL;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False, utf8,
                         &type, &format, &n, &after, &data) == Success && data) {
    ok = strstr((char *)data, title) != NULL;
    XFree(data);
  }
  return ok;
}

static void rgb(XImage *im, int x, int y, int *r, int *g, int *b) {
  unsigned long p = im->bits_per_pixel == 32
                        ? *(uint32_t *)(im->data + (long)y * im->bytes_per_line + 4L * x)
                        : XGetPixel(im, x, y);
  *r = (p >> 16) & 0xFF;
  *g = (p >> 8) & 0xFF;
  *b = p & 0xFF;
}

/* Points of the stretched artwork, in thousandths of the picture's rectangle, checked against
 * its colours with a tolerance. */
static int picture_shown(XImage *im, int ox, int oy) {
  static const struct { int x, y, r, g, b; } pts[] = {
      {976, 23, 252, 253, 255},  /* gradient, top right */
      {976, 978, 178, 197, 221}, /* gradient, bottom right */
      {69, 312, 37, 78, 157},    /* box front face */
      {318, 425, 11, 28, 69},    /* box side */
  };
  for (size_t i = 0; i < sizeof pts / sizeof pts[0]; ++i) {
    int x = ox + DESIGN_PICTURE_X + DESIGN_PICTURE_W * pts[i].x / 1000;
    int y = oy + DESIGN_PICTURE_Y + DESIGN_PICTURE_H * pts[i].y / 1000;
    if (x >= im->width || y >= im->height) return 0;
    int r, g, b;
    rgb(im, x, y, &r, &g, &b);
    if (abs(r - pts[i].r) > 40 || abs(g - pts[i].g) > 40 || abs(b - pts[i].b) > 40) return 0;
  }
  return 1;
}

static int captions_shown(XImage *im, int ox, int oy) {
  static const struct { int x, y, w, h; } entries[] = {DESIGN_ENTRIES};
  for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i) {
    const int right = ox + entries[i].x + entries[i].w, bottom = oy + entries[i].y + entries[i].h;
    int dark = 0;
    for (int y = oy + entries[i].y; y < bottom && y < im->height; ++y)
      for (int x = ox + entries[i].x; x < right && x < im->width; ++x) {
        int r, g, b;
        rgb(im, x, y, &r, &g, &b);
        if (r + g + b < 200) ++dark;
      }
    if (dark < 30) return 0;
  }
  return 1;
}

/* The picture at the client's size, from a binary PPM. */
static struct {
  int w, h;
  unsigned char *rgb;
} expected;

static int load_ppm(const char *path) {
  FILE *f = fopen(path, "rb");
  int max = 0;
  if (!f) return 0;
  int ok = fscanf(f, "P6 %d %d %d", &expected.w, &expected.h, &max) == 3 && max == 255 &&
           fgetc(f) != EOF && expected.w > 0 && expected.h > 0;
  if (ok) {
    size_t n = (size_t)expected.w * expected.h * 3;
    expected.rgb = malloc(n);
    ok = expected.rgb && fread(expected.rgb, 1, n, f) == n;
  }
  fclose(f);
  return ok;
}

/* How far the picture's left part, where no caption stands, lies from PICTURE at (ox, oy):
 * the mean difference per channel over a grid of points. */
static double picture_error(XImage *im, int ox, int oy) {
  long error = 0, points = 0;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 10; ++j, ++points) {
      int px = expected.w * (20 + 60 * i) / 1000, py = expected.h * (20 + 105 * j) / 1000;
      const unsigned char *e = expected.rgb + ((long)py * expected.w + px) * 3;
      int r, g, b;
      rgb(im, ox + DESIGN_PICTURE_X + px, oy + DESIGN_PICTURE_Y + py, &r, &g, &b);
      error += abs(r - e[0]) + abs(g - e[1]) + abs(b - e[2]);
    }
  return (double)error / (3 * points);
}

/* The frame on a compositor's output: the first place where the picture and, for the menu,
 * the captions show. */
static int frame_on_output(XImage *im, int *ox, int *oy) {
  for (int y = 0; y + DESIGN_CLIENT_H <= im->height; ++y)
    for (int x = 0; x + DESIGN_CLIENT_W <= im->width; ++x) {
      if (!picture_shown(im, x, y) || picture_error(im, x, y) > 12) continue;
      /* The first place that matches may be a pixel or two off the picture's own. */
      double best = 1e9;
      for (int v = y; v < y + 4 && v + DESIGN_CLIENT_H <= im->height; ++v)
        for (int u = x; u < x + 4 && u + DESIGN_CLIENT_W <= im->width; ++u) {
          double e = picture_error(im, u, v);
          if (e < best) best = e, *ox = u, *oy = v;
        }
      return strcmp(check, "menu") || captions_shown(im, *ox, *oy);
    }
  return 0;
}

static XImage *grab(Display *d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return NULL;
  return XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
}

struct snap {
  double t;
  XImage *im;
};

static void save(XImage *im, const char *path) {
  FILE *f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", im->width, im->height);
  for (int y = 0; y < im->height; ++y)
    for (int x = 0; x < im->width; ++x) {
      int r, g, b;
      rgb(im, x, y, &r, &g, &b);
      fputc(r, f), fputc(g, f), fputc(b, f);
    }
  fclose(f);
}

static int same_image(XImage *a, XImage *b) {
  if (a->width != b->width || a->height != b->height) return 0;
  long differing = 0;
  for (int y = 0; y < a->height; ++y)
    for (int x = 0; x < a->width; ++x) {
      unsigned long p = XGetPixel(a, x, y), q = XGetPixel(b, x, y);
      for (int s = 0; s < 24; s += 8)
        if (abs((int)((p >> s) & 0xFF) - (int)((q >> s) & 0xFF)) > 24) {
          ++differing;
          break;
        }
    }
  /* Focus rings and the like may still fade in: a few pixels do not count. */
  return differing * 500 <= (long)a->width * a->height;
}

int main(int argc, char **argv) {
  int timeout_ms = 30000, opt;
  const char *log = NULL, *shot = NULL;
  Window output = 0;
  const char *picture = NULL;
  while ((opt = getopt(argc, argv, "t:c:T:l:s:w:p:")) != -1) {
    if (opt == 't') title = optarg;
    else if (opt == 'c') check = optarg;
    else if (opt == 'T') timeout_ms = atoi(optarg);
    else if (opt == 'l') log = optarg;
    else if (opt == 's') shot = optarg;
    else if (opt == 'w') output = strtoul(optarg, NULL, 0);
    else if (opt == 'p') picture = optarg;
    else return 2;
  }
  if (output && (!strcmp(check, "settled") || !picture)) {
    fputs("probe: -w takes -p PICTURE and -c menu or picture\n", stderr);
    return 2;
  }
  if (output && (!load_ppm(picture) || expected.w != DESIGN_PICTURE_W ||
                 expected.h != DESIGN_PICTURE_H)) {
    fprintf(stderr, "probe: %s is no PPM of %d x %d\n", picture, DESIGN_PICTURE_W,
            DESIGN_PICTURE_H);
    return 2;
  }
  if (optind >= argc) {
    fputs("usage: probe [-t TITLE] [-c menu|picture|settled] [-T MS] -- PROGRAM ARGS...\n",
          stderr);
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fputs("probe: no display\n", stderr);
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  int dmg_event, dmg_error;
  if (!XDamageQueryExtension(d, &dmg_event, &dmg_error)) {
    fputs("probe: no DAMAGE extension\n", stderr);
    return 2;
  }
  Window root = DefaultRootWindow(d);
  Window win = 0;
  Damage damage = 0;
  int mapped = 0, ox = 0, oy = 0;
  if (output) {
    /* The last run's frame may still be on the output: wait until it is gone. */
    int shown = 1;
    for (int tries = 0; shown && tries < 250; ++tries) {
      XImage *im = grab(d, output);
      if (!im) {
        fputs("probe: no such output window\n", stderr);
        return 2;
      }
      shown = frame_on_output(im, &ox, &oy);
      XDestroyImage(im);
      if (shown) usleep(20000);
    }
    if (shown) {
      fputs("probe: the output still shows the frame before the start\n", stderr);
      return 1;
    }
    win = output;
    mapped = 1;
    damage = XDamageCreate(d, win, XDamageReportNonEmpty);
    XSync(d, False);
  } else {
    XSelectInput(d, root, SubstructureNotifyMask);
    /* A window without a background shows what was on the screen before: the last run's
     * pixels, unless the root is painted over first. */
    XSetWindowBackground(d, root, BlackPixel(d, DefaultScreen(d)));
    XClearWindow(d, root);
    XSync(d, False);
  }

  const double t0 = now_ms();
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    close(ConnectionNumber(d));
    if (output) unsetenv("DISPLAY"); /* the compositor's client only */
    /* Keep the program off our output, so that a reader of it need not wait for its end. */
    int null = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[optind], argv + optind);
    _exit(127);
  }

  double map_ms = -1, found = -1, last_damage = 0;
  struct snap snaps[400];
  int nsnaps = 0;
  const int settle_ms = 1500;

  for (;;) {
    double t = now_ms();
    if (t - t0 > timeout_ms) break;
    int want_check = 0;
    double check_t;
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == CreateNotify && !win) {
        Window w = e.xcreatewindow.window;
        XSelectInput(d, w, StructureNotifyMask | PropertyChangeMask);
        XSync(d, False);
        if (title_matches(d, w)) win = w;
        else XSelectInput(d, w, PropertyChangeMask);
        if (win) {
          XWindowAttributes a;
          if (XGetWindowAttributes(d, win, &a) && a.map_state == IsViewable) {
            mapped = 1;
            map_ms = now_ms() - t0;
          }
        }
      } else if (e.type == PropertyNotify && !win) {
        if (title_matches(d, e.xproperty.window)) {
          win = e.xproperty.window;
          XSelectInput(d, win, StructureNotifyMask | PropertyChangeMask);
        }
      } else if (e.type == MapNotify && win && e.xmap.window == win) {
        mapped = 1;
        map_ms = now_ms() - t0;
      } else if (e.type == dmg_event + XDamageNotify) {
        XDamageSubtract(d, damage, None, None);
        want_check = 1;
        last_damage = now_ms();
        if (output && map_ms < 0) map_ms = last_damage - t0;
      }
    }
    if (mapped && !damage) {
      damage = XDamageCreate(d, win, XDamageReportNonEmpty);
      want_check = 1;
    }
    if (mapped && (want_check || (strcmp(check, "settled") != 0 && !output))) {
      XImage *im = grab(d, win);
      /* The image may hold drawing done after the damage report: count from its arrival. */
      check_t = now_ms();
      if (im) {
        if (!strcmp(check, "settled")) {
          if (nsnaps < 400) snaps[nsnaps++] = (struct snap){check_t, im};
          else XDestroyImage(im);
        } else {
          int ok = output ? frame_on_output(im, &ox, &oy)
                          : picture_shown(im, 0, 0) &&
                                (strcmp(check, "menu") || captions_shown(im, 0, 0));
          if (ok && shot) save(im, shot);
          XDestroyImage(im);
          if (ok) {
            found = check_t - t0;
            break;
          }
        }
      }
    }
    if (!strcmp(check, "settled") && nsnaps && now_ms() - last_damage > settle_ms) {
      XImage *final = snaps[nsnaps - 1].im;
      for (int i = 0; i < nsnaps; ++i)
        if (same_image(snaps[i].im, final)) {
          found = snaps[i].t - t0;
          break;
        }
      break;
    }
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, mapped ? 5 : 50);
  }
  if (found < 0) {
    fprintf(stderr, "probe: no full frame of \"%s\" within %d ms (mapped: %d)\n", title,
            timeout_ms, mapped);
    kill(pid, SIGKILL);
    return 1;
  }
  XWindowAttributes a;
  XGetWindowAttributes(d, win, &a);
  int x = 0, y = 0;
  Window child;
  if (output) { /* the frame's place on the output */
    x = ox, y = oy, a.width = DESIGN_CLIENT_W, a.height = DESIGN_CLIENT_H;
  } else {
    XTranslateCoordinates(d, win, root, 0, 0, &x, &y, &child);
  }
  printf("first_frame_ms=%.2f map_ms=%.2f pid=%d window=0x%lx x=%d y=%d w=%d h=%d t0=%.2f\n", found,
         map_ms, (int)pid, win, x, y, a.width, a.height, t0);
  return 0;
}
