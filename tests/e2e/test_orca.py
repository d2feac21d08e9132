"""A real screen reader: Orca, speaking through speech-dispatcher into a file, as a blind user
hears the menu. At start it says the first entry and its role, after a box the entry that has the
focus again, each entry as the keys move the focus, and flat review reads the five entries,
whether the menu or Orca came first, under openbox and GNOME's mutter.

The tests' own Orca runs on the test group's session bus (dbus-run-session), X display, runtime,
XDG and home folders, with its own speech-dispatcher: it cannot see or reach a screen reader the
user runs, nor that one it."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session as e2e  # noqa: E402
import harness  # noqa: E402

e2e.own_runtime_folder()

# speech-dispatcher's generic module, writing each utterance as a line.
SPEECHD_CONF = """AddModule "file" "sd_generic" "file.conf"
DefaultModule file
AudioOutputMethod "alsa"
AudioALSADevice "default"
"""
FILE_MODULE_CONF = """GenericExecuteSynth "printf '%%s\\\\n' \\'$DATA\\' >> %s"
GenericLanguage "en" "en" "utf-8"
AddVoice "en" "MALE1" "x"
"""
# Without a sound device speech-dispatcher loads no module at all.
ASOUNDRC = "pcm.!default { type null }\n"

# Orca as /usr/bin/orca starts it, less its search for other Orcas of the same user (pgrep -x
# orca), which refuses to start beside one and, asked to replace them, ends them all: this one
# never looks for another. Named python3, it is not found by theirs either. ORCA_DEBUG names a
# file for Orca's debug log.
LAUNCHER = """
import os, sys
from orca import debug
if os.environ.get("ORCA_DEBUG"):
    debug.debugLevel = debug.LEVEL_ALL
    debug.eventDebugLevel = debug.LEVEL_OFF
    debug.debugFile = open(os.environ["ORCA_DEBUG"], "w")
