"""The menu under openbox, with Wine's Managed mode on, as an X desktop has it."""

import subprocess
import tempfile

from session import AT_SETTINGS, MENU_TITLE, OBJID_CLIENT, FocusEvents, UnderWine, wait_for
import harness  # noqa: E402  (session puts the tests folder on the path)


class UnderAWindowManager(UnderWine):
    """The menu as Wine maps it for an X desktop: its windows managed by openbox, which frames
    them and gives the focus, as a user's desktop does."""

    def setUp(self):
        super().setUp()
        self.wine.set_managed(True)
        self.wm_home = tempfile.mkdtemp(prefix="openbox-", dir=self.wine.root)
        self.wm = subprocess.Popen(["openbox"], env=dict(self.wine.env, HOME=self.wm_home),
                                   stdout=self.wine._log("openbox"), stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
        root = lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                      env=self.wine.env, capture_output=True, text=True).stdout
        if not wait_for(lambda: "window id" in root(), 20):
            raise RuntimeError("openbox did not start")

    def tearDown(self):
        super().tearDown()  # the menus first, while their window manager runs
        harness.stop(self.wm, grace=10)
        self.wine.set_managed(False)
        for name in AT_SETTINGS:
            self.wine.set_setting(name, False)

    def x_focus(self):
        """The X window that has the input focus."""
        out = self.wine.xdotool("getwindowfocus", check=False).strip()
        return int(out) if out.isdigit() else None

    def test_the_keys_reach_the_menu_as_it_appears(self):
        self.wine.set_setting("screenreader", True)
        self.start(r"C:\Eval CD")
        self.assertTrue(wait_for(lambda: self.x_focus() in self.wine.windows_named(MENU_TITLE),
                                 10), "the X input focus is on %s, not on the menu's window %s"
                        % (self.x_focus(), self.wine.windows_named(MENU_TITLE)))
        events = FocusEvents(self.wine, MENU_TITLE)
        try:
            self.wine.xdotool("key", "Tab")
            self.assertTrue(wait_for(lambda: events.received(), 10), "Tab moved no focus")
            self.assertEqual(events.received(), [(OBJID_CLIENT, 2)])
        finally:
            events.stop()
