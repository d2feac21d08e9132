"""Hover highlighting: the caption under the pointer turns blue, every other one black."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session as e2e  # noqa: E402

PICTURE_POINT = (100, 200)


class Hover(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = e2e.Session()
        cls.addClassCleanup(cls.s.close)
        cls.menu = cls.s.start_menu(cls.s.disc())

    def expect(self, blue_index, what):
        wanted = ["blue" if i == blue_index else "black" for i in range(5)]
        last = []

        def matches():
            last[:] = [self.menu.screenshot()]
            return self.menu.caption_colours(last[0]) == wanted

        if not e2e.wait_for(matches, 3):
            seen = self.menu.caption_colours(last[0])
            self.fail("%s the captions show %s, not %s; screenshot %s"
                      % (what, dict(zip(e2e.ENTRIES, seen)), dict(zip(e2e.ENTRIES, wanted)),
                         last[0].save("hover")))

    def setUp(self):
        self.menu.move(*PICTURE_POINT)
        self.expect(None, "with the pointer on the picture")

    def test_the_entry_under_the_pointer_is_blue_and_the_others_black(self):
        # Down the list, then jumps up and down over several entries.
        for index in (0, 1, 2, 3, 4, 1, 3, 0, 4, 2):
            self.menu.move(*self.menu.entry_point(index, dx=10 + 17 * index))
            self.expect(index, "with the pointer on %r" % e2e.ENTRIES[index])

    def test_a_band_between_entries_turns_every_caption_black(self):
        for index in range(4):
            x, y, _, h = self.menu.entry_rect(index)
            self.menu.move(*self.menu.entry_point(index))
            self.expect(index, "with the pointer on %r" % e2e.ENTRIES[index])
            for band_y in (y + h, y + h + 14):  # the band's first and last rows
                self.menu.move(x + 40, band_y)
                self.expect(None, "with the pointer on the band %d px below %r"
                            % (band_y - y - h, e2e.ENTRIES[index]))
                self.menu.move(*self.menu.entry_point(index))
                self.expect(index, "with the pointer back on %r" % e2e.ENTRIES[index])

    def test_leaving_the_window_to_the_right_keeps_the_entry_blue(self):
        self.menu.move(*self.menu.entry_point(2, dx=150))
        self.expect(2, "with the pointer on 'Install the Eval'")
        # Straight out in one step: no motion over the picture on the way.
        self.s.move(self.menu.x + self.menu.width + 60, self.menu.y + self.menu.entry_point(2)[1])
        time.sleep(0.4)
        self.expect(2, "after leaving the window to the right from 'Install the Eval'")
        self.menu.move(*PICTURE_POINT)
        self.expect(None, "with the pointer back on the picture")


if __name__ == "__main__":
    e2e.main()
