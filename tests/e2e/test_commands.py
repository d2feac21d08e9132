"""Clicking the menu's entries: the pages and the site in the default browser, the installer, Exit,
and the message box when there is nothing to start with."""

import os
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session as e2e  # noqa: E402

PRODUCT_INFO, WEBSITE, INSTALL, WHATS_NEW, EXIT = range(5)
HAND = e2e.HAND
PICTURE_POINT = (100, 200)


def same_path(a, b):
    return os.path.realpath(a) == os.path.realpath(b)


class Commands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = e2e.Session()
        cls.addClassCleanup(cls.s.close)

    def start(self, disc_name="disc", browser=True, setup=True):
        menu = self.s.start_menu(self.s.disc(disc_name, setup), browser=browser)
        self.addCleanup(menu.close)
        return menu

    def click_entry(self, menu, index, repeat=1):
        # From the picture, so the click is the pointer's first arrival on the entry.
        menu.move(*PICTURE_POINT)
        menu.click_at(*menu.entry_point(index), repeat=repeat)

    def assertStarted(self, menu, index, starts):
        """One start, of what entry index opens."""
        caption = e2e.ENTRIES[index]
        self.assertEqual(len(starts), 1, "clicking %r started %d programs: %s"
                         % (caption, len(starts), starts))
        start = starts[0]
        argv = start["argv"]
        if index == INSTALL:
            self.assertEqual(start["what"], "setup", "%r started %s" % (caption, start))
            self.assertEqual(len(argv), 1, "setup.exe got arguments: %s" % argv)
            self.assertTrue(same_path(argv[0], menu.disc.setup), "started %s" % argv[0])
            self.assertTrue(same_path(start["cwd"], menu.disc.path),
                            "setup.exe ran in %s, not in the disc folder %s"
                            % (start["cwd"], menu.disc.path))
            return
        self.assertEqual(start["what"], "browser", "%r started %s" % (caption, start))
        self.assertEqual(len(argv), 2, "the browser got %s" % argv)
        self.assertTrue(same_path(start["cwd"], menu.home),
                        "the browser ran in %s, not in the home folder" % start["cwd"])
        if index == WEBSITE:
            url = urllib.parse.urlsplit(argv[1])
            self.assertTrue(url.scheme == "http" and url.netloc and not url.path
                            and not url.query and not url.fragment,
                            "the web site entry opened %r, not the maker's http:// address"
                            % argv[1])
        else:
            page = os.path.join(os.path.realpath(menu.disc.path),
                                "line.htm" if index == PRODUCT_INFO else "new.htm")
            self.assertEqual(argv[1], e2e.file_url(page), "%r opened the wrong page" % caption)

    def test_each_entry_starts_its_command(self):
        for index in (PRODUCT_INFO, WEBSITE, INSTALL, WHATS_NEW):
            with self.subTest(e2e.ENTRIES[index]):
                menu = self.start()
                self.click_entry(menu, index)
                self.assertStarted(menu, index, menu.disc.recorder.wait_starts(1))
                self.assertTrue(menu.alive(), "the menu ended after %r" % e2e.ENTRIES[index])
                menu.close()

    def test_page_url_of_a_folder_with_blanks_hash_question_mark_and_percent(self):
        menu = self.start(disc_name="Eval CD #1 ?50% off")
        self.click_entry(menu, PRODUCT_INFO)
        starts = menu.disc.recorder.wait_starts(1)
        self.assertStarted(menu, PRODUCT_INFO, starts)
        # Spelled out as well, so that an encoder mistake shared with file_url() still shows.
        self.assertTrue(
            starts[0]["argv"][1].endswith("/Eval%20CD%20%231%20%3F50%25%20off/line.htm"),
            starts[0]["argv"][1])

    def test_exit_ends_the_program_at_once(self):
        menu = self.start()
        self.click_entry(menu, EXIT)
        status = menu.wait_exit(2)
        self.assertEqual(status, 0, "after 'Exit' the menu is %s" % (
            "still running" if status is None else "gone with status %s" % status))
        self.assertEqual(menu.disc.recorder.starts(), [])

    def test_keys_and_a_double_click_on_the_picture_start_nothing(self):
        menu = self.start()
        menu.move(*PICTURE_POINT)
        menu.wait_focused()
        for key in ("Tab", "Return", "Escape", "Tab", "Tab", "Return", "space"):
            self.s.key(key)
        menu.click_at(*PICTURE_POINT, repeat=2)
        menu.click_at(300, 112, repeat=2)  # the band between the first two entries
        time.sleep(0.5)
        self.assertTrue(menu.alive(), "the menu ended")
        self.assertEqual(menu.disc.recorder.starts(), [],
                         "keys or a double click on the picture started something")
        self.assertEqual(self.s.windows_named(e2e.BOX_TITLE), [], "a message box came up")

    def test_a_double_click_on_an_entry_starts_once(self):
        menu = self.start()
        for index in (PRODUCT_INFO, INSTALL):
            with self.subTest(e2e.ENTRIES[index]):
                before = len(menu.disc.recorder.starts())
                self.click_entry(menu, index, repeat=2)
                starts = menu.disc.recorder.wait_starts(before + 1)[before:]
                self.assertStarted(menu, index, starts)
                time.sleep(0.5)  # past the double-click time, so the next pair is a pair again

    def dismiss_box(self, menu, what):
        boxes = e2e.wait_for(lambda: self.s.windows_named(e2e.BOX_TITLE), 5)
        self.assertTrue(boxes, "%s no window titled %r came up" % (what, e2e.BOX_TITLE))
        self.assertTrue(e2e.wait_for(lambda: self.s.active_window() in boxes, 5),
                        "%s the message box did not take the keyboard focus" % what)
        self.s.key("Return")
        self.assertTrue(e2e.wait_for(lambda: not self.s.windows_named(e2e.BOX_TITLE), 5),
                        "%s Return did not dismiss the message box" % what)

    def test_without_a_browser_the_pages_and_site_show_the_box(self):
        menu = self.start(browser=False)
        for index in (PRODUCT_INFO, WEBSITE, WHATS_NEW):
            with self.subTest(e2e.ENTRIES[index]):
                self.click_entry(menu, index)
                self.dismiss_box(menu, "with no browser, after clicking %r" % e2e.ENTRIES[index])
        time.sleep(0.3)
        self.assertEqual(menu.disc.recorder.starts(), [])
        self.assertTrue(menu.alive(), "the menu ended after the message box")
        # The installer does not need a browser.
        self.click_entry(menu, INSTALL)
        self.assertStarted(menu, INSTALL, menu.disc.recorder.wait_starts(1))

    def test_the_hourglass_shows_until_the_start_is_over(self):
        arrow = self.s.desktop_cursor()

        def hourglass():
            # Neither arrow nor hand: a watch, its hotspot in its middle.
            c = self.s.cursor()
            return c and c[:4] != arrow[:4] and c[:4] != HAND and abs(c[2] - c[0] / 2) <= 2 \
                and abs(c[3] - c[1] / 2) <= 2 and c
        menu = self.start(setup=False)
        self.click_entry(menu, INSTALL)
        # The failed start's box is up: the start is not over yet.
        self.assertTrue(e2e.wait_for(lambda: self.s.windows_named(e2e.BOX_TITLE), 5))
        for where, point in (("over the picture", (20, 20)),
                             ("over 'Product Info'", menu.entry_point(PRODUCT_INFO))):
            with self.subTest(where):
                menu.move(*point)  # beside the box, which stands over the menu's middle
                self.assertTrue(e2e.wait_for(hourglass, 3), "%s while the start runs the pointer "
                                "is %s, not the hourglass" % (where, self.s.cursor()))
        self.dismiss_box(menu, "after the failed start")
        menu.move(20, 20)
        self.assertTrue(e2e.wait_for(lambda: self.s.cursor()[:4] == arrow[:4], 3),
                        "after the start the pointer is %s, not the arrow" % (self.s.cursor(),))

    def test_missing_setup_shows_the_box_and_the_menu_stays(self):
        menu = self.start(setup=False)
        self.click_entry(menu, INSTALL)
        e2e.wait_for(lambda: self.s.windows_named(e2e.BOX_TITLE), 5)
        # The box is modal: a click on the menu behind it reaches no entry.
        menu.click_at(*menu.entry_point(WEBSITE))
        self.dismiss_box(menu, "with setup.exe missing, after clicking 'Install the Eval'")
        time.sleep(0.5)
        self.assertEqual(menu.disc.recorder.starts(), [],
                         "a click on the menu while the box was up started something")
        self.assertTrue(menu.alive(), "the menu ended after the message box")
        self.assertEqual(self.s.windows_named(e2e.CAPTION).count(menu.window), 1,
                         "the menu's window is gone after the message box")


