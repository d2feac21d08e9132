"""What the entries start under Wine: the browser by the registry's command, as it stands or
expanded and of any length, setup.exe from the disc folder, Exit; the box when there is no
browser."""

import os
import shutil
import time

from session import BOX_TITLE, FAKE, FAKE_BROWSER, MENU_TITLE, SITE, UnderWine, wait_for


class Commands(UnderWine):
    def test_browser_entries_receive_quoted_command_lines(self):
        padded = '"%s" ' % FAKE_BROWSER
        padded += "x" * (255 - len(padded))  # 255 bytes, with its NUL the whole buffer
        browser = '"c:\\program files\\fake browser\\fake.exe"'
        cases = [
            # folder, registered command, entries clicked and what the browser receives
            (r"C:\Eval CD", '"%s" -url "%%1"' % FAKE_BROWSER, [
                (0, FAKE_BROWSER, browser + ' "file://C:\\Eval CD\\line.htm"'),
                (1, FAKE_BROWSER, browser + " " + SITE),
                (3, FAKE_BROWSER, browser + ' "file://C:\\Eval CD\\new.htm"'),
            ]),
            (r"C:\EVAL", r"C:\Fake\FAKE.EXE %1", [
                (0, r"C:\Fake\FAKE.EXE", r'"c:\fake\fake.exe" file://C:\EVAL\line.htm'),
                (3, r"C:\Fake\FAKE.EXE", r'"c:\fake\fake.exe" file://C:\EVAL\new.htm'),
            ]),
            (r"C:\EVAL", padded, [
                (0, FAKE_BROWSER, browser + r" file://C:\EVAL\line.htm"),
            ]),
        ]
        for folder, command, clicks in cases:
            with self.subTest(folder=folder, command=command[:40]):
                self.wine.clear_received()
                menu = self.start(folder, command)
                for count, (index, module, line) in enumerate(clicks, 1):
                    menu.click(index)
                    self.assertTrue(self.wait_received(count), "entry %d started nothing" % index)
                    got_module, directory, got_line = self.wine.received()[-1]
                    self.assertEqual(got_line, line)
                    self.assertEqual(got_module.lower(), module.lower())
                    # Not the disc folder: the disc can be ejected while the browser runs.
                    self.assertEqual(directory.rstrip("\\").lower(), self.wine.profile.lower())
                self.assertTrue(menu.running())
                self.assertEqual(len(self.wine.received()), len(clicks))
                menu.close()

    def test_an_expandable_or_long_command_starts_the_browser(self):
        # The 32-bit menu's %ProgramFiles% (in a 64-bit prefix, "Program Files (x86)").
        program_files = self.wine.probe("expand", "%ProgramFiles%")["expanded"]
        self.assertTrue(program_files and "%" not in program_files, program_files)
        expanded = program_files + r"\Fake Browser\fake.exe"
        if not os.path.exists(self.wine.unix_path(expanded)):
            os.makedirs(os.path.dirname(self.wine.unix_path(expanded)), exist_ok=True)
            shutil.copy(FAKE, self.wine.unix_path(expanded))
        variable = r'"%ProgramFiles%\Fake Browser\fake.exe" "%1"'
        # 255 bytes as stored, so the NUL fills the 256; over them once expanded.
        crossing = r'"%ProgramFiles%\Fake Browser\fake.exe" '
        crossing += "y" * (255 - len(crossing))
        self.assertGreater(len(program_files), len("%ProgramFiles%"))
        long_command = '"%s" ' % FAKE_BROWSER
        page = r" file://C:\EVAL\line.htm"
        cases = [
            # what the key holds, whether a REG_EXPAND_SZ, the module started, its command line
            (variable, True, expanded, '"%s"%s' % (expanded.lower(), page)),
            (crossing, True, expanded, '"%s"%s' % (expanded.lower(), page)),
            (long_command + "x" * (256 - len(long_command)), False, FAKE_BROWSER,
             '"%s"%s' % (FAKE_BROWSER.lower(), page)),
            (long_command + "x" * 3000, False, FAKE_BROWSER,
             '"%s"%s' % (FAKE_BROWSER.lower(), page)),
        ]
        for command, expandable, module, line in cases:
            with self.subTest(command=command[:50], length=len(command), expandable=expandable):
                self.wine.clear_received()
                menu = self.start(r"C:\EVAL", command, expandable)
                if expandable:
                    self.assertIn("REG_EXPAND_SZ    " + command, self.wine.browser_command())
                menu.click(0)
                self.assertTrue(self.wait_received(1), "the browser was not started")
                self.assertFalse(self.wine.windows_named(BOX_TITLE), "a message box")
                got_module, _, got_line = self.wine.received()[0]
                self.assertEqual(got_module.lower(), module.lower())
                self.assertEqual(got_line, line)
                self.assertTrue(menu.running())
                menu.close()

    def test_setup_starts_from_the_working_directory(self):
        # The program file lies on Z:, far from the disc folder it is started in.
        menu = self.start(r"C:\Eval CD")
        menu.click(2)
        self.assertTrue(self.wait_received(1), "setup.exe was not started")
        module, directory, line = self.wine.received()[0]
        self.assertEqual(module, r"C:\Eval CD\setup.exe")
        self.assertEqual(line, r'"C:\Eval CD\setup.exe"')
        self.assertEqual(directory.rstrip("\\"), r"C:\Eval CD")
        self.assertTrue(menu.running())

    def test_exit_ends_the_process(self):
        menu = self.start(r"C:\EVAL")
        menu.click(4)
        self.assertTrue(wait_for(lambda: menu.process.poll() is not None, 20),
                        "still running")
        self.assertEqual(menu.process.returncode, 0)
        self.assertTrue(wait_for(lambda: not self.wine.windows_named(MENU_TITLE), 10))
        self.assertEqual(self.wine.received(), [])

    def test_no_browser_shows_the_message_and_starts_nothing(self):
        menu = self.start(r"C:\Eval CD", None)  # no key
        menu.click(0)
        self.wait_box()
        self.assert_box_shows_the_message()
        self.dismiss_box()
        time.sleep(1)
        self.assertEqual(self.wine.received(), [])
        self.assertTrue(menu.running())
        window = self.wine.window(MENU_TITLE)
        self.assertTrue(window["enabled"])
        # The keyboard is the menu's again, for a screen reader and Alt+F4.
        self.assertTrue(window["foreground"] and window["focus"], window)
