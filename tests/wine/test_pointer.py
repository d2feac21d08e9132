"""The hand over the entries, the arrow elsewhere, the hourglass during a failed start."""

from session import CAPTIONS, HAND, entry_point, entry_rect, UnderWine


class Pointer(UnderWine):
    """The cursors as the X server shows them, against what Wine shows for the system's own."""

    def test_the_hand_over_the_entries_and_the_arrow_elsewhere(self):
        arrow = self.wine.system_cursor("arrow")
        self.assertNotEqual(arrow.shape, HAND, "Wine's arrow looks like the hand")
        menu = self.start(r"C:\Eval CD")
        x, y, w, h = entry_rect(0)
        _, exit_y, _, exit_h = entry_rect(4)
        cases = [("on %r" % c, entry_point(i), True) for i, c in enumerate(CAPTIONS)]
        cases += [("right of the short %r" % CAPTIONS[4], (x + w - 2, exit_y + exit_h // 2), True),
                  ("at the top-left corner of %r" % CAPTIONS[0], (x, y), True),
                  ("over the product box shot", (100, 200), False),
                  ("just left of %r" % CAPTIONS[0], (x - 1, y + h // 2), False),
                  ("over the band below %r" % CAPTIONS[0], (x + 44, y + h + 5), False),
                  ("over the title bar", (x, -10), False)]
        opposite = {True: (100, 200), False: entry_point(0)}
        for where, point, hand in cases:
            with self.subTest(where):
                # Come from a place with the other pointer, so a stale pointer cannot pass.
                menu.move(opposite[hand])
                self.assert_cursor(menu.screen(point), HAND if hand else arrow, where)

    def test_the_hourglass_shows_while_a_failed_start_shows_its_box(self):
        hourglass = self.wine.system_cursor("hourglass")
        arrow = self.wine.system_cursor("arrow")
        self.assertFalse(hourglass.frames & arrow.frames, "Wine's hourglass looks like its arrow")
        self.assertNotEqual(hourglass.shape, HAND, "Wine's hourglass looks like the hand")
        menu = self.start(r"C:\No Setup")
        menu.click(2)  # setup.exe is missing: the start fails and the box says so
        box = self.wine.geometry(self.wait_box())
        self.assert_box_shows_the_message()
        for where, point in (("over the picture", (20, 20)),
                             ("over %r" % CAPTIONS[0], entry_point(0))):
            with self.subTest(where):
                sx, sy = menu.screen(point)
                self.assertFalse(box[0] <= sx < box[0] + box[2] and box[1] <= sy < box[1] + box[3],
                                 "the box %s covers %s" % (box, where))
                self.assert_cursor((sx, sy), hourglass, "beside the box, %s," % where)
        self.dismiss_box()
        self.assert_cursor(menu.screen((20, 20)), arrow, "after the box, over the picture,")
        self.assert_cursor(menu.screen(entry_point(0)), HAND, "after the box, on an entry,")
        self.assertEqual(self.wine.received(), [])
