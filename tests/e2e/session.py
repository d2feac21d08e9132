"""A private X session for driving the real menu: Xvfb, openbox, the menu, and what a person sees.

Everything runs against private XDG folders and a private HOME, so the host's browser is never
found or started. Tools are the Debian ones: Xvfb, openbox, xdotool, xprop, xwininfo, xrdb,
wmctrl, ImageMagick's import.
"""

import atexit
import ctypes
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
import harness  # noqa: E402
from harness import is_blue, is_ink, wait_for  # noqa: E402,F401

DESIGN = harness.design()
CAPTION = DESIGN["caption"]
BOX_TITLE = DESIGN["application_title"]
MESSAGE = DESIGN["message"]
SITE_URL = DESIGN["site_url"]
HAND = tuple(DESIGN["hand_cursor"])
ENTRIES = [entry["caption"] for entry in DESIGN["entries"]]
PICTURE = os.path.join(TOP, "assets", "picture.jpg")
SAMPLE_DISC = os.path.join(TOP, "sample-disc")
CONVERT = "/usr/bin/convert"
IMPORT = "/usr/bin/import"
PYTHON = "/usr/bin/python3"


def main():
    """Runs the calling file's tests; says nothing unless one fails."""
    # A timeout's SIGTERM still tears the sessions down, through atexit.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-") and os.access(sys.argv[1], os.X_OK):
        os.environ["EVALMENU"] = os.path.abspath(sys.argv.pop(1))
    stream = io.StringIO()
    program = unittest.main(module="__main__", exit=False, buffer=True,
                            testRunner=unittest.TextTestRunner(stream=stream, verbosity=2))
    if not program.result.wasSuccessful():
        sys.stderr.write(stream.getvalue())
        sys.exit(1)
    for test, reason in program.result.skipped:  # what did not run here, and why
        print("skipped: %s: %s" % (test.id(), reason))


def evalmenu_path():
    path = os.environ.get("EVALMENU")
    if not path:
        raise RuntimeError("name the built program in EVALMENU or as the first argument")
    return path


def cursor_probe_path():
    # By hand, the probe is where the build puts it next to the program.
    path = os.environ.get("CURSOR_PROBE") or os.path.join(
        os.path.dirname(evalmenu_path()), "tests", "e2e", "cursor_probe")
    return path


def startup_probe_path():
    return os.environ.get("STARTUP_PROBE") or os.path.join(
        os.path.dirname(evalmenu_path()), "tests", "e2e", "startup_probe")


_libc = ctypes.CDLL(None, use_errno=True)
_live_sessions = set()


def _die_with_us():
    # In the child: ended by the kernel if the test runner dies without cleaning up.
    _libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


@atexit.register
def _close_all():
    for s in list(_live_sessions):
        s.close()


_stop = harness.stop


class Image:
    """A screenshot of a window's client area as raw RGB."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def pixels(self, x0, y0, x1, y1):
        """(x, y, (r, g, b)) for x0 <= x < x1, y0 <= y < y1."""
        d, w = self.data, self.width
        for y in range(y0, y1):
            row = y * w
            for x in range(x0, x1):
                i = (row + x) * 3
                yield x, y, (d[i], d[i + 1], d[i + 2])

    def save(self, name):
        """Keeps the picture for whoever reads the failure; returns its path."""
        folder = os.path.join(tempfile.gettempdir(), "evalmenu-e2e-failures")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "%s-%d.ppm" % (re.sub(r"[^\w.-]", "_", name), os.getpid()))
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + bytes(self.data))
        return path


def expected_picture(width, height):
    """The product picture scaled per axis to the client area, as ImageMagick scales it."""
    data = subprocess.run(
        [CONVERT, PICTURE, "-resize", "%dx%d!" % (width, height), "-depth", "8", "rgb:-"],
        check=True, stdout=subprocess.PIPE).stdout
    return Image(width, height, data)


def picture_difference(shot, expected, entries, area):
    """The mean difference per channel between a screenshot and the expected picture over area
    (x0, y0, x1, y1), leaving out the entries' rectangles (x, y, w, h); 0 where none is left."""
    total = count = 0
    for x, y, p in shot.pixels(*area):
        if any(ex <= x < ex + ew and ey <= y < ey + eh for ex, ey, ew, eh in entries):
            continue
        q = expected.pixel(x, y)
        total += sum(abs(p[k] - q[k]) for k in range(3))
        count += 3
    return total / count if count else 0


