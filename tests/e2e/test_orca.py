"""A real screen reader: Orca, speaking through speech-dispatcher into a file, announces the menu
when it appears and each entry as the keys move the focus. Runs on a session bus of its own
(dbus-run-session), which the accessibility bus joins."""

import os
import subprocess
import sys
import time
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


class ScreenReader(unittest.TestCase):
    def setUp(self):
        self.s = e2e.Session()
        self.addCleanup(self.s.close)
        folder = os.path.join(self.s.folder, "orca")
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
        env = dict(self.s.x_env, HOME=home, XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=os.path.join(folder, "data"), XDG_RUNTIME_DIR=runtime,
                   XDG_CACHE_HOME=os.path.join(folder, "cache"),
                   XDG_DATA_DIRS="/usr/share",  # the system's GSettings schemas
                   GSETTINGS_BACKEND="memory",
                   DBUS_SESSION_BUS_ADDRESS=os.environ["DBUS_SESSION_BUS_ADDRESS"])
        self.log = open(os.path.join(folder, "orca.log"), "w")
        self.addCleanup(self.log.close)
        self.orca = subprocess.Popen(["orca", "--replace"], env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        self.addCleanup(harness.stop, self.orca, group=True)
        if not self.wait_said("Screen reader on.", 30):
            self.fail("Orca never said it was on: %r" % self.said())

    def said(self):
        try:
            with open(self.speech) as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def wait_said(self, text, timeout=10, after=0):
        return e2e.wait_for(lambda: any(text in line for line in self.said()[after:]), timeout)

    def test_the_menu_is_announced_and_each_entry_spoken_as_the_keys_move(self):
        menu = self.s.start_menu(self.s.disc(), accessible=True)
        self.addCleanup(menu.close)
        # Nobody activates it: it has the focus as it appears.
        self.assertTrue(self.wait_said("%s frame." % e2e.CAPTION),
                        "the menu was not announced: %r" % self.said())
        checks = [("Tab", ["Product Info", "link"]), ("Down", ["ZEPA's Website"])]
        for key, words in checks:
            before = len(self.said())
            self.s.key(key)
            for word in words:
                self.assertTrue(self.wait_said(word, after=before),
                                "%s: Orca did not say %r: %r" % (key, word, self.said()[before:]))
        self.assertEqual(menu.disc.recorder.starts(), [])


if __name__ == "__main__":
    e2e.main()