from orca import orca
manager = orca.getSettingsManager()
manager.activate(None, {})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
"""

TITLE = "%s frame." % e2e.CAPTION
PRODUCT_INFO = "Product Info link."


class Orca:
    """The tests' own Orca on a session's display, and what it has said."""

    def __init__(self, session):
        folder = os.path.join(session.folder, "orca")
        home, config = os.path.join(folder, "home"), os.path.join(folder, "config")
        modules = os.path.join(config, "speech-dispatcher", "modules")
        os.makedirs(modules)
        os.makedirs(home)
        self.speech = os.path.join(folder, "speech.txt")
        with open(os.path.join(config, "speech-dispatcher", "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        with open(os.path.join(modules, "file.conf"), "w") as f:
            f.write(FILE_MODULE_CONF % self.speech)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write(ASOUNDRC)
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = dict(session.x_env, HOME=home, XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=os.path.join(folder, "data"), XDG_RUNTIME_DIR=runtime,
                   XDG_CACHE_HOME=os.path.join(folder, "cache"),
                   XDG_DATA_DIRS="/usr/share",  # the system's GSettings schemas
                   GSETTINGS_BACKEND="memory",
                   DBUS_SESSION_BUS_ADDRESS=os.environ["DBUS_SESSION_BUS_ADDRESS"])
        if os.environ.get("EVALMENU_ORCA_DEBUG"):  # a file for Orca's debug log, by hand
            env["ORCA_DEBUG"] = os.environ["EVALMENU_ORCA_DEBUG"]
        self.log_path = os.path.join(folder, "orca.log")
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen([e2e.PYTHON, "-c", LAUNCHER], env=env,
                                            stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        if self.wait_said("Screen reader on.", 30) is None:
            self.close()
            raise AssertionError("Orca never said it was on: %r" % self.said())

    def said(self):
        try:
            with open(self.speech) as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def wait_said(self, text, timeout=10, after=0):
        """Waits until a line from `after` on holds text; its index, or None."""
        def find():
            lines = self.said()
            return next((i for i in range(after, len(lines)) if text in lines[i]), None)
        found = e2e.wait_for(lambda: (lambda i: i is not None and (i,))(find()), timeout)
        return found[0] if found else None

    def close(self):
        harness.stop(self.process, group=True)


class ScreenReader(unittest.TestCase):
    def start(self, wm="openbox", orca_first=True, **menu_options):
        """A session, Orca, and the menu, in the order asked."""
        self.s = e2e.Session(wm=wm)
        self.addCleanup(self.s.close)
        e2e.set_assistive_technology(False)  # as no screen reader has run yet
        if not orca_first:
            self.menu = self.s.start_menu(self.s.disc(), accessible=True, **menu_options)
            self.addCleanup(self.menu.close)
        self.orca = Orca(self.s)
        self.addCleanup(self.orca.close)
        if orca_first:
            self.menu = self.s.start_menu(self.s.disc(), accessible=True, **menu_options)
            self.addCleanup(self.menu.close)

    def transcript(self, after=0):
        return "%r" % self.orca.said()[after:]

    def assert_said_in_order(self, texts, after=0, why=""):
        """Each text said, each after the one before it; returns the line after the last."""
        at = after
        for text in texts:
            found = self.orca.wait_said(text, after=at)
            self.assertIsNotNone(found, "%sOrca did not say %r: %s"
                                 % (why, text, self.transcript(after)))
            at = found + 1
        return at

    def test_at_start_it_says_the_window_once_then_the_first_entry_and_its_role(self):
        for wm in ("openbox", "mutter"):
            with self.subTest(wm=wm):
                self.start(wm)
                self.assert_said_in_order([TITLE, PRODUCT_INFO], why="%s: " % wm)
                said = self.orca.said()
                self.assertEqual([line for line in said if e2e.CAPTION in line], [TITLE],
                                 "%s: the title again: %r" % (wm, said))
                self.doCleanups()

    def test_each_entry_is_spoken_with_its_role_as_the_keys_move(self):
        self.start()
        at = self.assert_said_in_order([PRODUCT_INFO])
        for key, spoken in (("Tab", "ZEPA's Website link."), ("Down", "Install the Eval push button."),
                            ("Home", PRODUCT_INFO), ("End", "Exit push button.")):
            self.s.key(key)
            at = self.assert_said_in_order([spoken], after=at, why="%s: " % key)
        self.assertEqual(self.menu.disc.recorder.starts(), [])

    def test_after_a_box_it_says_the_focused_entry_again(self):
        self.start(wm="mutter", browser=False)
        at = self.assert_said_in_order([PRODUCT_INFO])
        self.s.key("Return")  # no browser: the box, read out
        at = self.assert_said_in_order([e2e.BOX_TITLE] + e2e.MESSAGE.split("\r") +
                                       ["OK push button."], after=at, why="the box: ")
        self.s.key("Return")
        back = self.assert_said_in_order([TITLE, PRODUCT_INFO], after=at, why="after the box: ")
        # The window, then the entry: nothing between them, nothing of a panel.
        self.assertEqual(self.orca.said()[back - 2:back], [TITLE, PRODUCT_INFO],
                         self.transcript(at))

    def test_flat_review_reads_the_five_entries_whoever_came_first(self):
        for orca_first in (True, False):
            with self.subTest(orca_first=orca_first):
                self.start(wm="mutter", orca_first=orca_first)
                at = self.assert_said_in_order([TITLE])
                self.orca.wait_said(PRODUCT_INFO, after=at, timeout=5)  # where review starts
                self.s.key("KP_Subtract")  # into flat review, at its first line
                at = self.assert_said_in_order(["Entering flat review.", e2e.ENTRIES[0]],
                                               after=at)
                for entry in e2e.ENTRIES[1:]:
                    self.s.key("KP_Page_Up")  # the next line
                    at = self.assert_said_in_order([entry], after=at, why="next line: ")
                self.s.key("KP_Subtract")
                self.assert_said_in_order(["Leaving flat review."], after=at)
                self.doCleanups()


if __name__ == "__main__":
    e2e.main()
