"""The menu as a screen reader finds it over AT-SPI: the five entries with their names, roles,
states and extents at 96 and 120 dpi, hit testing, the entries' one action, the message box's
text; the keyboard focus at appearance and after a box; the keys once assistive technology is in
use, a held key, a burst of actions; the focus rectangle's contrast; the session bus going away.
Runs on a session bus of its own (dbus-run-session), which the accessibility bus joins."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session as e2e  # noqa: E402
import harness  # noqa: E402

e2e.own_runtime_folder()  # before pyatspi starts the accessibility bus
import pyatspi  # noqa: E402

ROLES = [entry["role"] for entry in e2e.DESIGN["entries"]]  # as AT-SPI names them
PRODUCT_INFO, WEBSITE, INSTALL, WHATS_NEW, EXIT = range(5)
MESSAGE = e2e.MESSAGE


def application(pid, timeout=10):
    """The AT-SPI application of the process pid."""
    def find():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid:
                return app
        return None
    app = e2e.wait_for(find, timeout, 0.1)
    if not app:
        raise AssertionError("the menu (pid %d) never showed up on the accessibility bus" % pid)
    return app


def frame_named(app, name, timeout=5):
    return e2e.wait_for(lambda: next((c for c in app if c is not None and c.name == name), None),
                        timeout, 0.1)


def canvas_of(menu):
    frame = frame_named(application(menu.process.pid), e2e.CAPTION)
    if frame is None:
        raise AssertionError("the menu's frame is not on the accessibility bus")
    # The drawing surface is the frame's one child.
    return frame[0]


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def extents(node, coords):
    e = node.queryComponent().getExtents(coords)
    return e.x, e.y, e.width, e.height


def luminance(rgb):
    """WCAG 2.2's relative luminance of an sRGB colour."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = map(linear, rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


class FocusEvents:
    """The object:state-changed:focused events, as (entry name, focused) in order."""

    def __init__(self):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.seen = []
        pyatspi.Registry.registerEventListener(self._record, "object:state-changed:focused")

    def _record(self, event):
        self.seen.append((event.source.name, bool(event.detail1)))

    def pump(self, seconds=0.3):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while self.context.iteration(False):
                pass
            time.sleep(0.02)
        return self.seen

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._record, "object:state-changed:focused")