@unittest.skipUnless(os.geteuid() == 0, "runs the menu as nobody, which takes root")
class AtTheProcessLimit(unittest.TestCase):
    """A user at RLIMIT_NPROC: no process and no thread can be made. Every start fails, and the
    box says so each time; the toolkit ends the program where it needs a thread of its own."""

    AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]

    @classmethod
    def setUpClass(cls):
        cls.s = e2e.Session()
        cls.addClassCleanup(cls.s.close)
        os.chmod(cls.s.folder, 0o755)  # for nobody to reach the disc folder

    def test_each_failed_start_shows_the_box_and_the_menu_stays(self):
        disc = self.s.disc()
        subprocess.run(["chown", "-R", "nobody:nogroup", disc.root], check=True)
        menu = self.s.start_menu(disc, command=self.AS_NOBODY + [e2e.evalmenu_path()])
        self.addCleanup(menu.close)
        time.sleep(1)  # past the first frame and what the idle after it does
        # The limit counts all of nobody's tasks, so the menu's own count reaches it. A process
        # of another user may not set it (no CAP_SYS_RESOURCE in a container): nobody does.
        tasks = len(os.listdir("/proc/%d/task" % menu.process.pid))
        subprocess.run(self.AS_NOBODY + ["prlimit", "--pid", str(menu.process.pid),
                                         "--nproc=%d:" % tasks], check=True)
        for index in (PRODUCT_INFO, INSTALL):
            with self.subTest(e2e.ENTRIES[index]):
                menu.move(*PICTURE_POINT)
                menu.click_at(*menu.entry_point(index))
                boxes = e2e.wait_for(lambda: self.s.windows_named(e2e.BOX_TITLE) or
                                     not menu.alive(), 5)
                self.assertTrue(menu.alive(), "the menu ended with status %s at the process "
                                "limit%s" % (menu.process.returncode, menu._stderr_note()))
                self.assertTrue(boxes, "no message box at the process limit")
                self.assertTrue(e2e.wait_for(lambda: self.s.active_window() in boxes, 5),
                                "the message box did not take the keyboard focus")
                self.s.key("Return")
                self.assertTrue(e2e.wait_for(lambda: not self.s.windows_named(e2e.BOX_TITLE),
                                             5), "Return did not dismiss the message box")
        time.sleep(0.5)
        self.assertTrue(menu.alive(), "the menu ended after the boxes%s" % menu._stderr_note())
        self.assertEqual(disc.recorder.starts(), [])


