"""The window, the entries and the captions at 96 and at 120 dpi."""

import subprocess

from harness import is_ink
from session import (CAPTIONS, FAKE_BROWSER, FONT_PIXELS, HAND, MENU_TITLE, SCREEN, STAND_IN,
                     WS_CAPTION, WS_EX_APPWINDOW, WS_MAXIMIZEBOX, WS_MINIMIZEBOX, WS_SYSMENU,
                     WS_THICKFRAME, client_size, entry_point, entry_rect, Menu, session, UnderWine)


def ink_box(shot, rect):
    """The bounding box (x0, y0, x1, y1), inclusive, of the dark pixels of a screenshot inside
    rect (x, y, width, height, in screen pixels), or None. Dark: the black text and its
    anti-aliased edge, nothing of the light picture behind the entries."""
    x, y, w, h = rect
    xs, ys = [], []
    for py in range(y, y + h):
        row = py * SCREEN[0] * 3
        for px in range(x, x + w):
            if is_ink(shot[row + px * 3:row + px * 3 + 3]):
                xs.append(px)
                ys.append(py)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def rendered_ink(text, pixels):
    """The ink's width and height of text in the stand-in face at `pixels` to the em, as
    FreeType renders it for ImageMagick: black on white, with ink_box's darkness threshold."""
    font = subprocess.run(["fc-match", "-f", "%{file}", STAND_IN], capture_output=True,
                          text=True, check=True).stdout
    ppm = subprocess.run(["/usr/bin/convert", "-background", "white", "-fill", "black", "-font",
                          font, "-density", "72", "-pointsize", str(pixels), "label:" + text,
                          "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum; then one blank and the pixels
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    assert fields[0] == b"P6", fields
    width, height, raw = int(fields[1]), int(fields[2]), ppm[at + 1:]
    xs, ys = [], []
    for y in range(height):
        for x in range(width):
            i = (y * width + x) * 3
            if is_ink(raw[i:i + 3]):
                xs.append(x)
                ys.append(y)
    return max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


class Resolutions(UnderWine):
    """The window as the screen's resolution makes it: at 96 dpi, and at 120 dpi with Wine's
    LogPixels, which each program reads as it starts."""

    @classmethod
    def setUpClass(cls):
        wine = session()
        wine.set_browser_command('"%s" "%%1"' % FAKE_BROWSER)
        cls.window, cls.shot, cls.origin = {}, {}, {}
        try:
            for dpi in (96, 120):
                wine.set_dpi(dpi)
                menu = Menu(wine, r"C:\Eval CD")
                cls.window[dpi] = wine.window(MENU_TITLE)
                cls.shot[dpi] = wine.screenshot()
                cls.origin[dpi] = menu.client
                if dpi == 120:
                    cls.menu = menu  # kept for the pointer and a screen reader
                else:
                    menu.close()
        except BaseException:
            wine.set_dpi(96)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.menu.close()
        session().set_dpi(96)

    def test_the_frame_and_the_client_area_at_both_resolutions(self):
        for dpi, window in self.window.items():
            with self.subTest(dpi=dpi):
                self.assertEqual(tuple(window["client"]), client_size(dpi))
                self.assertEqual(tuple(window["origin"]), self.origin[dpi])
                style = window["style"]
                # A dialog frame that is moved and closed: no sizing border, no minimize or
                # maximize box.
                self.assertEqual(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU)
                self.assertEqual(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0)
                # No task-bar button: owned by a hidden window, not asking for one.
                self.assertEqual(window["exstyle"] & WS_EX_APPWINDOW, 0)
                self.assertEqual(window["owner"], {"title": "", "visible": False})

    def test_the_entries_stand_at_their_120_dpi_rectangles(self):
        children, _ = self.inspect()
        for index in range(len(CAPTIONS)):
            x, y, w, h = entry_rect(index, 120)
            with self.subTest(entry=CAPTIONS[index]):
                self.assertEqual(children[index + 1][3], self.menu.screen((x, y)) + (w, h))
        arrow = self.wine.system_cursor("arrow")
        x, y, w, h = entry_rect(1, 120)
        for where, point, wanted in (("on its left column", (x, y + h // 2), HAND),
                                     ("just left of it", (x - 1, y + h // 2), arrow),
                                     ("on its right column", (x + w - 1, y + h // 2), HAND),
                                     ("on its bottom row", (x + w // 2, y + h - 1), HAND),
                                     ("just below it", (x + w // 2, y + h), arrow)):
            with self.subTest(where=where):
                self.wine.move(*self.menu.screen(entry_point(1, 120) if wanted != HAND
                                                 else (10, 10)))
                self.assert_cursor(self.menu.screen(point), wanted,
                                   "at 120 dpi %s of %r" % (where, CAPTIONS[1]))

    def caption_ink(self, dpi, index):
        x, y, w, h = entry_rect(index, dpi)
        ox, oy = self.origin[dpi]
        box = ink_box(self.shot[dpi], (ox + x, oy + y, w, h))
        self.assertIsNotNone(box, "at %d dpi %r shows no text" % (dpi, CAPTIONS[index]))
        return box, (ox + x, oy + y, w, h)

    def test_the_captions_are_24_pixels_at_96_dpi_and_30_at_120(self):
        # The first caption has no descender: its ink runs from the ascender to the baseline.
        heights = {}
        for dpi, pixels in FONT_PIXELS.items():
            with self.subTest(dpi=dpi):
                box, _ = self.caption_ink(dpi, 0)
                size = (box[2] - box[0] + 1, box[3] - box[1] + 1)
                expected = rendered_ink(CAPTIONS[0], pixels)
                heights[dpi] = size[1]
                self.assertLessEqual(abs(size[1] - expected[1]), 1,
                                     "%r is %s at %d dpi; %s at %d px would be %s"
                                     % (CAPTIONS[0], size, dpi, STAND_IN, pixels, expected))
                self.assertLessEqual(abs(size[0] - expected[0]), 2,
                                     "%r is %s at %d dpi; %s at %d px would be %s"
                                     % (CAPTIONS[0], size, dpi, STAND_IN, pixels, expected))
        if len(heights) == 2:
            self.assertLessEqual(abs(heights[120] - heights[96] * 1.25), 1, heights)

    def test_every_caption_fits_its_rectangle_at_both_resolutions(self):
        for dpi in FONT_PIXELS:
            for index, caption in enumerate(CAPTIONS):
                with self.subTest(dpi=dpi, caption=caption):
                    box, (x, y, w, h) = self.caption_ink(dpi, index)
                    # Clipped text would touch the rectangle's right or bottom edge.
                    self.assertTrue(box[2] < x + w - 1 and box[3] < y + h - 1 and box[1] > y,
                                    "the ink %s reaches the edge of %s" % (box, (x, y, w, h)))
                    self.assertIsNone(ink_box(self.shot[dpi], (x, y + h, w, 3)),
                                      "text shows just below %r" % caption)
