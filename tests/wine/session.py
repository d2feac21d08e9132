"""The Wine session the Windows tests share: evalmenu.exe under Wine on a private Xvfb display,
driven with xdotool, in one fresh Wine prefix booted once for the whole run (session()).

EVALMENU_EXE names the program, EVALMENU_FAKE the helper that stands in for the browser and
the installer (the other helpers are built beside it), EVALMENU_DESIGN the design the program
is checked against (tests/design) and CURSOR_PROBE the host program that reads the X cursor.
run.py runs the groups (test_*.py).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
import harness  # noqa: E402
from harness import wait_for  # noqa: E402

EXE = os.path.abspath(os.environ.get("EVALMENU_EXE", ""))
FAKE = os.path.abspath(os.environ.get("EVALMENU_FAKE", ""))
HELPERS = os.path.dirname(FAKE)
CLIENT_EXE = os.path.join(HELPERS, "accessible_client.exe")
PROBE_EXE = os.path.join(HELPERS, "window_probe.exe")
CURSOR_PROBE = os.path.abspath(os.environ.get("CURSOR_PROBE", ""))
BUILD = os.environ.get("EVALMENU_BUILD", "")  # the build folder of EXE, to link it again

DESIGN = harness.design()
MENU_TITLE = DESIGN["caption"]
BOX_TITLE = DESIGN["application_title"]
MESSAGE = DESIGN["message"]
SITE = DESIGN["site_url"]
HAND = tuple(DESIGN["hand_cursor"])  # width, height, hotspot
CAPTIONS = [entry["caption"] for entry in DESIGN["entries"]]
ROLES = [entry["role"] for entry in DESIGN["entries"]]
SCREEN = (1024, 768)
# The prefix has no MS Sans Serif, so the captions take the design's stand-in; the behaviour
# gives its size: 18 points, 24 pixels at 96 dpi and 30 at 120.
STAND_IN = "Liberation Sans"
FONT_PIXELS = {96: 24, 120: 30}
# Wine's own faces for its frames and message boxes, but not its MS Sans Serif: that one is a
# raster face whose largest size is 20 pixels.
WINE_FONTS = ("tahoma.ttf", "tahomabd.ttf", "marlett.ttf")
BROWSER_KEY = r"HKEY_CLASSES_ROOT\http\shell\open\command"
FAKE_BROWSER = r"C:\Program Files\Fake Browser\fake.exe"
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "ole32.dll", "oleaut32.dll",
               "shell32.dll", "advapi32.dll", "msvcrt.dll", "comctl32.dll", "ntdll.dll",
               "oleacc.dll"}
E_INVALIDARG = "0x80070057"
STATE_SYSTEM_UNAVAILABLE, STATE_SYSTEM_FOCUSED = 0x1, 0x4
STATE_SYSTEM_FOCUSABLE, STATE_SYSTEM_LINKED = 0x100000, 0x400000
OBJID_CLIENT = -4
WM_KEYDOWN = 0x100
KEY_REPEATED = 0x40000001  # WM_KEYDOWN's lParam for an auto-repeat: bit 30 and a count of 1
VK_RETURN, VK_DOWN = 0x0D, 0x28
WS_CAPTION, WS_SYSMENU, WS_THICKFRAME = 0xC00000, 0x80000, 0x40000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_EX_APPWINDOW = 0x20000, 0x10000, 0x40000
# What tells the menu that assistive technology is in use (window_probe setting).
AT_SETTINGS = ("screenreader", "keyboardpref")


def layout(dpi=96):
    """The client area, picture and entry rectangles at a resolution, from the design."""
    return DESIGN["at_dpi"][str(dpi)]


def client_size(dpi=96):
    return tuple(layout(dpi)["client"][2:])


def entry_rect(index, dpi=96):
    return tuple(layout(dpi)["entries"][index])


def entry_point(index, dpi=96):
    """A client pixel well inside entry `index`: a little into it, halfway down."""
    x, y, _, h = entry_rect(index, dpi)
    return x + 20, y + h // 2


class CursorLook:
    """A cursor as the X server shows it: its frames (width, height, xhot, yhot, name, checksum),
    one for a still cursor and several that share a size and hotspot for an animated one."""

    def __init__(self, frames):
        self.frames = frozenset(frames)
        self.shape = next(iter(self.frames))[:4]

    def __contains__(self, cursor):
        return cursor in self.frames

    def __repr__(self):
        return "%d frame(s) of %s" % (len(self.frames), self.shape)


class Session:
    """Xvfb, a fresh Wine prefix and the files the tests put into it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="evalmenu-wine-")
        self.logs = os.path.join(self.root, "logs")
        os.mkdir(self.logs)
        self.xvfb, self.display = harness.start_xvfb("%dx%dx24" % SCREEN, output=self._log("xvfb"))
        self.prefix = os.path.join(self.root, "prefix")
        self.env = dict(os.environ, DISPLAY=self.display, WINEPREFIX=self.prefix,
                        WINEDLLOVERRIDES="mscoree,mshtml=", WINEDEBUG="-all",
                        EVALMENU_FAKE_LOG=r"C:\fake.log")
        self.env.pop("WAYLAND_DISPLAY", None)
        started = time.monotonic()
        # Output into files: a pipe that nobody drains can hang Wine.
        self.wineserver = subprocess.Popen(["wineserver", "-p", "-f"], env=self.env,
                                           stdout=self._log("wineserver"),
                                           stderr=subprocess.STDOUT)
        self.wine(["wineboot", "-i"], "wineboot", timeout=240)
        self.boot_seconds = time.monotonic() - started
        fonts = os.path.join(self.drive_c, "windows", "Fonts")
        os.makedirs(fonts, exist_ok=True)
        for name in WINE_FONTS:
            shutil.copy(os.path.join("/usr/share/wine/fonts", name), fonts)
        # No window manager on this display: Wine draws the frames itself.
        self.set_managed(False)
        self.dpi = None
        self.set_dpi(96)
        # As on Windows out of the box: Wine's own default has the keyboard preference on.
        self.set_setting("keyboardpref", False)
        self.fake_log = os.path.join(self.drive_c, "fake.log")
        self.install_fakes()
        self.profile = self.output("echo %USERPROFILE%").strip()
        self._cursors = {}

    @property
    def drive_c(self):
        return os.path.join(self.prefix, "drive_c")

    def unix_path(self, windows_path):
        assert windows_path[:3].upper() == "C:\\"
        return os.path.join(self.drive_c, *windows_path[3:].split("\\"))

    def _log(self, name):
        return open(os.path.join(self.logs, name + ".log"), "ab")

    def wine(self, args, log, timeout=60, check=True):
        with self._log(log) as out:
            result = subprocess.run(["wine"] + args, env=self.env, stdout=out,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError("wine %s: exit status %d" % (args[0], result.returncode))
        return result.returncode

    def output(self, command):
        """What a cmd.exe command printed, through a file (a pipe can outlive the command)."""
        out = self.unix_path(r"C:\output.txt")
        self.wine(["cmd", "/c", command + r" > C:\output.txt"], "cmd")
        with open(out, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        os.remove(out)
        return text

    def set_managed(self, on):
        """Whether the programs started from now on leave their windows to a window manager."""
        self.wine(["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d",
                   "Y" if on else "N", "/f"], "reg")

    def set_dpi(self, dpi):
        """The screen resolution of the programs started from now on: Wine reads it at start."""
        if dpi != self.dpi:
            self.wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                       "REG_DWORD", "/d", str(dpi), "/f"], "reg")
            self.dpi = dpi

    def probe(self, *args):
        """What window_probe tells (its output file as the last argument), as JSON."""
        out = self.unix_path(r"C:\probe.json")
        if os.path.exists(out):
            os.remove(out)
        self.wine([PROBE_EXE] + list(args) + [r"C:\probe.json"], "probe")
        with open(out, encoding="utf-8") as f:
            return json.load(f)

    def window(self, title):
        return self.probe("window", title)

    def set_setting(self, name, on):
        """Sets screenreader or keyboardpref as a screen reader does: stored, and every window
        told with WM_SETTINGCHANGE."""
        answer = self.probe("setting", name, "1" if on else "0")
        if answer != {"set": True, "reads": on}:
            raise RuntimeError("%s did not become %s: %s" % (name, on, answer))

    def post(self, title, message, wparam, lparam=0):
        """Posts a message to a window, as a key comes to it."""
        self.wine([PROBE_EXE, "post", title, str(message), str(wparam), str(lparam)], "probe")

    def install_fakes(self):
        targets = [FAKE_BROWSER, r"C:\Fake\FAKE.EXE", r"C:\Eval CD\setup.exe", r"C:\EVAL\setup.exe",
                   r"C:\program.exe"]  # the last one catches an unquoted "c:\program files\..."
        for target in targets:
            path = self.unix_path(target)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(FAKE, path)
        for folder in (r"C:\Eval CD", r"C:\EVAL", r"C:\No Setup"):
            os.makedirs(self.unix_path(folder), exist_ok=True)
            for page in ("line.htm", "new.htm"):
                with open(os.path.join(self.unix_path(folder), page), "w") as f:
                    f.write("<html></html>\n")

    def set_browser_command(self, value, expandable=False):
        """Sets the default value of the http open command, a REG_SZ or, `expandable`, a
        REG_EXPAND_SZ; None deletes the key."""
        if value is None:
            self.wine(["reg", "delete", BROWSER_KEY, "/f"], "reg", check=False)
            return
        if expandable:  # a .reg file gives this type only as hex(2): here its ANSI bytes and NUL
            data = "hex(2):" + ",".join("%02x" % b for b in (value + "\0").encode("ascii"))
        else:
            data = '"%s"' % value.replace("\\", "\\\\").replace('"', '\\"')
        reg = os.path.join(self.root, "browser.reg")
        with open(reg, "w", encoding="ascii", newline="\r\n") as f:
            f.write("REGEDIT4\n\n[%s]\n@=%s\n" % (BROWSER_KEY, data))
        self.wine(["reg", "import", "Z:" + reg.replace("/", "\\")], "reg")

    def browser_command(self):
        """What reg query says of the http open command: its values, types and data."""
        path = os.path.join(self.root, "query.txt")
        with open(path, "wb") as out:
            subprocess.run(["wine", "reg", "query", BROWSER_KEY], env=self.env, stdout=out,
                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=60)
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def received(self):
        """(module, directory, command line) of every start the fake recorded so far."""
        try:
            with open(self.fake_log, "rb") as f:
                data = f.read().decode("utf-8")
        except FileNotFoundError:
            return []
        return [tuple(r.split("\x1f")) for r in data.split("\x1e") if r]

    def clear_received(self):
        if os.path.exists(self.fake_log):
            os.remove(self.fake_log)

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                                capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (args[0], result.stderr.strip()))
        return result.stdout

    def windows_named(self, title):
        out = self.xdotool(*harness.search_by_name(title), check=False)
        return [int(w) for w in out.split()]

    def geometry(self, window):
        """The X window's x, y, width and height: with Wine's own frame, when it has one."""
        values = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window).split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def move(self, x, y):
        self.xdotool("mousemove", x, y)

    def cursor(self):
        """The cursor the X server shows: (width, height, xhot, yhot, name, checksum)."""
        return harness.parse_cursor(subprocess.run([CURSOR_PROBE], env=self.env,
                                                   capture_output=True, text=True,
                                                   timeout=10).stdout)

    def system_cursor(self, name):
        """What Wine shows for the system's arrow or hourglass at the session's resolution, over
        a window of the probe's whose pointer it is: a CursorLook, every frame of it where the
        desktop's theme animates it (Wine takes the theme's busy cursor where it can load the
        32-bit Xcursor library)."""
        key = (name, self.dpi)
        if key not in self._cursors:
            corner = (SCREEN[0] - 80, SCREEN[1] - 80)
            probe = subprocess.Popen(["wine", PROBE_EXE, "show", name, str(corner[0]),
                                      str(corner[1])], env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self._log("probe"), stderr=subprocess.STDOUT)
            try:
                if not wait_for(lambda: self.windows_named("window_probe " + name), 30):
                    raise RuntimeError("the probe's %s window did not appear" % name)
                self.move(SCREEN[0] - 5, 5)  # the bare root window, which has X's own cursor
                root = wait_for(self.cursor, 3)
                self.move(corner[0] + 32, corner[1] + 32)
                self._cursors[key] = self._cursor_frames(root)
            finally:
                probe.kill()
                probe.wait(30)
                wait_for(lambda: not self.windows_named("window_probe " + name), 10)
            if not self._cursors[key]:
                raise RuntimeError("no cursor of its own over the probe's %s window" % name)
        return self._cursors[key]

    def _cursor_frames(self, root, seconds=2.5):
        """The frames the pointer shows over a window that has just appeared, once Wine's empty
        cursor of its first moment has gone: one for a still cursor, each of an animated one's
        (its frames share one size and hotspot). None when it never shows one of its own."""
        def own():
            c = self.cursor()
            return c if c and c != root and c[0] > 1 else None
        first = wait_for(own, 5)
        if not first:
            return None
        frames = {first}
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            c = own()
            if c and c[:4] == first[:4]:
                frames.add(c)
        return CursorLook(frames)

    def screenshot(self):
        """The whole screen as rows of RGB bytes."""
        raw = subprocess.run(["/usr/bin/import", "-display", self.display, "-window", "root",
                              "-depth", "8", "rgb:-"], capture_output=True, timeout=30,
                             check=True).stdout
        if len(raw) != SCREEN[0] * SCREEN[1] * 3:
            raise RuntimeError("unexpected screenshot size %d" % len(raw))
        return raw

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        harness.stop(self.wineserver, grace=10)
        harness.stop(self.xvfb, grace=10)
        if os.environ.get("EVALMENU_KEEP_WINE"):
            print("kept %s" % self.root, file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)


