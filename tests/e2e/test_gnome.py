"""The menu under GNOME's window manager: off the task bar, a close button only, and placed by
the desktop rather than centred over the user's window."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session as e2e  # noqa: E402

SCREEN = (1280, 1024)


class UnderMutter(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = e2e.Session(wm="mutter", screen="%dx%dx24" % SCREEN)
        cls.addClassCleanup(cls.s.close)
        # The user's window, in the middle of the screen, before the menu comes.
        w, h = 600, 400
        cls.other = e2e.subprocess.Popen(
            ["xmessage", "-geometry", "%dx%d+%d+%d" % (w, h, (SCREEN[0] - w) // 2,
                                                       (SCREEN[1] - h) // 2), "the user's window"],
            env=cls.s.x_env, stdout=e2e.subprocess.DEVNULL, stderr=e2e.subprocess.DEVNULL)
        cls.addClassCleanup(e2e._stop, cls.other)
        if not e2e.wait_for(lambda: cls.s.tool_out(["xdotool", "search", "--onlyvisible",
                                                    "--class", "Xmessage"]), 10):
            raise RuntimeError("the user's window did not come up")
        cls.menu = cls.s.start_menu(cls.s.disc())

    def test_the_menu_is_off_the_task_bar(self):
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", self.menu.atoms("_NET_WM_STATE"))

    def test_the_frame_offers_move_and_close_only(self):
        actions = self.menu.atoms("_NET_WM_ALLOWED_ACTIONS")
        self.assertLessEqual({"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE"}, actions)
        offered = actions & {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                             "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE",
                             "_NET_WM_ACTION_FULLSCREEN"}
        self.assertEqual(offered, set(), "mutter offers %s for the menu's frame" % offered)

    def test_the_menu_is_not_centred_over_the_users_window(self):
        cx, cy = SCREEN[0] // 2, SCREEN[1] // 2
        m = self.menu
        self.assertFalse(m.x <= cx < m.x + m.width and m.y <= cy < m.y + m.height,
                         "the menu at %s covers the centre of the user's window"
                         % ((m.x, m.y, m.width, m.height),))


if __name__ == "__main__":
    e2e.main()
