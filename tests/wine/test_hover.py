"""The entry under the pointer turns blue, every other one stays black."""

from session import entry_point, entry_rect, UnderWine


class Hover(UnderWine):
    def test_entry_under_the_pointer_turns_blue(self):
        menu = self.start(r"C:\Eval CD")
        exit_x, exit_y, exit_w, exit_h = entry_rect(4)
        first_x, first_y, _, first_h = entry_rect(0)
        steps = [
            ("picture", (60, 300), None),
            ("entry 2", entry_point(2), 2),
            ("right of Exit", (exit_x + exit_w - 11, exit_y + exit_h // 2), 4),
            ("band between 0 and 1", (first_x + 44, first_y + first_h + 5), None),
            ("entry 0", entry_point(0), 0),
        ]
        for name, point, hovered in steps:
            with self.subTest(name):
                menu.move(point)
                self.assert_highlighted(menu, self.wine.screenshot(), hovered)
