"""The menu in GNOME's and KDE's Wayland sessions, started as they start it: with WAYLAND_DISPLAY
and DISPLAY, so an X11 client of the compositor's own Xwayland (xwayland.py). The same checks as
on X11 and Wayland: its size, picture and black captions, the keyboard when it appears, no work
once shown; the entry under the pointer blue; each entry's command, the box over the menu, modal,
closed by Return with the keyboard back, and Exit; with assistive technology on, the first entry
focused at start, Tab, one start per held Return, and after a box from every entry the entry that
had the focus focused and told again wherever the pointer was last seen; and Orca's speech at
start, after a box and in flat review.

One session a run, named as the first argument or in EVALMENU_SESSION: mutter (GNOME) or kwin
(KDE). Where KWin cannot run, the run says why and ends with status 77 (skipped). Runs on a
session bus of its own (dbus-run-session), which the accessibility bus joins."""

import os
import re
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
if len(sys.argv) > 1 and sys.argv[1] in ("mutter", "kwin"):
    os.environ["EVALMENU_SESSION"] = sys.argv.pop(1)
import session as e2e  # noqa: E402
import test_access as access  # noqa: E402  (its runtime folder and pyatspi, before the bus)
import test_orca as orca  # noqa: E402
import wayland  # noqa: E402
import xwayland  # noqa: E402

KIND = xwayland.KIND
PRODUCT_INFO, WEBSITE, INSTALL, WHATS_NEW, EXIT = range(5)
PICTURE_POINT = (100, 200)


def window_rect(s, window):
    """A window's client area on the Xwayland's screen: x, y, width, height."""
    out = s.tool_out(["xwininfo", "-id", str(window)])
    values = [int(v) for v in re.findall(
        r"(?:Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", out)]
    return tuple(values) if len(values) == 4 else None


class Xwayland(unittest.TestCase):
    def start(self, **options):
        s = xwayland.session()
        s.wayland_window()  # another program's window behind the menus: the pointer leaves onto it
        disc_options = {"setup": options.pop("setup")} if "setup" in options else {}
        menu = s.start_menu(s.disc(**disc_options), **options)
        self.addCleanup(menu.close)
        return s, menu

    def say(self, what):
        return "under %s's Xwayland: %s" % (KIND, what)

    def colours(self, menu, wanted, what):
        seen = menu.wait_colours(wanted, inset=3)
        if seen:
            self.fail(self.say("%s the captions show %s" % (what, seen)))

    def away(self, menu):
        """The pointer in one jump beside the menu's frame, onto the Wayland window behind it,
        off every X window: Xwayland keeps the last point it saw in one."""
        x = menu.x + menu.width + 60
        if x >= wayland.LOGICAL[0]:
            x = max(0, menu.x - 60)
        menu.session.move(x, menu.y + menu.height // 2)

    def box_up(self, s):
        return e2e.wait_for(lambda: s.windows_named(e2e.BOX_TITLE), 5)

    def box_gone(self, s):
        return e2e.wait_for(lambda: not s.windows_named(e2e.BOX_TITLE), 5)


class Window(Xwayland):
    def test_it_shows_at_its_size_with_the_picture_has_the_keyboard_and_sits_idle(self):
        # As after a fresh login: the Xwayland of the other tests keeps the last point the
        # pointer had in a window, where the menu's window comes again.
        s = xwayland.Session(KIND)
        self.addCleanup(s.close)
        menu = s.start_menu(s.disc())
        self.assertEqual((menu.width, menu.height), (441, 353), self.say("its size"))
        # What a person sees: the picture where the Xwayland says the window is.
        expected = e2e.expected_picture(menu.width, menu.height)
        found = wayland.locate(s.output(), expected)
        self.assertIsNotNone(found, self.say("the picture is not on the output"))
        self.assertEqual(found[:2], (menu.x, menu.y), self.say(
            "the picture is at %s on the output, the window at %s"
            % (found[:2], (menu.x, menu.y))))
        self.assertLess(found[2], 12, self.say("the window shows no picture (%.1f off); "
                                               "screenshot %s"
                                               % (found[2], menu.screenshot().save("picture"))))
        self.colours(menu, ["black"] * 5, "with no pointer on it,")
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", menu.atoms("_NET_WM_STATE"),
                      self.say("the menu is on the task bar"))
        self.assertTrue(e2e.wait_for(menu.focused, 5), self.say("no keyboard when it appeared"))
        time.sleep(0.5)
        before = menu.cpu_ticks()
        time.sleep(2)
        self.assertEqual(menu.cpu_ticks() - before, 0, self.say("it works on after showing"))


