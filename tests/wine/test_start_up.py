"""The window as it first appears: its size and its picture."""

import sys

from session import SCREEN, client_size, UnderWine


class StartUp(UnderWine):
    def test_window_appears_at_the_designed_size(self):
        menu = self.start(r"C:\Eval CD")
        print("start to window: %.2f s" % menu.seconds_to_window, file=sys.stderr)
        client = client_size()
        _, _, width, height = self.wine.geometry(menu.window)
        # 3-pixel borders and the title bar around the client area.
        self.assertEqual(width - client[0], 6)
        self.assertGreater(height - client[1], 6)
        # The picture reaches the client area's bottom-right corner: the light blue of its edge.
        shot = self.wine.screenshot()
        x, y = menu.screen((client[0] - 2, client[1] - 2))
        r, g, b = shot[(y * SCREEN[0] + x) * 3:(y * SCREEN[0] + x) * 3 + 3]
        self.assertTrue(160 <= r <= 190 and 180 <= g <= 210 and 205 <= b <= 235, (r, g, b))
