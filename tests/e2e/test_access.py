"""The menu as a screen reader finds it over AT-SPI: the picture and the five entries with their
names, roles, states and extents at 96 and 120 dpi; the entries' one action; the message box's
text. Runs on a session bus of its own (dbus-run-session), which the accessibility bus joins."""

import os
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session as e2e  # noqa: E402

import pyatspi  # noqa: E402

ROLES = [entry["role"] for entry in e2e.DESIGN["entries"]]  # as AT-SPI names them
PRODUCT_INFO, WEBSITE, EXIT = 0, 1, 4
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


class AccessibleTree(unittest.TestCase):
    def test_six_children_at_96_and_120_dpi(self):
        for dpi in (96, 120):
            with self.subTest(dpi=dpi):
                s = e2e.Session(dpi=dpi)
                self.addCleanup(s.close)
                menu = s.start_menu(s.disc(), accessible=True)
                canvas = canvas_of(menu)
                self.assertEqual(canvas.name, e2e.CAPTION)
                children = list(canvas)
                self.assertEqual(len(children), 6, [c.name for c in children])
                picture, entries = children[0], children[1:]
                self.assertEqual(picture.getRoleName(), "image")
                self.assertEqual(extents(picture, pyatspi.WINDOW_COORDS),
                                 (0, 0, menu.width, menu.height))
                for i, entry in enumerate(entries):
                    caption = e2e.ENTRIES[i]
                    self.assertEqual(entry.name, caption)
                    self.assertEqual(entry.getRoleName(), ROLES[i], caption)
                    self.assertEqual(entry.getIndexInParent(), i + 1, caption)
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


class Actions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = e2e.Session()
        cls.addClassCleanup(cls.s.close)

    def entry(self, menu, index):
        return canvas_of(menu)[index + 1]

    def test_click_opens_the_site_and_exit_ends_the_program(self):
        menu = self.s.start_menu(self.s.disc(), accessible=True)
        self.addCleanup(menu.close)
        self.assertTrue(self.entry(menu, WEBSITE).queryAction().doAction(0))
        starts = menu.disc.recorder.wait_starts(1)
        self.assertEqual(len(starts), 1, starts)
        url = urllib.parse.urlsplit(starts[0]["argv"][1])
        self.assertEqual((url.scheme, url.path), ("http", ""), starts[0])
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

if __name__ == "__main__":
    e2e.main()