SESSION = None


def session():
    global SESSION
    if SESSION is None:
        SESSION = Session()
        print("wine prefix booted in %.1f s" % SESSION.boot_seconds, file=sys.stderr)
    return SESSION


class FocusEvents:
    """The focus events of a window as a screen reader hooks them (out of context), recorded by
    accessible_client from now until stop()."""

    def __init__(self, wine, title):
        self.wine = wine
        self.path = wine.unix_path(r"C:\events.txt")
        if os.path.exists(self.path):
            os.remove(self.path)
        self.process = subprocess.Popen(["wine", CLIENT_EXE, "--events", title, r"C:\events.txt"],
                                        env=wine.env, stdin=subprocess.DEVNULL,
                                        stdout=wine._log("accessible"), stderr=subprocess.STDOUT)
        if not wait_for(lambda: self._lines()[:1] == ["ready"], 30):
            self.stop()
            raise RuntimeError("the focus events could not be hooked")

    def _lines(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def received(self):
        """(object id, child id) of every focus event so far."""
        return [(int(fields[1]), int(fields[2])) for fields in
                (line.split("\t") for line in self._lines()) if fields[0] == "focus"]

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(30)


class Menu:
    """One run of evalmenu.exe with `folder` as its working directory, at the session's
    resolution; unless `settle` is false, once it has had time for its first paint."""

    def __init__(self, wine, folder, settle=True):
        self.wine = wine
        self.dpi = wine.dpi
        wine.move(SCREEN[0] - 5, 5)  # off the window, so that no entry starts hovered
        self.started = time.monotonic()
        self.process = subprocess.Popen(["wine", EXE], cwd=wine.unix_path(folder), env=wine.env,
                                        stdin=subprocess.DEVNULL, stdout=wine._log("menu"),
                                        stderr=subprocess.STDOUT)
        found = wait_for(lambda: wine.windows_named(MENU_TITLE) or self.process.poll() is not None,
                         60)
        if not found or self.process.poll() is not None:
            raise RuntimeError("the menu window did not appear")
        self.seconds_to_window = time.monotonic() - self.started
        self.window = wine.windows_named(MENU_TITLE)[0]
        x, y, width, height = wine.geometry(self.window)
        # Without a window manager the X window holds Wine's own frame: equal borders left,
        # right and bottom, the title bar above.
        client = client_size(self.dpi)
        border = (width - client[0]) // 2
        self.client = (x + border, y + height - client[1] - border)
        if settle:
            time.sleep(0.5)  # the first paint

    def screen(self, point):
        return self.client[0] + point[0], self.client[1] + point[1]

    def move(self, point):
        self.wine.move(*self.screen(point))
        time.sleep(0.3)

    def click(self, index):
        self.move(entry_point(index, self.dpi))
        self.wine.xdotool("click", "1")
        time.sleep(0.7)  # longer than a double click, so the next click is a click of its own

    def running(self):
        return self.process.poll() is None

    def close(self):
        if self.running():
            self.process.kill()
            self.process.wait(timeout=30)
        wait_for(lambda: not self.wine.windows_named(MENU_TITLE), 10)



class UnderWine(unittest.TestCase):
    def setUp(self):
        self.wine = session()
        self.wine.clear_received()
        self.menus = []

    def tearDown(self):
        for menu in self.menus:
            menu.close()

    def start(self, folder, browser_command='"%s" "%%1"' % FAKE_BROWSER, expandable=False,
              settle=True):
        self.wine.set_browser_command(browser_command, expandable)
        menu = Menu(self.wine, folder, settle)
        self.menus.append(menu)
        return menu

    def wait_received(self, count, timeout=20):
        return wait_for(lambda: len(self.wine.received()) >= count, timeout)

    def wait_box(self):
        boxes = wait_for(lambda: self.wine.windows_named(BOX_TITLE), 10)
        self.assertTrue(boxes, "no message box")
        return boxes[0]

    def dismiss_box(self):
        self.wine.xdotool("key", "Return")
        self.assertTrue(wait_for(lambda: not self.wine.windows_named(BOX_TITLE), 10),
                        "the message box stayed")

    def assert_box_shows_the_message(self):
        """The box's own text, both sentences and the CR between them, its one OK button, and
        the menu it holds."""
        box = self.wine.window(BOX_TITLE)
        self.assertTrue(box["found"], "no window titled %r" % BOX_TITLE)
        texts = [text for kind, text in box["children"] if kind.lower() == "static" and text]
        self.assertEqual(texts, [MESSAGE])
        buttons = [text for kind, text in box["children"] if kind.lower() == "button"]
        self.assertEqual(buttons, ["OK"])
        self.assertEqual(box["owner"] and box["owner"]["title"], MENU_TITLE)
        self.assertFalse(self.wine.window(MENU_TITLE)["enabled"], "the box holds no menu")

    def inspect(self, action=None):
        """The client area as a screen reader sees it, through AccessibleObjectFromWindow:
        ({child id: (name, role, state, (x, y, w, h), default action, child at its centre)},
        the HRESULT of the default action)."""
        out = self.wine.unix_path(r"C:\accessible.txt")
        if os.path.exists(out):
            os.remove(out)
        args = [CLIENT_EXE, MENU_TITLE, r"C:\accessible.txt"]
        if action is not None:
            args.append(str(action))
        self.wine.wine(args, "accessible")
        with open(out, encoding="utf-8") as f:
            text = f.read()
        children, result = {}, None
        for line in text.splitlines():
            fields = line.split("\t")
            if fields[0] == "self":
                self.self_line = fields[1:]
            elif fields[0] in ("action", "hit"):
                result = fields[1]
            else:
                name, role, state, location, default, hit = fields[1:]
                children[int(fields[0])] = (name, role, int(state, 16),
                                            tuple(int(v) for v in location.split(",")),
                                            default, int(hit) if hit != "-" else None)
        self.dump = text
        return children, result

    def colours(self, menu, shot, index):
        """(blue, black) pixel counts inside entry `index`, within the row of pixels along its
        edge where a focus rectangle runs."""
        blue = black = 0
        x, y, w, h = entry_rect(index)
        left, top = menu.screen((x, y))
        for py in range(top + 1, top + h - 1):
            row = py * SCREEN[0] * 3
            for px in range(left + 1, left + w - 1):
                rgb = shot[row + px * 3:row + px * 3 + 3]
                blue += harness.is_blue(rgb)
                black += max(rgb) < 60
        return blue, black

    def assert_highlighted(self, menu, shot, highlighted):
        """Entry `highlighted` (None: none) blue on the screenshot, every other one black."""
        for index in range(len(CAPTIONS)):
            blue, black = self.colours(menu, shot, index)
            if index == highlighted:
                self.assertGreater(blue, 50, "entry %d not blue" % index)
                self.assertEqual(black, 0, "entry %d still black" % index)
            else:
                self.assertEqual(blue, 0, "entry %d blue" % index)
                self.assertGreater(black, 50, "entry %d not black" % index)

    def hit_test(self, point):
        """The child id (as text) that accHitTest gives at a screen point."""
        _, result = self.inspect(action="%d,%d" % point)
        return result

    def assert_cursor(self, point, wanted, what):
        """Moves the pointer to a screen point and waits for the cursor: one of a CursorLook's
        frames, or the size and hotspot where it is the hand."""
        self.wine.move(*point)
        check = (lambda c: c and c[:4] == wanted) if wanted == HAND else (lambda c: c in wanted)
        seen = wait_for(lambda: check(self.wine.cursor()), 3)
        self.assertTrue(seen, "%s the pointer is %s, not %s" % (what, self.wine.cursor(), wanted))