class AccessibleTree(unittest.TestCase):
    def test_five_entries_at_96_and_120_dpi(self):
        for dpi in (96, 120):
            with self.subTest(dpi=dpi):
                s = e2e.Session(dpi=dpi)
                self.addCleanup(s.close)
                menu = s.start_menu(s.disc(), accessible=True)
                canvas = canvas_of(menu)
                self.assertEqual(canvas.name, e2e.CAPTION)
                # The picture is decoration: not in the tree.
                entries = list(canvas)
                self.assertEqual([e.name for e in entries], e2e.ENTRIES)
                for i, entry in enumerate(entries):
                    caption = e2e.ENTRIES[i]
                    self.assertEqual(entry.getRoleName(), ROLES[i], caption)
                    self.assertEqual(entry.getIndexInParent(), i, caption)
                    got = states(entry)
                    self.assertLessEqual({"visible", "showing", "enabled", "sensitive"}, got,
                                         caption)
                    self.assertNotIn("focusable", got, caption)
                    rect = menu.entry_rect(i)
                    self.assertEqual(extents(entry, pyatspi.WINDOW_COORDS), rect, caption)
                    self.assertEqual(extents(entry, pyatspi.DESKTOP_COORDS),
                                     (menu.x + rect[0], menu.y + rect[1]) + rect[2:], caption)
                    action = entry.queryAction()
                    self.assertEqual([action.getName(k) for k in range(action.nActions)],
                                     ["click"], caption)

    def test_the_hit_test_finds_the_entry_above_the_picture(self):
        s = e2e.Session()
        self.addCleanup(s.close)
        menu = s.start_menu(s.disc(), accessible=True)
        component = canvas_of(menu).queryComponent()

        def at(x, y):
            found = component.getAccessibleAtPoint(menu.x + x, menu.y + y, pyatspi.DESKTOP_COORDS)
            return found.name if found is not None else None
        for i, caption in enumerate(e2e.ENTRIES):
            x, y, width, height = menu.entry_rect(i)
            self.assertEqual(at(x + width // 2, y + height // 2), caption)
        x, y, width, height = menu.entry_rect(0)
        for point in ((x + 10, y + height + 5), (20, 20)):  # a band, the picture's left
            self.assertIsNone(at(*point), point)


class Actions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = e2e.Session()
        cls.addClassCleanup(cls.s.close)

    def entry(self, menu, index):
        return canvas_of(menu)[index]

    def test_click_opens_the_site_and_exit_ends_the_program(self):
        menu = self.s.start_menu(self.s.disc(), accessible=True)
        self.addCleanup(menu.close)
        self.assertTrue(self.entry(menu, WEBSITE).queryAction().doAction(0))
        starts = menu.disc.recorder.wait_starts(1)
        self.assertEqual(len(starts), 1, starts)
        url = urllib.parse.urlsplit(starts[0]["argv"][1])
        self.assertEqual((url.scheme, url.path), ("http", ""), starts[0])
        # The menu holds GTK's accessibility bridge back while the toolkit starts; the browser
        # must not inherit that.
        self.assertIsNone(starts[0]["no_at_bridge"], starts[0])
        self.assertTrue(menu.alive())
        self.entry(menu, EXIT).queryAction().doAction(0)
        self.assertEqual(menu.wait_exit(5), 0, "'Exit' through its action did not end the menu")

    def test_the_message_box_reads_its_two_sentences_on_two_whole_lines(self):
        for dpi in (96, 120):
            with self.subTest(dpi=dpi):
                s = self.s if dpi == 96 else e2e.Session(dpi=dpi)
                if s is not self.s:
                    self.addCleanup(s.close)
                self.check_box(s)

    def check_box(self, s):
        menu = s.start_menu(s.disc(), browser=False, accessible=True)
        self.addCleanup(menu.close)
        self.entry(menu, PRODUCT_INFO).queryAction().doAction(0)
        app = application(menu.process.pid)
        box = frame_named(app, e2e.BOX_TITLE)
        self.assertIsNotNone(box, "no window titled %r came up" % e2e.BOX_TITLE)
        labels = []

        def collect(node):
            if node.getRoleName() == "label" and node.name:
                labels.append(node)
            for child in node:
                collect(child)
        collect(box)
        texts = [label.queryText() for label in labels]
        whole = [t.getText(0, -1) for t in texts]
        self.assertIn(MESSAGE, whole, "the box's texts are %r" % whole)
        text = texts[whole.index(MESSAGE)]
        # Line by line as laid out on screen: each sentence stands whole on its own line.
        second = MESSAGE.index("\r") + 1
        lines = [text.getTextAtOffset(at, pyatspi.TEXT_BOUNDARY_LINE_START)[0].rstrip("\r\n")
                 for at in (0, second, len(MESSAGE) - 1)]
        self.assertEqual(lines, [MESSAGE[:second - 1], MESSAGE[second:], MESSAGE[second:]])
        s.key("Return")
        self.assertTrue(e2e.wait_for(lambda: not s.windows_named(e2e.BOX_TITLE), 5))
        time.sleep(0.2)
        self.assertTrue(menu.alive())

class Focus(unittest.TestCase):
    """The window has the keyboard focus when it appears and again when a message box closes."""

    def check(self, wm):
        s = e2e.Session(wm=wm)
        self.addCleanup(s.close)
        menu = s.start_menu(s.disc(), browser=False, accessible=True)
        self.addCleanup(menu.close)
        self.assertTrue(e2e.wait_for(menu.focused, 5), "%s: no focus when it appeared" % wm)
        canvas_of(menu)[PRODUCT_INFO].queryAction().doAction(0)
        self.assertTrue(e2e.wait_for(lambda: s.windows_named(e2e.BOX_TITLE), 5), wm)
        self.assertTrue(e2e.wait_for(
            lambda: s.active_window() in s.windows_named(e2e.BOX_TITLE), 5), wm)
        s.key("Return")
        self.assertTrue(e2e.wait_for(lambda: not s.windows_named(e2e.BOX_TITLE), 5), wm)
        self.assertTrue(e2e.wait_for(menu.focused, 5),
                        "%s: the focus went to %r, not back to the menu" % (wm, s.active_window()))

    def test_under_each_window_manager(self):
        for wm in ("openbox", "mutter", "xfwm4"):
            with self.subTest(wm=wm):
                self.check(wm)


class SessionBus(unittest.TestCase):
    """The menu needs no session bus: losing it costs keyboard access and nothing else, and the
    keys follow the status again once a bus is back at its address."""

    def setUp(self):
        self.s = e2e.Session()
        self.addCleanup(self.s.close)
        self.folder = tempfile.mkdtemp(prefix="bus-", dir=self.s.folder)
        self.socket = os.path.join(self.folder, "bus")

    def start_bus(self):
        """A session bus of the test's own at a fixed socket, with its services' runtime folder."""
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                "--address=unix:path=" + self.socket],
                               env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        self.addCleanup(harness.stop, bus, group=True)
        self.address = bus.stdout.readline().decode().strip()
        self.assertTrue(self.address, "the session bus did not start")
        return bus

    def set_status(self, on):
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                        "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                        "org.a11y.Status", "IsEnabled", "<%s>" % ("true" if on else "false")],
                       env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address), check=True,
                       stdout=subprocess.DEVNULL)

    def press_return_until(self, menu, count, seconds=10):
        """Return, again and again, until the menu has started `count` programs."""
        end = time.monotonic() + seconds
        while time.monotonic() < end and len(menu.disc.recorder.starts()) < count:
            self.s.key("Return")
            time.sleep(0.3)
        return len(menu.disc.recorder.starts())

    def test_killing_the_session_bus_leaves_the_menu_running(self):
        # Assistive technology on, off, or absent altogether (no bridge, no bus launcher).
        for status in (True, False, None):
            with self.subTest(status=status):
                bus = self.start_bus()
                if status is not None:
                    self.set_status(status)
                menu = self.s.start_menu(self.s.disc(), accessible=status is not None,
                                         environment={"DBUS_SESSION_BUS_ADDRESS": self.address})
                self.assertTrue(e2e.wait_for(menu.focused, 5))
                if status:
                    self.assertEqual(self.press_return_until(menu, 1), 1, "the keys did nothing")
                harness.stop(bus, group=True)
                time.sleep(1.5)
                self.assertTrue(menu.alive(), "the menu ended with its session bus (status %s)"
                                % menu.process.returncode)
                # The mouse, as ever; the keys, no more.
                before = len(menu.disc.recorder.starts())
                menu.click_at(*menu.entry_point(WEBSITE))
                self.assertEqual(len(menu.disc.recorder.wait_starts(before + 1)), before + 1)
                self.s.key("Return")
                time.sleep(0.5)
                self.assertEqual(len(menu.disc.recorder.starts()), before + 1)
                if status:
                    # A bus back at the same address, where a screen reader runs.
                    self.start_bus()
                    self.set_status(True)
                    self.assertEqual(self.press_return_until(menu, before + 2), before + 2,
                                     "the keys did not come back with the bus")
                self.assertTrue(menu.alive())
                menu.close()