class Pointer(Xwayland):
    def test_the_entry_under_the_pointer_turns_blue_and_stays_blue_off_the_menu(self):
        _, menu = self.start()
        for index in (PRODUCT_INFO, EXIT):
            menu.move(*PICTURE_POINT)
            menu.move(*menu.entry_point(index))
            self.away(menu)
            self.colours(menu, ["blue" if i == index else "black" for i in range(5)],
                         "with the pointer on %r and then off the menu," % e2e.ENTRIES[index])


class Commands(Xwayland):
    def click(self, menu, index):
        menu.move(*PICTURE_POINT)
        menu.click_at(*menu.entry_point(index))

    def test_each_entry_starts_its_command_and_exit_ends_the_menu(self):
        _, menu = self.start()
        for index in (PRODUCT_INFO, WEBSITE, INSTALL, WHATS_NEW):
            self.click(menu, index)
            menu.disc.recorder.wait_starts(index + 1)
        starts = menu.disc.recorder.starts()
        self.assertEqual([st["what"] for st in starts], ["browser", "browser", "setup", "browser"],
                         self.say(starts))
        folder = os.path.realpath(menu.disc.path)
        self.assertEqual(starts[0]["argv"][1:], [e2e.file_url(os.path.join(folder, "line.htm"))])
        site = urllib.parse.urlsplit(starts[1]["argv"][1])
        self.assertEqual((site.scheme, site.path), ("http", ""), self.say(starts[1]))
        self.assertEqual(os.path.realpath(starts[2]["cwd"]), folder, self.say(starts[2]))
        self.assertEqual(starts[3]["argv"][1:], [e2e.file_url(os.path.join(folder, "new.htm"))])
        self.assertTrue(menu.alive(), self.say("the menu ended after its starts"))
        self.click(menu, EXIT)
        self.assertEqual(menu.wait_exit(5), 0, self.say("'Exit' did not end the menu"))

    def test_with_no_browser_the_box_stands_over_the_menu_modal_and_the_keyboard_comes_back(self):
        s, menu = self.start(browser=False)
        self.assertTrue(e2e.wait_for(menu.focused, 5), self.say("no keyboard when it appeared"))
        self.click(menu, PRODUCT_INFO)
        boxes = self.box_up(s)
        self.assertTrue(boxes, self.say("no window titled %r came up" % e2e.BOX_TITLE))
        self.assertTrue(e2e.wait_for(lambda: s.active_window() in s.windows_named(e2e.BOX_TITLE),
                                     5), self.say("the box did not get the keyboard"))
        # Above the menu: the compositor stacks it higher, and it shows over the menu.
        stacking = s.tool_out(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
        order = [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", stacking)]
        frames = {w: i for i, w in enumerate(order)}
        self.assertIn(boxes[0], frames, self.say("the box is not a managed window"))
        self.assertGreater(frames[boxes[0]], frames.get(menu.window, -1),
                           self.say("the box is stacked below the menu"))
        box = window_rect(s, boxes[0])
        self.assertTrue(box and box[0] < menu.x + menu.width and menu.x < box[0] + box[2]
                        and box[1] < menu.y + menu.height and menu.y < box[1] + box[3],
                        self.say("the box at %s is not over the menu at %s"
                                 % (box, (menu.x, menu.y, menu.width, menu.height))))
        # Modal: a click on an entry behind it chooses nothing.
        entry = menu.entry_point(INSTALL)
        if not (box[0] <= menu.x + entry[0] < box[0] + box[2]
                and box[1] <= menu.y + entry[1] < box[1] + box[3]):
            menu.click_at(*entry)
        time.sleep(0.5)
        self.assertEqual(menu.disc.recorder.starts(), [], self.say("a click behind the box ran"))
        s.key("Return")
        self.assertTrue(self.box_gone(s), self.say("Return did not close the box"))
        self.assertTrue(e2e.wait_for(menu.focused, 5), self.say(
            "the keyboard went to %r after the box, not to the menu" % s.active_window()))
        self.assertTrue(menu.alive(), self.say("the menu ended after the box"))


class Keyboard(Xwayland):
    def setUp(self):
        e2e.set_assistive_technology(True)
        self.addCleanup(e2e.set_assistive_technology, False)

    def canvas(self, menu):
        canvas = access.canvas_of(menu)
        self.assertTrue(e2e.wait_for(lambda: "focusable" in access.states(canvas[0]), 5),
                        self.say("the entries never became focusable"))
        return canvas

    def focused(self, canvas):
        names = [e.name for e in canvas if "focused" in access.states(e)]
        return e2e.ENTRIES.index(names[0]) if len(names) == 1 else names or None

    def test_the_first_entry_at_start_tab_and_one_start_per_held_return(self):
        s, menu = self.start(accessible=True)
        self.assertTrue(e2e.wait_for(menu.focused, 5), self.say("no keyboard when it appeared"))
        canvas = self.canvas(menu)
        self.assertTrue(e2e.wait_for(lambda: self.focused(canvas) == PRODUCT_INFO, 3),
                        self.say("at start the focus is on %s" % self.focused(canvas)))
        self.colours(menu, ["blue"] + ["black"] * 4, "at start")
        s.key("Tab")
        self.assertTrue(e2e.wait_for(lambda: self.focused(canvas) == WEBSITE, 3),
                        self.say("Tab moved the focus to %s" % self.focused(canvas)))
        self.colours(menu, ["black", "blue", "black", "black", "black"], "after Tab")
        # Held for two seconds: the compositor repeats it, and the menu starts once.
        s.xdotool("keydown", "Return")
        time.sleep(2)
        s.xdotool("keyup", "Return")
        starts = menu.disc.recorder.wait_starts(1)
        time.sleep(0.5)
        starts = menu.disc.recorder.starts()
        self.assertEqual(len(starts), 1, self.say("Return held for 2 s: %s" % starts))
        url = urllib.parse.urlsplit(starts[0]["argv"][-1])
        self.assertEqual((url.scheme, url.path), ("http", ""), self.say(starts))

    def test_after_a_box_from_each_entry_it_has_the_focus_again_wherever_the_pointer_was(self):
        s, menu = self.start(accessible=True, browser=False, setup=False)
        self.assertTrue(e2e.wait_for(menu.focused, 5), self.say("no keyboard when it appeared"))
        canvas = self.canvas(menu)
        events = access.FocusEvents()
        self.addCleanup(events.close)
        for index in (PRODUCT_INFO, WEBSITE, INSTALL, WHATS_NEW):
            with self.subTest(entry=e2e.ENTRIES[index]):
                # The pointer last seen over another entry, the first where it may: under
                # KWin's Xwayland the focus went there after the box.
                other = menu.entry_point(WEBSITE if index == PRODUCT_INFO else PRODUCT_INFO)
                menu.move(*PICTURE_POINT)
                menu.move(*other)
                self.away(menu)
                s.key("Home", *["Tab"] * index)
                self.assertTrue(e2e.wait_for(lambda: self.focused(canvas) == index, 3),
                                self.say("the keys gave the focus to %s" % self.focused(canvas)))
                events.pump()
                told = len(events.seen)
                s.key("Return")
                boxes = self.box_up(s)
                self.assertTrue(boxes, self.say("no box came from %r" % e2e.ENTRIES[index]))
                self.assertTrue(e2e.wait_for(
                    lambda: s.active_window() in s.windows_named(e2e.BOX_TITLE), 5))
                s.key("Return")
                self.assertTrue(self.box_gone(s), self.say("Return did not close the box"))
                self.assertTrue(e2e.wait_for(menu.focused, 5), self.say("no keyboard back"))
                time.sleep(0.5)
                self.assertEqual(self.focused(canvas), index, self.say(
                    "after the box from %r, with the pointer last over %s, the focus is on %s"
                    % (e2e.ENTRIES[index], other, self.focused(canvas))))
                self.colours(menu, ["blue" if i == index else "black" for i in range(5)],
                             "after the box from %r," % e2e.ENTRIES[index])
                seen = events.pump()[told:]
                self.assertEqual(seen[-1:], [(e2e.ENTRIES[index], True)],
                                 self.say("after the box assistive technology was told %s"
                                          % seen))
        self.assertEqual(menu.disc.recorder.starts(), [])


class ScreenReader(Xwayland):
    def test_orca_says_the_entry_at_start_after_a_box_and_in_flat_review(self):
        s = xwayland.session()
        e2e.set_assistive_technology(False)  # as no screen reader has run yet
        self.addCleanup(e2e.set_assistive_technology, False)  # as Orca leaves it: last
        reader = orca.Orca(s)
        self.addCleanup(reader.close)
        _, menu = self.start(accessible=True, browser=False)

        def said_in_order(texts, after=0, why=""):
            at = after
            for text in texts:
                found = reader.wait_said(text, after=at)
                self.assertIsNotNone(found, self.say("%sOrca did not say %r: %r"
                                                     % (why, text, reader.said()[after:])))
                at = found + 1
            return at
        # The window's title at start only where Orca hears of its activation after the menu's
        # bridge has registered, which under KWin's Xwayland it does not always: the entry, ever.
        at = said_in_order([orca.PRODUCT_INFO], why="at start: ")
        # The pointer last over another entry, then the keys to "ZEPA's Website" and its box.
        menu.move(*PICTURE_POINT)
        menu.move(*menu.entry_point(WHATS_NEW))
        self.away(menu)
        s.key("Home", "Tab")
        at = said_in_order(["ZEPA's Website link."], after=at, why="Tab: ")
        s.key("Return")
        at = said_in_order([e2e.BOX_TITLE] + e2e.MESSAGE.split("\r") + ["OK push button."],
                           after=at, why="the box: ")
        s.key("Return")
        at = said_in_order([orca.TITLE, "ZEPA's Website link."], after=at, why="after the box: ")
        self.assertEqual(reader.said()[at - 2:at], [orca.TITLE, "ZEPA's Website link."],
                         self.say("after the box: %r" % reader.said()))
        time.sleep(1)
        self.assertEqual([line for line in reader.said()[at:] if line.endswith(" link.")
                          or line.endswith(" push button.")], [],
                         self.say("after the box it said more: %r" % reader.said()[at:]))
        s.key("Home")
        at = said_in_order([orca.PRODUCT_INFO], after=at, why="Home: ")
        s.key("KP_Subtract")  # into flat review, at the focused entry's line
        at = said_in_order(["Entering flat review.", e2e.ENTRIES[0]], after=at, why="review: ")
        for entry in e2e.ENTRIES[1:]:
            s.key("KP_Page_Up")  # the next line
            at = said_in_order([entry], after=at, why="next line: ")
        s.key("KP_Subtract")
        said_in_order(["Leaving flat review."], after=at)


if __name__ == "__main__":
    xwayland.main()
