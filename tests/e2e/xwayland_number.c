// Preloaded into nested mutter, whose Xwayland would take the lowest free X display number, one
// that another test on the machine may be about to use: the tests choose it
// (EVALMENU_XWAYLAND_DISPLAY). mutter has no option for it; libmutter exports the call.
#include <stdlib.h>

extern void meta_xwayland_override_display_number(int number) __attribute__((weak));

__attribute__((constructor)) static void chooseDisplayNumber(void) {
  if (!meta_xwayland_override_display_number) return;  // not mutter: a launcher on the way to it
  const char* number = getenv("EVALMENU_XWAYLAND_DISPLAY");
  if (number && *number) meta_xwayland_override_display_number(atoi(number));
  unsetenv("LD_PRELOAD");  // nothing that mutter starts
}