def file_url(path):
    """The percent-encoded file URL of an absolute path, with GLib's set of characters left bare."""
    return "file://" + urllib.parse.quote(path, safe="/!$&'()*+,;=:@")


class Recorder:
    """Record files written by the fake browser and the fake installer, one JSON line a start."""

    SCRIPT = """#!{python} -I
import json, os, sys
with open({record!r}, "a") as f:
    f.write(json.dumps({{"what": {what!r}, "argv": sys.argv, "cwd": os.getcwd(),
                        "startup_id": os.environ.get("DESKTOP_STARTUP_ID"),
                        "activation_token": os.environ.get("XDG_ACTIVATION_TOKEN"),
                        "no_at_bridge": os.environ.get("NO_AT_BRIDGE")}}) + "\\n")
"""

    def __init__(self, folder):
        self.path = os.path.join(folder, "starts.jsonl")
        open(self.path, "w").close()

    def write_script(self, path, what):
        with open(path, "w") as f:
            f.write(self.SCRIPT.format(python=PYTHON, record=self.path, what=what))
        os.chmod(path, 0o755)

    def starts(self):
        with open(self.path) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def wait_starts(self, count, timeout=5.0):
        """Waits for at least count starts, then a moment longer so that a surplus one shows."""
        wait_for(lambda: len(self.starts()) >= count, timeout)
        time.sleep(0.3)
        return self.starts()


def own_runtime_folder():
    """Gives this session bus's services a runtime folder of their own, before any of them
    starts: the accessibility bus launcher makes its socket there, and two test groups running at
    once on one machine would otherwise share it."""
    folder = tempfile.mkdtemp(prefix="evalmenu-runtime-")
    atexit.register(shutil.rmtree, folder, True)
    subprocess.run(["dbus-update-activation-environment", "XDG_RUNTIME_DIR=" + folder],
                   check=True)
    os.environ["XDG_RUNTIME_DIR"] = folder


def set_assistive_technology(on):
    """org.a11y.Status.IsEnabled on the tests' session bus, as a screen reader sets it when it
    starts."""
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                    "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set",
                    "org.a11y.Status", "IsEnabled", "<%s>" % ("true" if on else "false")],
                   check=True, stdout=subprocess.DEVNULL)


