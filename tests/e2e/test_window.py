"""The menu's window as a person sees it: frame, size, picture, captions, pointer, keys and
the close box, at 96 and 120 dpi."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session as e2e  # noqa: E402

HAND = e2e.HAND
# The picture's plain light area, where the captions stand, starts at column 250 of 605.
PLAIN_FROM = 250 / 605

sessions = {}


def setUpModule():
    for dpi in (96, 120):
        s = e2e.Session(dpi=dpi)
        sessions[dpi] = s
        unittest.addModuleCleanup(s.close)
        s.menu = s.start_menu(s.disc())
        s.shot = s.menu.screenshot()


def ink_box(shot, rect):
    """The bounding box (x0, y0, x1, y1), inclusive, of the dark pixels inside rect, or None."""
    x, y, w, h = rect
    ink = [(px, py) for px, py, p in shot.pixels(x, y, x + w, y + h) if e2e.is_ink(p)]
    if not ink:
        return None
    xs, ys = [p[0] for p in ink], [p[1] for p in ink]
    return min(xs), min(ys), max(xs), max(ys)


class WindowAt96(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = sessions[96]
        cls.menu, cls.shot = cls.s.menu, cls.s.shot

    def test_frame_is_a_fixed_normal_window_off_the_task_bar(self):
        props = self.menu.xprop()
        for wanted in ('_NET_WM_NAME(UTF8_STRING) = "%s"' % e2e.CAPTION,
                       "program specified minimum size: 441 by 353",
                       "program specified maximum size: 441 by 353"):
            self.assertIn(wanted, props, "the window's properties lack %r:\n%s" % (wanted, props))
        # Normal, not a dialog: desktops centre a dialog with no parent and list it anyway.
        self.assertEqual(self.menu.atoms("_NET_WM_WINDOW_TYPE"), {"_NET_WM_WINDOW_TYPE_NORMAL"})
        self.assertLessEqual({"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"},
                             self.menu.atoms("_NET_WM_STATE"))
        # Motif hints: functions given (flag 1) and they are move (4) and close (32) only.
        hints = re.search(r"_MOTIF_WM_HINTS\([^)]*\) = (.*)", props)
        self.assertTrue(hints, "no Motif hints:\n%s" % props)
        flags, functions = (int(v, 16) for v in hints.group(1).split(", ")[:2])
        self.assertTrue(flags & 1, "the Motif hints give no functions: %s" % hints.group(1))
        self.assertEqual(functions, 0x24, "Motif functions %#x, not move and close" % functions)

    def test_a_minimized_menu_shows_in_the_task_list_until_restored(self):
        menu = self.s.start_menu(self.s.disc())
        self.addCleanup(menu.close)
        self.s.xdotool("windowminimize", menu.window)
        self.assertTrue(e2e.wait_for(lambda: "_NET_WM_STATE_HIDDEN" in menu.atoms("_NET_WM_STATE")),
                        "xdotool windowminimize did not minimize the menu")
        state = e2e.wait_for(lambda: (lambda a: "_NET_WM_STATE_SKIP_TASKBAR" not in a and a)(
            menu.atoms("_NET_WM_STATE")))
        self.assertTrue(state, "minimized, the menu still skips the task list: %s"
                        % menu.atoms("_NET_WM_STATE"))
        self.s.tool(["wmctrl", "-i", "-a", hex(menu.window)])
        restored = e2e.wait_for(lambda: (lambda a: "_NET_WM_STATE_HIDDEN" not in a and
                                         "_NET_WM_STATE_SKIP_TASKBAR" in a)(
            menu.atoms("_NET_WM_STATE")))
        self.assertTrue(restored, "restored, the menu is %s" % menu.atoms("_NET_WM_STATE"))

    def test_client_area_is_441_by_353(self):
        self.assertEqual((self.menu.width, self.menu.height), (441, 353))

    def test_picture_fills_the_client_area(self):
        expected = e2e.expected_picture(441, 353)
        shot = self.shot
        entries = [self.menu.entry_rect(i) for i in range(5)]

        def mean_difference(*area):
            return e2e.picture_difference(shot, expected, entries, area)

        # Tiles, so that a shifted or cropped picture shows where JPEG and scaler noise do not.
        bad = []
        for ty in range(0, 353, 21):
            for tx in range(0, 441, 21):
                d = mean_difference(tx, ty, min(tx + 21, 441), min(ty + 21, 353))
                if d > 8:
                    bad.append((tx, ty, round(d, 1)))
        strips = {"right 6-px strip": (435, 0, 441, 353), "bottom 6-px strip": (0, 347, 441, 353)}
        for name, area in strips.items():
            d = mean_difference(*area)
            if d > 5:
                bad.append((name, round(d, 1)))
        if bad:
            self.fail("the client area does not show the picture scaled to 441x353; tiles "
                      "(x, y, mean difference) off: %s; screenshot %s"
                      % (bad[:10], shot.save("picture-96")))

    def test_captions_are_black_and_nothing_is_blue(self):
        for i, caption in enumerate(e2e.ENTRIES):
            x, y, w, h = self.menu.entry_rect(i)
            pixels = [p for _, _, p in self.shot.pixels(x, y, x + w, y + h)]
            ink = [p for p in pixels if e2e.is_ink(p)]
            darkest = min((max(p) for p in pixels), default=255)
            if not (len(ink) > 40 and darkest < 40):
                self.fail("%r shows no black text in its rectangle (%d dark pixels, darkest %d);"
                          " screenshot %s" % (caption, len(ink), darkest,
                                              self.shot.save("black-96")))
        blue = [(x, y) for x, y, p in self.shot.pixels(0, 0, 441, 353) if e2e.is_blue(p)]
        self.assertEqual(blue, [], "blue pixels with no pointer on an entry")

    def test_pointer_is_the_hand_over_entries_and_the_arrow_elsewhere(self):
        arrow = self.s.desktop_cursor()
        self.assertNotEqual(arrow[:4], HAND, "the desktop's own pointer looks like the hand")

        def gap_between_letters(index):
            # The middle of the widest ink-free run of columns inside the caption's ink.
            x, y, w, h = self.menu.entry_rect(index)
            box = ink_box(self.shot, (x, y, w, h))
            self.assertIsNotNone(box, "%r shows no text in its rectangle" % e2e.ENTRIES[index])
            x0, _, x1, _ = box
            best, run_start = (0, None), None
            for cx in range(x0, x1 + 2):
                clear = cx <= x1 and not any(
                    e2e.is_ink(self.shot.pixel(cx, cy)) for cy in range(y, y + h))
                if clear and run_start is None:
                    run_start = cx
                elif not clear and run_start is not None:
                    best = max(best, (cx - run_start, (run_start + cx - 1) // 2))
                    run_start = None
            return best[1], y + h // 2

        band_y = self.menu.entry_rect(0)[1] + 25 + 7  # inside the 15-px band below entry 0
        cases = [("on %r" % c, self.menu.entry_point(i), True) for i, c in enumerate(e2e.ENTRIES)]
        cases += [("between the letters of %r" % e2e.ENTRIES[i], gap_between_letters(i), True)
                  for i in (0, 4)]
        cases += [("right of the short 'Exit'", (430, self.menu.entry_point(4)[1]), True),
                  ("at the top-left corner of 'Product Info'", self.menu.entry_rect(0)[:2], True),
                  ("over the product box shot", (100, 200), False),
                  ("over the picture left of the entries", (200, 92), False),
                  ("over the band between the first two entries", (300, band_y), False),
                  ("over the picture below the entries", (300, 320), False)]
        opposite = {True: (100, 200), False: self.menu.entry_point(0)}
        for where, (x, y), hand in cases:
            with self.subTest(where):
                wanted = HAND if hand else arrow[:4]
                # Come from a place with the other pointer, so a stale pointer cannot pass.
                self.menu.move(*opposite[hand])
                e2e.wait_for(lambda: (self.s.cursor()[:4] == HAND) != hand, 3)
                self.menu.move(x, y)
                seen = e2e.wait_for(lambda: self.s.cursor()[:4] == wanted and self.s.cursor(), 3)
                if hand:
                    self.assertTrue(seen, "%s (client %d,%d) the pointer is %s, not the 32x32 hand"
                                    " with its hotspot at 12,6" % (where, x, y, self.s.cursor()))
                else:
                    self.assertEqual(seen and seen[5], arrow[5],
                                     "%s (client %d,%d) the pointer is %s, not the desktop's "
                                     "arrow %s" % (where, x, y, self.s.cursor(), arrow))

    def test_tab_return_escape_do_nothing(self):
        menu = self.s.start_menu(self.s.disc())
        menu.move(100, 200)
        menu.wait_focused()
        before = menu.screenshot()
        for key in ("Tab", "Return", "Escape", "Tab", "Return"):
            self.s.key(key)
        time.sleep(0.4)
        self.assertTrue(menu.alive(), "the menu ended after Tab, Return, Escape")
        self.assertEqual(self.s.windows_named(e2e.CAPTION).count(menu.window), 1,
                         "the menu's window went away after Tab, Return, Escape")
        after = menu.screenshot()
        if before.data != after.data:
            self.fail("the window changed after Tab, Return, Escape: %s" % after.save("keys"))
        self.assertEqual(menu.disc.recorder.starts(), [])
        menu.close()

    def test_close_box_ends_the_program(self):
        menu = self.s.start_menu(self.s.disc())
        self.s.tool(["wmctrl", "-i", "-c", hex(menu.window)])
        status = menu.wait_exit(5)
        self.assertEqual(status, 0, "after the close box the menu is %s" % (
            "still running" if status is None else "gone with status %s" % status))
        self.assertEqual(self.s.windows_named(e2e.CAPTION).count(menu.window), 0)


class WindowAt120(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = sessions[120]
        cls.menu, cls.shot = cls.s.menu, cls.s.shot

    def test_client_area_is_551_by_441(self):
        self.assertEqual((self.menu.width, self.menu.height), (551, 441))

    def test_captions_start_at_column_320(self):
        plain = round(PLAIN_FROM * self.menu.width)
        for i, caption in enumerate(e2e.ENTRIES):
            _, y, _, h = self.menu.entry_rect(i)
            columns = sorted({x for x, _, p in self.shot.pixels(plain, y, self.menu.width, y + h)
                              if e2e.is_ink(p)})
            self.assertTrue(columns, "%r shows no text at 120 dpi" % caption)
            if not 320 <= columns[0] <= 324:
                self.fail("at 120 dpi %r begins at column %d, not at 320: %s"
                          % (caption, columns[0], self.shot.save("left-120")))

    def test_pointer_is_the_hand_from_column_320(self):
        _, y = self.menu.entry_point(1)
        for x, hand in ((321, True), (317, False), (549, True)):
            with self.subTest(x=x):
                is_hand = lambda: self.s.cursor()[:4] == HAND  # noqa: E731
                self.menu.move(*((100, 200) if hand else self.menu.entry_point(1)))
                e2e.wait_for(lambda: is_hand() != hand, 3)
                self.menu.move(x, y)
                seen = e2e.wait_for(lambda: is_hand() == hand, 3)
                self.assertTrue(seen, "at 120 dpi the pointer at column %d of %r is %s, %s the "
                                "hand" % (x, e2e.ENTRIES[1], self.s.cursor(),
                                          "not" if hand else "yet"))

    def test_captions_grow_with_the_dpi(self):
        # "Product Info" has no descender: its ink runs from the cap height to the baseline.
        heights = {}
        for dpi, s in sessions.items():
            box = ink_box(s.shot, s.menu.entry_rect(0))
            self.assertIsNotNone(box, "at %d dpi 'Product Info' shows no text in its rectangle"
                                 % dpi)
            heights[dpi] = box[3] - box[1] + 1
        self.assertLessEqual(abs(heights[120] - heights[96] * 1.25), 1,
                             "'Product Info' is %d px high at 96 dpi and %d px at 120 dpi, not "
                             "1.25 times as high (a 30-px font)" % (heights[96], heights[120]))

    def test_every_caption_fits_in_its_rectangle_at_both_dpis(self):
        for dpi, s in sessions.items():
            for i, caption in enumerate(e2e.ENTRIES):
                with self.subTest(dpi=dpi, caption=caption):
                    x, y, w, h = s.menu.entry_rect(i)
                    # Clipped text touches the rectangle's right or bottom edge.
                    box = ink_box(s.shot, (x, y, w, h))
                    self.assertIsNotNone(box, "at %d dpi %r shows no text in its rectangle %s"
                                         % (dpi, caption, (x, y, w, h)))
                    if not (box[2] < x + w - 1 and box[3] < y + h - 1 and box[1] > y):
                        self.fail("at %d dpi the ink of %r, %s, reaches the edge of its "
                                  "rectangle %s: %s" % (dpi, caption, box, (x, y, w, h),
                                                        s.shot.save("fit-%d" % dpi)))
                    below = ink_box(s.shot, (x, y + h, w, 3))
                    self.assertIsNone(below, "at %d dpi text shows just below %r" % (dpi, caption))


class HandAt192(unittest.TestCase):
    def test_the_hand_grows_with_the_screen_in_whole_steps(self):
        s = e2e.Session(dpi=192, screen="1600x1200x24")
        self.addCleanup(s.close)
        menu = s.start_menu(s.disc())
        self.assertEqual((menu.width, menu.height), (882, 706))
        arrow = s.desktop_cursor()
        menu.move(*menu.entry_point(0))
        hand = (64, 64, 24, 12)
        seen = e2e.wait_for(lambda: s.cursor()[:4] == hand, 3)
        self.assertTrue(seen, "at 192 dpi the pointer over an entry is %s, not the hand twice its "
                        "size %s (the desktop's arrow is %s)" % (s.cursor(), hand, arrow))


if __name__ == "__main__":
    e2e.main()