class FocusRectangle(unittest.TestCase):
    """WCAG 2.2 asks 3 : 1 of a focus indicator (1.4.11, 2.4.13), where the picture is behind it."""

    def test_it_stands_three_to_one_against_the_picture_at_96_and_192_dpi(self):
        e2e.set_assistive_technology(True)
        self.addCleanup(e2e.set_assistive_technology, False)
        for dpi in (96, 192):
            with self.subTest(dpi=dpi):
                s = e2e.Session(dpi=dpi)
                self.addCleanup(s.close)
                menu = s.start_menu(s.disc(), accessible=True)
                self.assertTrue(e2e.wait_for(menu.focused, 5))
                canvas = canvas_of(menu)
                self.assertTrue(e2e.wait_for(lambda: "focused" in states(canvas[0]), 5))
                time.sleep(0.3)
                before = menu.screenshot()  # the first entry focused: no rectangle until a key
                s.key("Home")
                after = e2e.wait_for(lambda: (lambda shot: shot if shot.data != before.data
                                              else None)(menu.screenshot()), 3)
                self.assertIsNotNone(after, "no focus rectangle came")
                changed = {(x, y): p for x, y, p in after.pixels(0, 0, after.width, after.height)
                           if p != before.pixel(x, y)}
                x, y, w, h = menu.entry_rect(0)
                xs, ys = [px for px, _ in changed], [py for _, py in changed]
                around = (min(xs) < x and min(ys) < y and max(xs) == after.width - 1
                          and max(ys) >= y + h)
                self.assertTrue(around, "the rectangle spans %s, the entry %s"
                                % ((min(xs), min(ys), max(xs), max(ys)), (x, y, w, h)))
                # Against the picture each pixel covers, and against the pixels beside the line.
                covered = sorted(contrast(p, before.pixel(*at)) for at, p in changed.items())
                beside = sorted(contrast(p, after.pixel(px + dx, py + dy))
                                for (px, py), p in changed.items()
                                for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1))
                                if (px + dx, py + dy) not in changed
                                and 0 <= px + dx < after.width and 0 <= py + dy < after.height
                                and not e2e.is_blue(after.pixel(px + dx, py + dy)))
                problems = []
                for name, ratios in (("the picture it covers", covered),
                                     ("the pixels beside it", beside)):
                    if ratios[0] < 3:
                        problems.append("against %s: median %.2f, lowest %.2f : 1"
                                        % (name, ratios[len(ratios) // 2], ratios[0]))
                # As thick as 1/48 inch: 2 pixels at 96 dpi, 4 at 192.
                middle = x + w // 2
                thickness = sum(1 for py in range(min(ys), y) if (middle, py) in changed)
                if thickness != 2 * dpi // 96:
                    problems.append("%d pixels thick" % thickness)
                if problems:
                    self.fail("; ".join(problems) + "; screenshot " + after.save("focus"))
                menu.close()


class Keyboard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = e2e.Session()
        cls.addClassCleanup(cls.s.close)

    def setUp(self):
        e2e.set_assistive_technology(False)
        self.addCleanup(e2e.set_assistive_technology, False)

    def menu(self, **options):
        menu = self.s.start_menu(self.s.disc(), accessible=True, **options)
        self.addCleanup(menu.close)
        self.assertTrue(e2e.wait_for(menu.focused, 5))
        return menu

    def focused(self, canvas):
        return [e.name for e in canvas if "focused" in states(e)]

    def enable(self, canvas):
        """Assistive technology comes while the menu has the keyboard: the first entry takes the
        focus."""
        e2e.set_assistive_technology(True)
        self.assertTrue(e2e.wait_for(lambda: "focusable" in states(canvas[0]), 5),
                        "the entries never became focusable")
        self.assertTrue(e2e.wait_for(lambda: self.focused(canvas) == [e2e.ENTRIES[0]], 5),
                        "focused %r, not the first entry" % self.focused(canvas))

    def test_keys_choose_nothing_until_assistive_technology_is_in_use(self):
        menu = self.menu()
        canvas = canvas_of(menu)
        self.s.key("Tab", "Return", "space", "Down", "Return")
        time.sleep(0.5)
        self.assertEqual(menu.disc.recorder.starts(), [])
        self.assertEqual(self.focused(canvas), [])
        self.assertNotIn("focusable", states(canvas[0]))
        self.enable(canvas)  # a screen reader started after the menu
        self.s.key("Return")
        starts = menu.disc.recorder.wait_starts(1)
        self.assertEqual(len(starts), 1, starts)
        url = urllib.parse.urlsplit(starts[0]["argv"][-1])
        self.assertEqual((url.scheme, os.path.basename(url.path)), ("file", "line.htm"), starts)

    def test_each_key_moves_the_focus_tells_it_and_highlights_the_entry(self):
        menu = self.menu()
        canvas = canvas_of(menu)
        events = FocusEvents()
        self.addCleanup(events.close)
        self.enable(canvas)
        # Each key from the entry the one before left focused.
        table = [("Tab", WEBSITE), ("Down", INSTALL), ("Right", WHATS_NEW), ("Up", INSTALL),
                 ("Left", WEBSITE), ("shift+Tab", PRODUCT_INFO), ("shift+Tab", EXIT),
                 ("Tab", PRODUCT_INFO), ("End", EXIT), ("Home", PRODUCT_INFO),
                 ("Escape", PRODUCT_INFO)]
        for key, expected in table:
            with self.subTest(key=key):
                self.s.key(key)
                caption = e2e.ENTRIES[expected]
                self.assertTrue(e2e.wait_for(lambda: self.focused(canvas) == [caption], 3),
                                "%s: focused %r" % (key, self.focused(canvas)))
                seen = events.pump()
                self.assertEqual(seen[-1:], [(caption, True)], key)
                wanted = ["blue" if i == expected else "black" for i in range(len(e2e.ENTRIES))]
                seen = menu.wait_colours(wanted, inset=4)
                if seen:
                    self.fail("%s: the captions show %s" % (key, seen))
        # Only ever an entry: the canvas holds the toolkit's focus but is never FOCUSED itself.
        self.assertNotIn(e2e.CAPTION, {name for name, _ in events.seen})
        self.assertNotIn("focused", states(canvas))
        self.assertEqual(menu.disc.recorder.starts(), [])

    def test_return_and_space_start_what_the_click_starts(self):
        menu = self.menu()
        canvas = canvas_of(menu)
        self.enable(canvas)
        self.s.key("Down", "Down", "Return")  # "Install the Eval"
        starts = menu.disc.recorder.wait_starts(1)
        self.assertEqual([start["what"] for start in starts], ["setup"], starts)
        self.s.key("Down", "space")  # "What's New!"
        starts = menu.disc.recorder.wait_starts(2)
        self.assertEqual(len(starts), 2, starts)
        self.assertEqual(os.path.basename(urllib.parse.urlsplit(starts[1]["argv"][-1]).path),
                         "new.htm")
        self.s.key("Down", "KP_Enter")  # "Exit"
        self.assertEqual(menu.wait_exit(5), 0, "keypad Enter on 'Exit' did not end the menu")

    def test_a_key_held_for_two_seconds_starts_once_and_a_held_arrow_moves_on(self):
        menu = self.menu()
        canvas = canvas_of(menu)
        self.enable(canvas)
        # The X server repeats a key held down, about 25 times a second after 0.66 s.
        for count, key in enumerate(("Return", "space", "KP_Enter"), 1):
            with self.subTest(key=key):
                self.s.xdotool("keydown", key)
                time.sleep(2)
                self.s.xdotool("keyup", key)
                starts = menu.disc.recorder.wait_starts(count, timeout=5)
                self.assertEqual(len(starts), count, "%s held for 2 s: %d starts in all"
                                 % (key, len(starts)))
        self.s.xdotool("keydown", "Down")
        seen = set()
        end = time.monotonic() + 2
        while time.monotonic() < end:
            seen.update(self.focused(canvas))
            time.sleep(0.05)
        self.s.xdotool("keyup", "Down")
        self.assertGreater(len(seen), 2, "a held Down moved the focus over %s only" % seen)
        self.assertEqual(len(menu.disc.recorder.starts()), 3)

    def test_a_key_held_through_a_box_opens_it_once_and_one_let_go_over_it_is_up(self):
        menu = self.menu(browser=False)
        self.enable(canvas_of(menu))

        def hold_return(seconds):
            """Holds Return down; how many times a box came up meanwhile."""
            shown, up = 0, False
            self.s.xdotool("keydown", "Return")
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                now = bool(self.s.windows_named(e2e.BOX_TITLE))
                shown, up = shown + (now and not up), now
                time.sleep(0.02)
            self.s.xdotool("keyup", "Return")
            return shown
        # The box's own button takes the key's repeat and closes it; back on the menu, the key
        # still down repeats into it, and opens nothing.
        self.assertEqual(hold_return(2.5), 1)
        self.assertTrue(e2e.wait_for(lambda: not self.s.windows_named(e2e.BOX_TITLE), 5))
        self.assertTrue(e2e.wait_for(menu.focused, 5))
        # Pressed on the menu and let go over the box (no repeat meanwhile), which Escape closes:
        # the menu never saw Return come up, and the next press is a press all the same.
        self.s.tool(["xset", "r", "rate", "5000", "25"])
        self.addCleanup(self.s.tool, ["xset", "r", "rate", "660", "25"])
        self.s.xdotool("keydown", "Return")
        self.assertTrue(e2e.wait_for(lambda: self.s.windows_named(e2e.BOX_TITLE), 5))
        self.assertTrue(e2e.wait_for(
            lambda: self.s.active_window() in self.s.windows_named(e2e.BOX_TITLE), 5))
        self.s.xdotool("keyup", "Return")
        self.s.key("Escape")
        self.assertTrue(e2e.wait_for(lambda: not self.s.windows_named(e2e.BOX_TITLE), 5))
        self.assertTrue(e2e.wait_for(menu.focused, 5))
        self.s.key("Return")
        self.assertTrue(e2e.wait_for(lambda: self.s.windows_named(e2e.BOX_TITLE), 5),
                        "a new press of Return opened no box")
        self.s.key("Return")
        self.assertTrue(e2e.wait_for(lambda: not self.s.windows_named(e2e.BOX_TITLE), 5))
        self.assertTrue(menu.alive())

    def test_a_burst_of_actions_on_one_entry_is_one_click(self):
        from gi.repository import Gio, GLib
        menu = self.menu()
        install = canvas_of(menu)[INSTALL]
        address = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
             "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"], check=True,
            stdout=subprocess.PIPE, text=True).stdout.strip()[2:-3]  # ('...',)
        bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.addCleanup(bus.close_sync, None)
        answers = []
        # Held while the three requests come, so that they all wait for it together.
        os.kill(menu.process.pid, signal.SIGSTOP)
        try:
            for _ in range(3):
                bus.call(install.app.bus_name, install.path, "org.a11y.atspi.Action", "DoAction",
                         GLib.Variant("(i)", (0,)), GLib.VariantType("(b)"),
                         Gio.DBusCallFlags.NONE, 5000, None,
                         lambda bus_, result: answers.append(bus_.call_finish(result)[0]))
            time.sleep(0.5)
        finally:
            os.kill(menu.process.pid, signal.SIGCONT)
        context = GLib.MainContext.default()

        def answered():
            while context.iteration(False):
                pass
            return len(answers) == 3
        self.assertTrue(e2e.wait_for(answered, 5), answers)
        self.assertEqual(answers, [True] * 3)
        menu.disc.recorder.wait_starts(1)
        time.sleep(1)
        self.assertEqual([start["what"] for start in menu.disc.recorder.starts()], ["setup"])

    def test_nothing_starts_while_a_box_holds_the_menu(self):
        menu = self.menu(browser=False)
        canvas = canvas_of(menu)
        self.enable(canvas)
        self.s.key("Return")  # "Product Info" with no browser: the box
        self.assertTrue(e2e.wait_for(lambda: self.s.windows_named(e2e.BOX_TITLE), 5))
        self.assertTrue(e2e.wait_for(lambda: "enabled" not in states(canvas[INSTALL]), 5),
                        "the entries stayed available under the box")
        for _ in range(3):
            canvas[INSTALL].queryAction().doAction(0)
        time.sleep(1)
        self.assertEqual(len(self.s.windows_named(e2e.BOX_TITLE)), 1)
        self.s.key("Return")
        self.assertTrue(e2e.wait_for(lambda: not self.s.windows_named(e2e.BOX_TITLE), 5))
        time.sleep(0.5)
        self.assertEqual(menu.disc.recorder.starts(), [])
        self.assertTrue(menu.alive())
        # The entry that had the focus has it again, alone.
        self.assertTrue(e2e.wait_for(lambda: self.focused(canvas) == [e2e.ENTRIES[0]], 5),
                        self.focused(canvas))
        self.assertIn("enabled", states(canvas[INSTALL]))


if __name__ == "__main__":
    e2e.main()
