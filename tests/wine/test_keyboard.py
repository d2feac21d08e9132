"""The entries from the keyboard while the desktop says assistive technology is in use."""

import time

from session import (AT_SETTINGS, BOX_TITLE, CAPTIONS, FAKE_BROWSER, KEY_REPEATED, MENU_TITLE,
                     OBJID_CLIENT, SCREEN, SITE, STATE_SYSTEM_FOCUSABLE, STATE_SYSTEM_FOCUSED,
                     VK_DOWN, VK_RETURN, WM_KEYDOWN, entry_point, entry_rect, FocusEvents,
                     UnderWine, wait_for)


class Keyboard(UnderWine):
    """The entries from the keyboard, only while the desktop says that assistive technology is
    in use: the screen-reader flag or the keyboard preference."""

    SETTINGS = AT_SETTINGS

    def setUp(self):
        super().setUp()
        self.watchers = []

    def tearDown(self):
        for watcher in self.watchers:
            watcher.stop()
        super().tearDown()
        for name in self.SETTINGS:
            self.wine.set_setting(name, False)

    def watch_focus(self):
        watcher = FocusEvents(self.wine, MENU_TITLE)
        self.watchers.append(watcher)
        return watcher

    def assert_has_keyboard_focus(self, when):
        window = self.wine.window(MENU_TITLE)
        self.assertTrue(window["foreground"] and window["focus"],
                        "%s the menu has no keyboard focus: %s" % (when, window))

    def assert_focus(self, children, focused):
        """Entry `focused` (None: none) is the focused child and get_accFocus names it; every
        entry is focusable."""
        focused_child = 0 if focused is None else focused + 1
        self.assertEqual(self.self_line[3], str(focused_child))
        for child, (_, _, state, _, _, _) in children.items():
            self.assertTrue(state & STATE_SYSTEM_FOCUSABLE, child)
            self.assertEqual(bool(state & STATE_SYSTEM_FOCUSED), child == focused_child, child)

    def edge(self, shot, menu, index):
        """The pixels of entry `index`'s top row, where its focus rectangle runs."""
        x, y, w, _ = entry_rect(index)
        left, top = menu.screen((x, y))
        start = (top * SCREEN[0] + left) * 3
        return shot[start:start + w * 3]

    def test_the_keys_move_the_focus_through_the_entries_in_tab_order(self):
        self.wine.set_setting("screenreader", True)
        menu = self.start(r"C:\Eval CD")
        self.assert_has_keyboard_focus("as it appears")
        events = self.watch_focus()
        # The first entry took the focus as the window got it, highlighted, with no rectangle
        # until a key is used.
        children, _ = self.inspect()
        self.assert_focus(children, 0)
        unfocused = self.wine.screenshot()
        self.assert_highlighted(menu, unfocused, 0)
        last = len(CAPTIONS) - 1
        steps = [
            # key, the entry that has the focus after it
            ("Tab", 1), ("Down", 2), ("Right", 3), ("Up", 2), ("Left", 1), ("shift+Tab", 0),
            ("shift+Tab", last), ("Tab", 0), ("End", last), ("Home", 0),
            ("ctrl+Tab", 0), ("Escape", 0), ("Next", 0),
        ]
        focused = 0
        for key, expected in steps:
            with self.subTest(key=key):
                seen = len(events.received())
                self.wine.xdotool("key", key)
                if expected != focused:
                    self.assertTrue(wait_for(lambda: len(events.received()) > seen, 10),
                                    "no focus event")
                    self.assertEqual(events.received()[seen:],
                                     [(OBJID_CLIENT, expected + 1)])
                else:
                    time.sleep(1)
                    self.assertEqual(events.received()[seen:], [])
                focused = expected
                children, _ = self.inspect()
                self.assert_focus(children, expected)
                shot = self.wine.screenshot()
                self.assert_highlighted(menu, shot, expected)
                # The focus rectangle: the entry's top row changes, no other entry's.
                for index in range(len(CAPTIONS)):
                    self.assertEqual(self.edge(shot, menu, index) != self.edge(unfocused, menu,
                                                                                index),
                                     index == expected, "the focus rectangle of entry %d" % index)
        # One highlight: the entry under the pointer is the one the next key moves from.
        seen = len(events.received())
        menu.move(entry_point(2))
        self.assertTrue(wait_for(lambda: events.received()[seen:] == [(OBJID_CLIENT, 3)], 10),
                        events.received()[seen:])
        self.wine.xdotool("key", "Down")
        self.assertTrue(wait_for(lambda: events.received()[seen:] == [(OBJID_CLIENT, 3),
                                                                      (OBJID_CLIENT, 4)], 10),
                        events.received()[seen:])
        children, _ = self.inspect()
        self.assert_focus(children, 3)
        self.assert_highlighted(menu, self.wine.screenshot(), 3)
        # Wine keeps no keyboard cue state (WM_QUERYUISTATE is always 0, WM_CHANGEUISTATE does
        # nothing): that the rectangle hides while the system hides focus cues is not seen here.

    def test_return_keypad_enter_and_space_run_the_focused_entrys_click(self):
        self.wine.set_setting("keyboardpref", True)
        menu = self.start(r"C:\Eval CD")
        browser = '"c:\\program files\\fake browser\\fake.exe" '
        steps = [
            # keys, what they start
            ("Return", (FAKE_BROWSER, browser + '"file://C:\\Eval CD\\line.htm"')),
            ("Down KP_Enter", (FAKE_BROWSER, browser + SITE)),
            ("Down space", (r"C:\Eval CD\setup.exe", r'"C:\Eval CD\setup.exe"')),
        ]
        expected = []
        for keys, started in steps:
            with self.subTest(keys=keys):
                self.wine.xdotool("key", *keys.split())
                expected.append(started)
                self.assertTrue(self.wait_received(len(expected)), "nothing started")
                self.assertEqual([(m.lower(), line) for m, _, line in self.wine.received()],
                                 [(m.lower(), line) for m, line in expected])
        self.assertTrue(menu.running())
        self.wine.xdotool("key", "End", "Return")  # Exit
        self.assertTrue(wait_for(lambda: menu.process.poll() is not None, 20), "still running")

    def test_a_held_key_starts_once(self):
        self.wine.set_setting("screenreader", True)
        menu = self.start(r"C:\Eval CD")  # on "Product Info"
        # Ten WM_KEYDOWN of Return's auto-repeat (bit 30 of lParam) after one press of it.
        self.wine.post(MENU_TITLE, WM_KEYDOWN, VK_RETURN)
        for _ in range(10):
            self.wine.post(MENU_TITLE, WM_KEYDOWN, VK_RETURN, KEY_REPEATED)
        self.assertTrue(self.wait_received(1), "the press started nothing")
        time.sleep(2)
        self.assertEqual(len(self.wine.received()), 1, "the repeats started more")
        # A key held down on the X server, which repeats it into Wine.
        self.wine.xdotool("keydown", "Return")
        time.sleep(2)
        self.wine.xdotool("keyup", "Return")
        self.assertTrue(self.wait_received(2), "the held key started nothing")
        time.sleep(2)
        self.assertEqual(len(self.wine.received()), 2, "held for 2 s, it started more than once")
        # A held Down still moves the focus on.
        events = self.watch_focus()
        self.wine.xdotool("keydown", "Down")
        time.sleep(2)
        self.wine.xdotool("keyup", "Down")
        time.sleep(0.5)
        self.assertGreater(len({child for _, child in events.received()}), 2, events.received())
        self.assertTrue(menu.running())

    def test_for_a_mouse_user_the_keys_choose_nothing(self):
        # Neither setting on, as on Windows out of the box.
        menu = self.start(r"C:\Eval CD")
        self.assert_has_keyboard_focus("as it appears")
        events = self.watch_focus()
        for keys in ("Tab Return", "space", "KP_Enter", "Down Return", "End Return", "Escape"):
            self.wine.xdotool("key", *keys.split())
        time.sleep(1)
        self.assertEqual(self.wine.received(), [])
        self.assertTrue(menu.running())
        self.assertEqual([child for _, child in events.received() if child], [])
        children, _ = self.inspect()
        self.assertEqual(self.self_line[3], "0")
        for child, (_, _, state, _, _, _) in children.items():
            self.assertFalse(state & (STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED), child)
        self.assert_highlighted(menu, self.wine.screenshot(), None)

    def test_each_setting_is_followed_while_the_menu_runs(self):
        line = (FAKE_BROWSER, '"c:\\program files\\fake browser\\fake.exe" '
                              '"file://C:\\Eval CD\\line.htm"')
        for name in self.SETTINGS:
            with self.subTest(name):
                self.wine.clear_received()
                menu = self.start(r"C:\Eval CD")
                self.wine.xdotool("key", "Tab", "Return")
                time.sleep(1)
                self.assertEqual(self.wine.received(), [])
                self.wine.set_setting(name, True)  # the first entry takes the focus
                self.assertTrue(wait_for(lambda: self.inspect()[0][1][2] & STATE_SYSTEM_FOCUSED,
                                         10), "the first entry did not take the focus")
                self.wine.xdotool("key", "Return")
                self.assertTrue(self.wait_received(1), "Return started nothing")
                self.assertEqual([(m.lower(), cmd) for m, _, cmd in self.wine.received()],
                                 [(line[0].lower(), line[1])])
                self.wine.set_setting(name, False)
                self.assertTrue(wait_for(lambda: not self.inspect()[0][1][2] &
                                         STATE_SYSTEM_FOCUSABLE, 10), "still focusable")
                self.wine.xdotool("key", "Tab", "Return")
                time.sleep(1)
                self.assertEqual(len(self.wine.received()), 1)
                menu.close()

    def test_nothing_runs_a_click_while_a_box_holds_the_menu(self):
        self.wine.set_setting("screenreader", True)
        menu = self.start(r"C:\Eval CD", None)  # no browser: Product Info shows the message
        events = self.watch_focus()
        self.wine.xdotool("key", "Return")
        self.wait_box()
        seen = len(events.received())
        # Assistive technology's click on Install the Eval, and keys that come to the menu
        # itself: Down then Return would start setup.exe, Return alone show a second box.
        _, result = self.inspect(action=3)
        self.assertEqual(result, "0x00000000")
        for key in (VK_RETURN, VK_DOWN, VK_RETURN):
            self.wine.post(MENU_TITLE, WM_KEYDOWN, key)
        time.sleep(1)
        self.assertEqual(len(self.wine.windows_named(BOX_TITLE)), 1, "a second box")
        self.dismiss_box()
        time.sleep(1)
        self.assertEqual(self.wine.received(), [])
        self.assertTrue(menu.running())
        self.assert_has_keyboard_focus("after the box")
        # The focus stayed on Product Info, and the screen reader hears of it again.
        self.assertEqual({child for _, child in events.received()[seen:]} - {0}, {1})
        children, _ = self.inspect()
        self.assert_focus(children, 0)
        self.wine.xdotool("key", "Down", "Down", "Return")
        self.assertTrue(self.wait_received(1), "the keys after the box started nothing")
        self.assertEqual(self.wine.received()[0][0], r"C:\Eval CD\setup.exe")