class Session:
    """Xvfb on a display of its own, xrdb's Xft.dpi if asked for, and a window manager: openbox,
    or GNOME's mutter on a session bus of its own."""

    def __init__(self, dpi=None, screen="1280x1024x24", wm="openbox"):
        self.dpi = dpi or 96
        self.wm = wm
        self.folder = tempfile.mkdtemp(prefix="evalmenu-e2e-")
        self._xvfb = self._wm = None
        self._menus = []
        self._pointer = None
        _live_sessions.add(self)
        try:
            self._start(dpi, screen)
        except BaseException:
            self.close()
            raise

    def _start(self, dpi, screen):
        self._xvfb, self.display = harness.start_xvfb(screen, start_new_session=True,
                                                      preexec_fn=_die_with_us)
        home = os.path.join(self.folder, "x-home")
        os.makedirs(home)
        self.x_env = {"DISPLAY": self.display, "PATH": "/usr/bin:/bin", "HOME": home,
                      "LANG": "C.UTF-8"}
        # The server keeps the resource (-noreset) once xrdb has gone; GTK reads its dpi from it.
        if dpi is not None:
            subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: %d\n" % dpi, env=self.x_env,
                           check=True)
        command = {"openbox": ["openbox"],
                   "mutter": ["dbus-run-session", "--", "mutter", "--x11", "--replace"],
                   # A toolkit program itself: without its bridge, or it would start an
                   # accessibility bus of its own and name it on the root window for all.
                   "xfwm4": ["env", "NO_AT_BRIDGE=1", "dbus-run-session", "--", "xfwm4",
                             "--compositor=off"]}[self.wm]
        self._wm = subprocess.Popen(command, env=self.x_env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True,
                                    preexec_fn=_die_with_us)
        if not wait_for(lambda: "window id" in self.tool_out(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]), 20):
            raise RuntimeError("%s did not start on %s" % (self.wm, self.display))

    def close(self):
        _live_sessions.discard(self)
        for menu in self._menus:
            menu.close()
        _stop(self._wm, group=True)
        _stop(self._xvfb)
        shutil.rmtree(self.folder, ignore_errors=True)

    # Tools against this display.
    def tool(self, args, check=True, input=None):
        return subprocess.run(args, env=self.x_env, check=check, input=input,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def tool_out(self, args):
        result = self.tool(args, check=False)
        return result.stdout.decode(errors="replace") if result.returncode == 0 else ""

    def xdotool(self, *args):
        return self.tool(["xdotool"] + [str(a) for a in args])

    def move(self, x, y):
        """Moves the pointer to a screen point in one step, as a warp does."""
        # xdotool's --sync waits for a motion, which a move to where the pointer is never makes.
        if (x, y) != self._pointer:
            self.xdotool("mousemove", "--sync", x, y)
            self._pointer = (x, y)

    def click(self, repeat=1):
        self.xdotool("click", "--repeat", repeat, "--delay", 80, 1)

    def key(self, *names):
        self.xdotool("key", *names)

    def windows_named(self, title):
        out = self.tool_out(["xdotool"] + harness.search_by_name(title))
        return [int(w) for w in out.split()]

    def active_window(self):
        m = re.search(r"window id # (0x[0-9a-f]+)",
                      self.tool_out(["xprop", "-root", "_NET_ACTIVE_WINDOW"]))
        return int(m.group(1), 16) if m else None

    def cursor(self):
        """The cursor image the server shows: (width, height, xhot, yhot, name, checksum)."""
        return harness.parse_cursor(self.tool_out([cursor_probe_path()]))

    def desktop_cursor(self):
        """The arrow the desktop shows, as the reference for the default pointer."""
        self.move(5, 5)
        return wait_for(self.cursor)

    # The menu.
    def disc(self, name="disc", setup=True):
        """A disc folder: the sample pages, and a setup.exe that only records its start."""
        return Disc(self, name, setup)

    def start_menu(self, disc, browser=True, accessible=False, environment=None, command=None):
        """command, if given, is started in the disc folder in place of the program; it must
        become the menu (exec it), so that its process is the menu's."""
        # Each menu starts with the pointer off its window, as after a fresh login.
        self.move(5, 5)
        menu = Menu(self, disc, browser, accessible, environment, command)
        self._menus.append(menu)
        return menu


class StartupMessages:
    """The startup-notification messages broadcast on the session's display, as they come."""

    def __init__(self, session):
        import threading
        self.messages = []  # (monotonic seconds, text)
        self._process = subprocess.Popen([startup_probe_path()], env=session.x_env,
                                         stdout=subprocess.PIPE, text=True,
                                         preexec_fn=_die_with_us)
        if self._process.stdout.readline().strip() != "ready":
            raise RuntimeError("the startup probe did not start")

        def read():
            for line in self._process.stdout:
                at, _, text = line.rstrip("\n").partition(" ")
                self.messages.append((float(at), text))
        threading.Thread(target=read, daemon=True).start()

    def of_kind(self, kind):
        """(seconds, {key: value}) of the messages "kind: KEY=VALUE ..." (new, remove, ...)."""
        found = []
        for at, text in list(self.messages):
            if text.startswith(kind + ":"):
                found.append((at, self.fields(text[len(kind) + 1:])))
        return found

    @staticmethod
    def fields(text):
        """KEY=VALUE pairs; a value may be quoted, and a backslash takes the next character."""
        out, key, value, quoted, i = {}, None, "", False, 0
        while i <= len(text):
            c = text[i] if i < len(text) else " "
            if key is None:
                if c == "=":
                    key, value = value.strip(), ""
                else:
                    value += c
            elif c == "\\" and i + 1 < len(text):
                i += 1
                value += text[i]
            elif c == '"':
                quoted = not quoted
            elif c == " " and not quoted:
                out[key], key, value = value, None, ""
            else:
                value += c
            i += 1
        return out

    def close(self):
        _stop(self._process)


class Disc:
    def __init__(self, session, name, setup):
        self.root = tempfile.mkdtemp(prefix="case-", dir=session.folder)
        self.path = os.path.join(self.root, name)
        os.makedirs(self.path)
        for page in ("line.htm", "new.htm"):
            source = os.path.join(SAMPLE_DISC, page)
            if os.path.exists(source):
                shutil.copy(source, self.path)
            else:
                with open(os.path.join(self.path, page), "w") as f:
                    f.write("<html><body>%s</body></html>\n" % page)
        self.recorder = Recorder(self.root)
        self.setup = os.path.join(self.path, "setup.exe")
        if setup:
            self.recorder.write_script(self.setup, "setup")


class Menu:
    """One run of the menu with private XDG folders; the fake browser registered if asked. With
    accessible, it reaches the accessibility bus of the session bus the tests run on."""

    def __init__(self, session, disc, browser, accessible=False, environment=None, command=None):
        self.session, self.disc = session, disc
        base = os.path.join(disc.root, "user")
        self.home = os.path.join(base, "home")
        config, data = os.path.join(base, "config"), os.path.join(base, "data")
        config_dirs, data_dirs = os.path.join(base, "config-dirs"), os.path.join(base, "data-dirs")
        for folder in (self.home, config, os.path.join(data, "applications"), config_dirs,
                       data_dirs):
            os.makedirs(folder, exist_ok=True)
        self.browser = None
        if browser:
            self.browser = os.path.join(base, "fakebrowser")
            disc.recorder.write_script(self.browser, "browser")
            more = browser if isinstance(browser, str) else ""  # further keys of its entry
            with open(os.path.join(data, "applications", "fakebrowser.desktop"), "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=Fake Browser\n"
                        "Exec=%s %%u\nMimeType=x-scheme-handler/http;\n%s" % (self.browser, more))
            with open(os.path.join(config, "mimeapps.list"), "w") as f:
                f.write("[Default Applications]\nx-scheme-handler/http=fakebrowser.desktop\n")
        env = dict(session.x_env, HOME=self.home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=data,
                   XDG_CONFIG_DIRS=config_dirs, XDG_DATA_DIRS=data_dirs,
                   XDG_CACHE_HOME=os.path.join(base, "cache"),
                   # No settings daemon or virtual file systems of the host.
                   GSETTINGS_BACKEND="memory", GIO_USE_VFS="local")
        if accessible:
            env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        else:
            env["NO_AT_BRIDGE"] = "1"  # no accessibility bus of the host's
        env.update(environment or {})
        self.stderr_path = os.path.join(base, "stderr.txt")
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(command or [evalmenu_path()], cwd=disc.path,
                                            env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=err,
                                            preexec_fn=_die_with_us)
        try:
            self.window = wait_for(self._find_window, 10)
            if not self.window:
                raise AssertionError("the menu showed no window captioned %r within 10 s%s"
                                     % (CAPTION, self._stderr_note()))
            self.x, self.y, self.width, self.height = self.geometry()
            if not wait_for(self._painted, 5):
                raise AssertionError("the menu's window stayed unpainted: %s"
                                     % self.screenshot().save("unpainted"))
        except BaseException:
            self.close()
            raise

    def _painted(self):
        # The picture is drawn: a light top-left corner, and its dark box shot.
        shot = self.screenshot()
        return min(shot.pixel(2, 2)) > 200 and any(
            is_ink(p) for _, _, p in shot.pixels(0, 0, shot.width, shot.height))

    def entry_rect(self, index):
        """An entry's rectangle in client pixels (x, y, width, height), as the design gives it."""
        return tuple(DESIGN["at_dpi"][str(self.session.dpi)]["entries"][index])

    def wait_colours(self, wanted, inset=0, timeout=3):
        """Waits for the captions to show `wanted` (as caption_colours names them): None once
        they do, else what they show and where the last screenshot is kept."""
        shots = []
        if wait_for(lambda: shots.append(self.screenshot()) or
                        self.caption_colours(shots[-1], inset) == wanted, timeout):
            return None
        return "%s; screenshot %s" % (self.caption_colours(shots[-1], inset),
                                      shots[-1].save("captions"))

    def caption_colours(self, shot, inset=0):
        """Per entry: "blue", "black", or what else its rectangle shows. inset leaves out a
        border, where a focus rectangle is drawn."""
        seen = []
        for i in range(len(ENTRIES)):
            x, y, w, h = self.entry_rect(i)
            pixels = [p for _, _, p in shot.pixels(x + inset, y + inset, x + w - inset,
                                                   y + h - inset)]
            blue = sum(map(is_blue, pixels))
            ink = sum(map(is_ink, pixels))
            if blue > 40 and ink == 0:
                seen.append("blue")
            elif ink > 40 and blue == 0:
                seen.append("black")
            elif blue == ink == 0:
                seen.append("no text")
            else:
                seen.append("%d blue and %d black pixels" % (blue, ink))
        return seen

    def entry_point(self, index, dx=None):
        """A point inside an entry: dx pixels from its left edge, halfway down."""
        x, y, w, h = self.entry_rect(index)
        return x + (w // 3 if dx is None else dx), y + h // 2

    def _stderr_note(self):
        with open(self.stderr_path, errors="replace") as f:
            text = f.read().strip()
        return "; it wrote: " + text if text else ""

    def _find_window(self):
        if self.process.poll() is not None:
            raise AssertionError("the menu ended with status %s before showing its window%s"
                                 % (self.process.returncode, self._stderr_note()))
        out = self.session.tool_out(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                     str(self.process.pid), "--name", "^%s$" % re.escape(CAPTION)])
        ids = [int(w) for w in out.split()]
        # Managed: the window manager has framed it.
        for w in ids:
            if "_NET_FRAME_EXTENTS" in self.session.tool_out(["xprop", "-id", str(w)]):
                return w
        return None

    def close(self):
        _stop(self.process)

    def alive(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=3.0):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def xprop(self):
        return self.session.tool_out(["xprop", "-id", str(self.window)])

    def atoms(self, name):
        """The atoms of one property of the window (_NET_WM_STATE, ...), as a set of names."""
        out = self.session.tool_out(["xprop", "-id", str(self.window), name])
        return set(re.findall(r"_[A-Z0-9_]+", out.split("=", 1)[1])) if "=" in out else set()

    def geometry(self):
        """The client area: screen x, y, width, height."""
        out = self.session.tool_out(["xwininfo", "-id", str(self.window)])
        values = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            m = re.search(r"%s:\s+(-?\d+)" % key, out)
            if not m:
                raise AssertionError("xwininfo told nothing of the menu's window: %r" % out)
            values[key] = int(m.group(1))
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"],
                values["Width"], values["Height"])

    def screenshot(self):
        data = self.session.tool([IMPORT, "-window", str(self.window), "-depth", "8",
                                  "rgb:-"]).stdout
        if len(data) != self.width * self.height * 3:
            raise AssertionError("a screenshot of %dx%d gave %d bytes"
                                 % (self.width, self.height, len(data)))
        return Image(self.width, self.height, data)

    def move(self, x, y):
        """Moves the pointer to a client point."""
        self.session.move(self.x + x, self.y + y)

    def click_at(self, x, y, repeat=1):
        self.move(x, y)
        self.session.click(repeat)

    def focused(self):
        return self.session.active_window() == self.window

    def wait_focused(self):
        """Gives the menu the keyboard focus, as a user does by clicking its title bar: openbox
        does not focus a new window that stays off the task bar."""
        self.session.tool(["wmctrl", "-i", "-a", hex(self.window)])
        if not wait_for(self.focused, 5):
            raise AssertionError("the menu's window never took the keyboard focus")