PE_FILE = b"MZ\x90\x00\x03\x00\x00\x00PE\x00\x00"


class StartupNotification(unittest.TestCase):
    """What the desktop is told of a start: only a browser whose entry asks is announced, a
    failed start is withdrawn at once, and setup.exe is never announced."""

    @classmethod
    def setUpClass(cls):
        cls.s = e2e.Session()
        cls.addClassCleanup(cls.s.close)
        cls.probe = e2e.StartupMessages(cls.s)
        cls.addClassCleanup(cls.probe.close)

    def start(self, browser=True, setup=True):
        # Started the way a desktop starts it, with an id of its own that no child may reuse.
        menu = self.s.start_menu(self.s.disc("Eval CD", setup), browser=browser,
                                 environment={"DESKTOP_STARTUP_ID": "the-menus-own_TIME0"})
        self.addCleanup(menu.close)
        return menu

    def click(self, menu, index):
        menu.move(*PICTURE_POINT)
        menu.click_at(*menu.entry_point(index))

    def test_a_browser_that_asks_is_announced_under_its_name_and_gets_the_id(self):
        menu = self.start(browser="StartupNotify=true\n")
        before = len(self.probe.of_kind("new"))
        self.click(menu, PRODUCT_INFO)
        starts = menu.disc.recorder.wait_starts(1)
        self.assertEqual(len(starts), 1, starts)
        announced = self.probe.of_kind("new")[before:]
        self.assertEqual(len(announced), 1, announced)
        _, fields = announced[0]
        self.assertEqual(fields.get("NAME"), "Fake Browser", fields)
        self.assertEqual(starts[0]["startup_id"], fields.get("ID"))

    def test_a_browser_that_does_not_ask_and_setup_exe_are_not_announced(self):
        menu = self.start()
        before = len(self.probe.messages)
        for index in (PRODUCT_INFO, INSTALL):
            self.click(menu, index)
        starts = menu.disc.recorder.wait_starts(2)
        self.assertEqual([(st["what"], st["startup_id"]) for st in starts],
                         [("browser", None), ("setup", None)])
        self.assertEqual(self.probe.messages[before:], [])

    def dismiss_box(self):
        boxes = e2e.wait_for(lambda: self.s.windows_named(e2e.BOX_TITLE), 5)
        self.assertTrue(boxes, "no message box came up")
        self.s.tool(["wmctrl", "-i", "-a", hex(boxes[0])])
        self.s.key("Return")
        self.assertTrue(e2e.wait_for(lambda: not self.s.windows_named(e2e.BOX_TITLE), 5))

    def test_a_failed_start_leaves_no_announcement_standing(self):
        # (what, announced): the browser that asks is announced, then withdrawn at once.
        for what, announced in (("a browser that asks but is gone", 1),
                                ("setup.exe that is a Windows program", 0)):
            with self.subTest(what):
                if announced:
                    menu = self.start(browser="StartupNotify=true\n")
                    os.remove(menu.browser)  # found at start-up, gone at the click
                    index = PRODUCT_INFO
                else:
                    menu = self.start(setup=False)
                    with open(menu.disc.setup, "wb") as f:  # no handler for it here
                        f.write(PE_FILE)
                    index = INSTALL
                before = len(self.probe.messages)
                self.click(menu, index)
                self.dismiss_box()
                time.sleep(1)
                seen = self.probe.messages[before:]
                kinds = [(at, text.partition(":")[0],
                          e2e.StartupMessages.fields(text.partition(":")[2]).get("ID"))
                         for at, text in seen]
                new = [(at, i) for at, kind, i in kinds if kind == "new"]
                removed = {i: at for at, kind, i in kinds if kind == "remove"}
                self.assertEqual(len(new), announced, seen)
                for at, startup_id in new:
                    self.assertIn(startup_id, removed, "%s stays announced: %s" % (what, seen))
                    self.assertLess(removed[startup_id] - at, 1.0, seen)
                self.assertEqual(menu.disc.recorder.starts(), [])
                menu.close()

if __name__ == "__main__":
    e2e.main()
