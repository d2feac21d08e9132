"""Clicking the menu's entries: the pages and the site in the default browser, the installer, Exit,
and the message box when there is nothing to start with."""

import os
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session as e2e  # noqa: E402

PRODUCT_INFO, WEBSITE, INSTALL, WHATS_NEW, EXIT = range(5)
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


if __name__ == "__main__":
    e2e.main()
