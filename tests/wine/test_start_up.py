"""The window as it first appears: its size and its picture, and a click that comes with it."""

import sys

from session import BOX_TITLE, FAKE_BROWSER, SCREEN, UnderWine, client_size, entry_point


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

    def test_a_click_as_the_window_appears_starts_the_registered_browser(self):
        # The browser's command is read ahead, while the window is made; Form_Load takes it
        # before the window shows, so the first click a person can make finds it read.
        self.wine.clear_received()
        menu = self.start(r"C:\EVAL", settle=False)
        self.wine.move(*menu.screen(entry_point(0)))
        self.wine.xdotool("click", "1")
        self.assertTrue(self.wait_received(1), "the early click started nothing")
        module, _, line = self.wine.received()[-1]
        self.assertEqual(module.lower(), FAKE_BROWSER.lower())
        self.assertEqual(line, '"%s" file://C:\\EVAL\\line.htm' % FAKE_BROWSER.lower())
        self.assertFalse(self.wine.windows_named(BOX_TITLE), "a message box")
        self.assertEqual(len(self.wine.received()), 1)
