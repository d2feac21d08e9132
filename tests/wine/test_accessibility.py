"""The client area as a screen reader sees it, through oleacc."""

import sys
import time

from session import (CAPTIONS, E_INVALIDARG, FAKE_BROWSER, MENU_TITLE, ROLES,
                     STATE_SYSTEM_FOCUSABLE, STATE_SYSTEM_LINKED, STATE_SYSTEM_UNAVAILABLE,
                     entry_rect, UnderWine, wait_for)


class Accessibility(UnderWine):
    """The client area as a screen reader sees it, through AccessibleObjectFromWindow."""

    def test_the_entries_in_order_with_roles_and_screen_locations(self):
        menu = self.start(r"C:\Eval CD")
        children, _ = self.inspect()
        print("\n" + self.dump, file=sys.stderr, end="")
        # The picture is decoration: only the entries are children.
        self.assertEqual(self.self_line[:3], [MENU_TITLE, "client", str(len(CAPTIONS))])
        self.assertEqual(sorted(children), list(range(1, len(CAPTIONS) + 1)))
        for child, (name, role) in enumerate(zip(CAPTIONS, ROLES), 1):
            with self.subTest(child=child):
                rect = entry_rect(child - 1)
                got_name, got_role, state, location, default, hit = children[child]
                self.assertEqual((got_name, got_role), (name, role))
                self.assertEqual(location, menu.screen(rect[:2]) + rect[2:])
                # The entries lie over the picture: each centre hits the entry itself.
                self.assertEqual(hit, child)
                self.assertFalse(state & (STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_UNAVAILABLE))
                self.assertEqual(bool(state & STATE_SYSTEM_LINKED), role == "link")
                self.assertEqual(default, "Click")
        # Over the picture, and between two entries, the client area itself.
        first_x, first_y, _, first_h = entry_rect(0)
        for where, point in (("the picture", (60, 300)),
                             ("the band below the first entry",
                              (first_x + 44, first_y + first_h + 5))):
            with self.subTest(where):
                self.assertEqual(self.hit_test(menu.screen(point)), "0")

    def test_the_default_action_is_the_click(self):
        menu = self.start(r"C:\Eval CD")
        browser = '"c:\\program files\\fake browser\\fake.exe" '
        steps = [
            # child, what its action returns, what it starts
            (1, "0x00000000", (FAKE_BROWSER, browser + '"file://C:\\Eval CD\\line.htm"')),
            (6, E_INVALIDARG, None),
            (3, "0x00000000", (r"C:\Eval CD\setup.exe", r'"C:\Eval CD\setup.exe"')),
            (4, "0x00000000", (FAKE_BROWSER, browser + '"file://C:\\Eval CD\\new.htm"')),
        ]
        expected = []
        for child, result, started in steps:
            with self.subTest(child=child):
                _, got = self.inspect(action=child)
                self.assertEqual(got, result)
                if started:
                    expected.append(started)
                    self.assertTrue(self.wait_received(len(expected)), "nothing started")
                else:
                    time.sleep(1)
                self.assertEqual([(m.lower(), line) for m, _, line in self.wine.received()],
                                 [(m.lower(), line) for m, line in expected])
        self.assertTrue(menu.running())
        # Exit. Wine sends the reply from a thread of its own, which the ending process may take
        # along (RPC_S_CALL_FAILED); Windows sends it before the posted click runs.
        _, got = self.inspect(action=5)
        self.assertIn(got, ("0x00000000", "0x800706be"))
        self.assertTrue(wait_for(lambda: menu.process.poll() is not None, 20),
                        "still running")
        self.assertEqual(menu.process.returncode, 0)

    def test_no_click_while_the_message_box_holds_the_window(self):
        menu = self.start(r"C:\Eval CD", None)  # no browser: Product Info shows the message
        self.inspect(action=1)
        self.wait_box()
        children, result = self.inspect(action=3)  # setup.exe, were it a click
        self.assertEqual(result, "0x00000000")
        for child in range(1, 6):
            self.assertTrue(children[child][2] & STATE_SYSTEM_UNAVAILABLE, child)
        self.dismiss_box()
        time.sleep(1)
        self.assertEqual(self.wine.received(), [])
        self.assertTrue(menu.running())
        children, _ = self.inspect()
        self.assertFalse(children[3][2] & STATE_SYSTEM_UNAVAILABLE)
