#!/usr/bin/python3
"""evalmenu.exe under Wine on a private Xvfb display, driven with xdotool.

EVALMENU_EXE names the program, EVALMENU_FAKE the helper that stands in for the browser and
the installer (the other helpers are built beside it), EVALMENU_DESIGN the design the program
is checked against (tests/design) and CURSOR_PROBE the host program that reads the X cursor.
One display and one Wine prefix serve every test of a run. Ends with the line
"N passed, N failed".
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import pefile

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
        out = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title, check=False)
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
        out = subprocess.run([CURSOR_PROBE], env=self.env, capture_output=True, text=True,
                             timeout=10).stdout.split()
        if len(out) != 6:
            return None
        return int(out[0]), int(out[1]), int(out[2]), int(out[3]), out[4], out[5]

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
    resolution."""

    def __init__(self, wine, folder):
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


def ink_box(shot, rect):
    """The bounding box (x0, y0, x1, y1), inclusive, of the dark pixels of a screenshot inside
    rect (x, y, width, height, in screen pixels), or None. Dark: the black text and its
    anti-aliased edge, nothing of the light picture behind the entries."""
    x, y, w, h = rect
    xs, ys = [], []
    for py in range(y, y + h):
        row = py * SCREEN[0] * 3
        for px in range(x, x + w):
            if max(shot[row + px * 3:row + px * 3 + 3]) < 110:
                xs.append(px)
                ys.append(py)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def rendered_ink(text, pixels):
    """The ink's width and height of text in the stand-in face at `pixels` to the em, as
    FreeType renders it for ImageMagick: black on white, with ink_box's darkness threshold."""
    font = subprocess.run(["fc-match", "-f", "%{file}", STAND_IN], capture_output=True,
                          text=True, check=True).stdout
    ppm = subprocess.run(["/usr/bin/convert", "-background", "white", "-fill", "black", "-font",
                          font, "-density", "72", "-pointsize", str(pixels), "label:" + text,
                          "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum; then one blank and the pixels
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    assert fields[0] == b"P6", fields
    width, height, raw = int(fields[1]), int(fields[2]), ppm[at + 1:]
    xs, ys = [], []
    for y in range(height):
        for x in range(width):
            i = (y * width + x) * 3
            if max(raw[i:i + 3]) < 110:
                xs.append(x)
                ys.append(y)
    return max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def read_resource(pe, type_id, name_id):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for name in entry.directory.entries:
            if name.id == name_id:
                data = name.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    raise KeyError((type_id, name_id))


def resource_ids(pe, type_id):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            return [name.id for name in entry.directory.entries]
    return []


def jpeg_frame(data):
    """(marker, width, height) of a JPEG's first frame header."""
    assert data[:2] == b"\xff\xd8"
    at = 2
    while at < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return marker, width, height
        at += 2 + length
    raise ValueError("no frame header")


class ProgramFile(unittest.TestCase):
    """The PE file itself: resources and imports. Needs no Wine."""

    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def test_version_block(self):
        pe = self.pe
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010000, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00010000, 0))
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x4)  # VOS__WINDOWS32
        self.assertEqual(fixed.FileType, 0x1)  # VFT_APP
        self.assertEqual(fixed.FileSubtype, 0)
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))

        tables, translations = [], []
        for info in pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                tables = info.StringTable
            elif info.Key == b"VarFileInfo":
                translations = [var.entry for var in info.Var]
        self.assertEqual([t.LangID for t in tables], [b"040904B0"])
        self.assertEqual(translations, [{b"Translation": "0x0409 0x04b0"}])
        self.assertEqual(list(tables[0].entries.items()), [
            (b"Comments", b"PIXAVERA Eval Front End"),
            (b"CompanyName", b"ZEPA Technologies, Inc."),
            (b"FileDescription", b"PIXAVERA Eval Front End"),
            (b"ProductName", b"PIXAVERA Eval Front End"),
            (b"FileVersion", b"1.00"),
            (b"ProductVersion", b"1.00"),
            (b"InternalName", b"evalmenu"),
            (b"OriginalFilename", b"evalmenu.exe"),
        ])

    def test_icon_cursor_and_picture(self):
        pe = self.pe
        # Icon group 1: the designed 32 x 32 image of 16 colours first, then the same art at
        # 16, 24, 48 and 256 pixels in 32 bits; each image is the asset's.
        group = read_resource(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"], 1)
        with open(os.path.join(TOP, "assets", "program.ico"), "rb") as f:
            asset = f.read()
        reserved, kind, count = struct.unpack("<HHH", group[:6])
        self.assertEqual((kind, count), (1, 5))
        images = []
        for i in range(count):
            width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * i)
            images.append((width or 256, height or 256, colours, planes, bits))
            size, offset = struct.unpack_from("<II", asset, 6 + 16 * i + 8)
            self.assertEqual(read_resource(pe, pefile.RESOURCE_TYPE["RT_ICON"], icon_id),
                             asset[offset:offset + size])
        self.assertEqual(images, [(32, 32, 16, 1, 4), (16, 16, 0, 1, 32), (24, 24, 0, 1, 32),
                                  (48, 48, 0, 1, 32), (256, 256, 0, 1, 32)])

        # The hand cursor: the design's size and hotspot (the finger tip), 1 bit per pixel.
        cursors = resource_ids(pe, pefile.RESOURCE_TYPE["RT_CURSOR"])
        self.assertEqual(len(cursors), 1)
        cursor = read_resource(pe, pefile.RESOURCE_TYPE["RT_CURSOR"], cursors[0])
        hot_x, hot_y = struct.unpack("<HH", cursor[:4])
        header = struct.unpack("<IiiHH", cursor[4:20])
        self.assertEqual((hot_x, hot_y), HAND[2:])
        self.assertEqual((header[1], header[2] // 2, header[4]), HAND[:2] + (1,))

        # The picture: the baseline JPEG of 605 x 480, byte for byte.
        picture = read_resource(pe, pefile.RESOURCE_TYPE["RT_RCDATA"], 102)
        self.assertEqual(jpeg_frame(picture), (0xC0, 605, 480))
        with open(os.path.join(TOP, "assets", "picture.jpg"), "rb") as f:
            self.assertEqual(picture, f.read())

        manifest = read_resource(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"], 1).decode()
        for needle in ('level="asInvoker"', ">true</dpiAware>", "Microsoft.Windows.Common-Controls",
                       'version="6.0.0.0"'):
            self.assertIn(needle, manifest)

    def test_imports_only_system_dlls(self):
        imports = {entry.dll.decode().lower(): [i.name for i in entry.imports]
                   for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(set(imports), SYSTEM_DLLS)
        # Bound at its first call, not at load.
        self.assertNotIn(b"RegQueryValueA", sum(imports.values(), []))

    def test_a_32_bit_gui_program_for_windows_7_and_later(self):
        header, optional = self.pe.FILE_HEADER, self.pe.OPTIONAL_HEADER
        self.assertEqual(header.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"])
        self.assertEqual(optional.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE)  # PE32, not PE32+
        self.assertEqual(optional.Subsystem, 2)  # GUI
        # Windows 7 is 6.1: a loader refuses a program that asks for a newer system.
        for name, version in (("OperatingSystem", (optional.MajorOperatingSystemVersion,
                                                   optional.MinorOperatingSystemVersion)),
                              ("Subsystem", (optional.MajorSubsystemVersion,
                                             optional.MinorSubsystemVersion))):
            self.assertLessEqual(version, (6, 1), name)
        manifest = read_resource(self.pe, pefile.RESOURCE_TYPE["RT_MANIFEST"], 1).decode()
        self.assertIn('name="ZEPA.PIXAVERA.EvalMenu" version="1.0.0.0" '
                      'processorArchitecture="x86"', manifest)

    def test_two_links_give_the_same_bytes(self):
        # The disc image is reproducible only if the program is: no link time in the headers.
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0)
        if not BUILD:
            self.skipTest("EVALMENU_BUILD names no build folder")
        with open(EXE, "rb") as f:
            first = f.read()
        os.remove(EXE)
        subprocess.run(["cmake", "--build", BUILD, "--target", "evalmenu"], check=True,
                       stdout=subprocess.DEVNULL)
        with open(EXE, "rb") as f:
            self.assertTrue(f.read() == first, "the second link differs")


class UnderWine(unittest.TestCase):
    def setUp(self):
        self.wine = session()
        self.wine.clear_received()
        self.menus = []

    def tearDown(self):
        for menu in self.menus:
            menu.close()

    def start(self, folder, browser_command='"%s" "%%1"' % FAKE_BROWSER, expandable=False):
        self.wine.set_browser_command(browser_command, expandable)
        menu = Menu(self.wine, folder)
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
                r, g, b = shot[row + px * 3:row + px * 3 + 3]
                blue += r < 60 and g < 60 and b > 200
                black += r < 60 and g < 60 and b < 60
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


class Accessibility(UnderWine):
    """The client area as a screen reader sees it, through AccessibleObjectFromWindow."""

    def test_the_entries_in_order_with_roles_and_screen_locations(self):
        menu = self.start(r"C:\Eval CD")
        children, _ = self.inspect()
        print("\n" + self.dump, file=sys.stderr, end="")
        # The picture is decoration: only the entries are children.
        self.assertEqual(self.self_line[:3], [MENU_TITLE, "client", str(len(CAPTIONS))])
        self.assertEqual(sorted(children), list(range(1, len(CAPTIONS) + 1)))
        for child, (name, role) in enumerate(zip(CAPTIONS, ROLES), 1):
            with self.subTest(child=child):
                rect = entry_rect(child - 1)
                got_name, got_role, state, location, default, hit = children[child]
                self.assertEqual((got_name, got_role), (name, role))
                self.assertEqual(location, menu.screen(rect[:2]) + rect[2:])
                # The entries lie over the picture: each centre hits the entry itself.
                self.assertEqual(hit, child)
                self.assertFalse(state & (STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_UNAVAILABLE))
                self.assertEqual(bool(state & STATE_SYSTEM_LINKED), role == "link")
                self.assertEqual(default, "Click")
        # Over the picture, and between two entries, the client area itself.
        first_x, first_y, _, first_h = entry_rect(0)
        for where, point in (("the picture", (60, 300)),
                             ("the band below the first entry",
                              (first_x + 44, first_y + first_h + 5))):
            with self.subTest(where):
                self.assertEqual(self.hit_test(menu.screen(point)), "0")

    def test_the_default_action_is_the_click(self):
        menu = self.start(r"C:\Eval CD")
        browser = '"c:\\program files\\fake browser\\fake.exe" '
        steps = [
            # child, what its action returns, what it starts
            (1, "0x00000000", (FAKE_BROWSER, browser + '"file://C:\\Eval CD\\line.htm"')),
            (6, E_INVALIDARG, None),
            (3, "0x00000000", (r"C:\Eval CD\setup.exe", r'"C:\Eval CD\setup.exe"')),
            (4, "0x00000000", (FAKE_BROWSER, browser + '"file://C:\\Eval CD\\new.htm"')),
        ]
        expected = []
        for child, result, started in steps:
            with self.subTest(child=child):
                _, got = self.inspect(action=child)
                self.assertEqual(got, result)
                if started:
                    expected.append(started)
                    self.assertTrue(self.wait_received(len(expected)), "nothing started")
                else:
                    time.sleep(1)
                self.assertEqual([(m.lower(), line) for m, _, line in self.wine.received()],
                                 [(m.lower(), line) for m, line in expected])
        self.assertTrue(menu.running())
        # Exit. Wine sends the reply from a thread of its own, which the ending process may take
        # along (RPC_S_CALL_FAILED); Windows sends it before the posted click runs.
        _, got = self.inspect(action=5)
        self.assertIn(got, ("0x00000000", "0x800706be"))
        self.assertTrue(wait_for(lambda: menu.process.poll() is not None, 20),
                        "still running")
        self.assertEqual(menu.process.returncode, 0)

    def test_no_click_while_the_message_box_holds_the_window(self):
        menu = self.start(r"C:\Eval CD", None)  # no browser: Product Info shows the message
        self.inspect(action=1)
        self.wait_box()
        children, result = self.inspect(action=3)  # setup.exe, were it a click
        self.assertEqual(result, "0x00000000")
        for child in range(1, 6):
            self.assertTrue(children[child][2] & STATE_SYSTEM_UNAVAILABLE, child)
        self.dismiss_box()
        time.sleep(1)
        self.assertEqual(self.wine.received(), [])
        self.assertTrue(menu.running())
        children, _ = self.inspect()
        self.assertFalse(children[3][2] & STATE_SYSTEM_UNAVAILABLE)


class Hover(UnderWine):
    def test_entry_under_the_pointer_turns_blue(self):
        menu = self.start(r"C:\Eval CD")
        exit_x, exit_y, exit_w, exit_h = entry_rect(4)
        first_x, first_y, _, first_h = entry_rect(0)
        steps = [
            ("picture", (60, 300), None),
            ("entry 2", entry_point(2), 2),
            ("right of Exit", (exit_x + exit_w - 11, exit_y + exit_h // 2), 4),
            ("band between 0 and 1", (first_x + 44, first_y + first_h + 5), None),
            ("entry 0", entry_point(0), 0),
        ]
        for name, point, hovered in steps:
            with self.subTest(name):
                menu.move(point)
                self.assert_highlighted(menu, self.wine.screenshot(), hovered)


class Keyboard(UnderWine):
    """The entries from the keyboard, only while the desktop says that assistive technology is
    in use: the screen-reader flag or the keyboard preference."""

    SETTINGS = ("screenreader", "keyboardpref")

    def setUp(self):
        super().setUp()
        self.watchers = []

    def tearDown(self):
        for watcher in self.watchers:
            watcher.stop()
        super().tearDown()
        for name in self.SETTINGS:
            self.wine.set_setting(name, False)

    def watch_focus(self):
        watcher = FocusEvents(self.wine, MENU_TITLE)
        self.watchers.append(watcher)
        return watcher

    def assert_has_keyboard_focus(self, when):
        window = self.wine.window(MENU_TITLE)
        self.assertTrue(window["foreground"] and window["focus"],
                        "%s the menu has no keyboard focus: %s" % (when, window))

    def assert_focus(self, children, focused):
        """Entry `focused` (None: none) is the focused child and get_accFocus names it; every
        entry is focusable."""
        focused_child = 0 if focused is None else focused + 1
        self.assertEqual(self.self_line[3], str(focused_child))
        for child, (_, _, state, _, _, _) in children.items():
            self.assertTrue(state & STATE_SYSTEM_FOCUSABLE, child)
            self.assertEqual(bool(state & STATE_SYSTEM_FOCUSED), child == focused_child, child)

    def edge(self, shot, menu, index):
        """The pixels of entry `index`'s top row, where its focus rectangle runs."""
        x, y, w, _ = entry_rect(index)
        left, top = menu.screen((x, y))
        start = (top * SCREEN[0] + left) * 3
        return shot[start:start + w * 3]

    def test_the_keys_move_the_focus_through_the_entries_in_tab_order(self):
        self.wine.set_setting("screenreader", True)
        menu = self.start(r"C:\Eval CD")
        self.assert_has_keyboard_focus("as it appears")
        events = self.watch_focus()
        # The first entry took the focus as the window got it, highlighted, with no rectangle
        # until a key is used.
        children, _ = self.inspect()
        self.assert_focus(children, 0)
        unfocused = self.wine.screenshot()
        self.assert_highlighted(menu, unfocused, 0)
        last = len(CAPTIONS) - 1
        steps = [
            # key, the entry that has the focus after it
            ("Tab", 1), ("Down", 2), ("Right", 3), ("Up", 2), ("Left", 1), ("shift+Tab", 0),
            ("shift+Tab", last), ("Tab", 0), ("End", last), ("Home", 0),
            ("ctrl+Tab", 0), ("Escape", 0), ("Next", 0),
        ]
        focused = 0
        for key, expected in steps:
            with self.subTest(key=key):
                seen = len(events.received())
                self.wine.xdotool("key", key)
                if expected != focused:
                    self.assertTrue(wait_for(lambda: len(events.received()) > seen, 10),
                                    "no focus event")
                    self.assertEqual(events.received()[seen:],
                                     [(OBJID_CLIENT, expected + 1)])
                else:
                    time.sleep(1)
                    self.assertEqual(events.received()[seen:], [])
                focused = expected
                children, _ = self.inspect()
                self.assert_focus(children, expected)
                shot = self.wine.screenshot()
                self.assert_highlighted(menu, shot, expected)
                # The focus rectangle: the entry's top row changes, no other entry's.
                for index in range(len(CAPTIONS)):
                    self.assertEqual(self.edge(shot, menu, index) != self.edge(unfocused, menu,
                                                                                index),
                                     index == expected, "the focus rectangle of entry %d" % index)
        # One highlight: the entry under the pointer is the one the next key moves from.
        seen = len(events.received())
        menu.move(entry_point(2))
        self.assertTrue(wait_for(lambda: events.received()[seen:] == [(OBJID_CLIENT, 3)], 10),
                        events.received()[seen:])
        self.wine.xdotool("key", "Down")
        self.assertTrue(wait_for(lambda: events.received()[seen:] == [(OBJID_CLIENT, 3),
                                                                      (OBJID_CLIENT, 4)], 10),
                        events.received()[seen:])
        children, _ = self.inspect()
        self.assert_focus(children, 3)
        self.assert_highlighted(menu, self.wine.screenshot(), 3)
        # Wine keeps no keyboard cue state (WM_QUERYUISTATE is always 0, WM_CHANGEUISTATE does
        # nothing): that the rectangle hides while the system hides focus cues is not seen here.

    def test_return_keypad_enter_and_space_run_the_focused_entrys_click(self):
        self.wine.set_setting("keyboardpref", True)
        menu = self.start(r"C:\Eval CD")
        browser = '"c:\\program files\\fake browser\\fake.exe" '
        steps = [
            # keys, what they start
            ("Return", (FAKE_BROWSER, browser + '"file://C:\\Eval CD\\line.htm"')),
            ("Down KP_Enter", (FAKE_BROWSER, browser + SITE)),
            ("Down space", (r"C:\Eval CD\setup.exe", r'"C:\Eval CD\setup.exe"')),
        ]
        expected = []
        for keys, started in steps:
            with self.subTest(keys=keys):
                self.wine.xdotool("key", *keys.split())
                expected.append(started)
                self.assertTrue(self.wait_received(len(expected)), "nothing started")
                self.assertEqual([(m.lower(), line) for m, _, line in self.wine.received()],
                                 [(m.lower(), line) for m, line in expected])
        self.assertTrue(menu.running())
        self.wine.xdotool("key", "End", "Return")  # Exit
        self.assertTrue(wait_for(lambda: menu.process.poll() is not None, 20), "still running")

    def test_a_held_key_starts_once(self):
        self.wine.set_setting("screenreader", True)
        menu = self.start(r"C:\Eval CD")  # on "Product Info"
        # Ten WM_KEYDOWN of Return's auto-repeat (bit 30 of lParam) after one press of it.
        self.wine.post(MENU_TITLE, WM_KEYDOWN, VK_RETURN)
        for _ in range(10):
            self.wine.post(MENU_TITLE, WM_KEYDOWN, VK_RETURN, KEY_REPEATED)
        self.assertTrue(self.wait_received(1), "the press started nothing")
        time.sleep(2)
        self.assertEqual(len(self.wine.received()), 1, "the repeats started more")
        # A key held down on the X server, which repeats it into Wine.
        self.wine.xdotool("keydown", "Return")
        time.sleep(2)
        self.wine.xdotool("keyup", "Return")
        self.assertTrue(self.wait_received(2), "the held key started nothing")
        time.sleep(2)
        self.assertEqual(len(self.wine.received()), 2, "held for 2 s, it started more than once")
        # A held Down still moves the focus on.
        events = self.watch_focus()
        self.wine.xdotool("keydown", "Down")
        time.sleep(2)
        self.wine.xdotool("keyup", "Down")
        time.sleep(0.5)
        self.assertGreater(len({child for _, child in events.received()}), 2, events.received())
        self.assertTrue(menu.running())

    def test_for_a_mouse_user_the_keys_choose_nothing(self):
        # Neither setting on, as on Windows out of the box.
        menu = self.start(r"C:\Eval CD")
        self.assert_has_keyboard_focus("as it appears")
        events = self.watch_focus()
        for keys in ("Tab Return", "space", "KP_Enter", "Down Return", "End Return", "Escape"):
            self.wine.xdotool("key", *keys.split())
        time.sleep(1)
        self.assertEqual(self.wine.received(), [])
        self.assertTrue(menu.running())
        self.assertEqual([child for _, child in events.received() if child], [])
        children, _ = self.inspect()
        self.assertEqual(self.self_line[3], "0")
        for child, (_, _, state, _, _, _) in children.items():
            self.assertFalse(state & (STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED), child)
        self.assert_highlighted(menu, self.wine.screenshot(), None)

    def test_each_setting_is_followed_while_the_menu_runs(self):
        line = (FAKE_BROWSER, '"c:\\program files\\fake browser\\fake.exe" '
                              '"file://C:\\Eval CD\\line.htm"')
        for name in self.SETTINGS:
            with self.subTest(name):
                self.wine.clear_received()
                menu = self.start(r"C:\Eval CD")
                self.wine.xdotool("key", "Tab", "Return")
                time.sleep(1)
                self.assertEqual(self.wine.received(), [])
                self.wine.set_setting(name, True)  # the first entry takes the focus
                self.assertTrue(wait_for(lambda: self.inspect()[0][1][2] & STATE_SYSTEM_FOCUSED,
                                         10), "the first entry did not take the focus")
                self.wine.xdotool("key", "Return")
                self.assertTrue(self.wait_received(1), "Return started nothing")
                self.assertEqual([(m.lower(), cmd) for m, _, cmd in self.wine.received()],
                                 [(line[0].lower(), line[1])])
                self.wine.set_setting(name, False)
                self.assertTrue(wait_for(lambda: not self.inspect()[0][1][2] &
                                         STATE_SYSTEM_FOCUSABLE, 10), "still focusable")
                self.wine.xdotool("key", "Tab", "Return")
                time.sleep(1)
                self.assertEqual(len(self.wine.received()), 1)
                menu.close()

    def test_nothing_runs_a_click_while_a_box_holds_the_menu(self):
        self.wine.set_setting("screenreader", True)
        menu = self.start(r"C:\Eval CD", None)  # no browser: Product Info shows the message
        events = self.watch_focus()
        self.wine.xdotool("key", "Return")
        self.wait_box()
        seen = len(events.received())
        # Assistive technology's click on Install the Eval, and keys that come to the menu
        # itself: Down then Return would start setup.exe, Return alone show a second box.
        _, result = self.inspect(action=3)
        self.assertEqual(result, "0x00000000")
        for key in (VK_RETURN, VK_DOWN, VK_RETURN):
            self.wine.post(MENU_TITLE, WM_KEYDOWN, key)
        time.sleep(1)
        self.assertEqual(len(self.wine.windows_named(BOX_TITLE)), 1, "a second box")
        self.dismiss_box()
        time.sleep(1)
        self.assertEqual(self.wine.received(), [])
        self.assertTrue(menu.running())
        self.assert_has_keyboard_focus("after the box")
        # The focus stayed on Product Info, and the screen reader hears of it again.
        self.assertEqual({child for _, child in events.received()[seen:]} - {0}, {1})
        children, _ = self.inspect()
        self.assert_focus(children, 0)
        self.wine.xdotool("key", "Down", "Down", "Return")
        self.assertTrue(self.wait_received(1), "the keys after the box started nothing")
        self.assertEqual(self.wine.received()[0][0], r"C:\Eval CD\setup.exe")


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
        for name in Keyboard.SETTINGS:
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


class Pointer(UnderWine):
    """The cursors as the X server shows them, against what Wine shows for the system's own."""

    def test_the_hand_over_the_entries_and_the_arrow_elsewhere(self):
        arrow = self.wine.system_cursor("arrow")
        self.assertNotEqual(arrow.shape, HAND, "Wine's arrow looks like the hand")
        menu = self.start(r"C:\Eval CD")
        x, y, w, h = entry_rect(0)
        _, exit_y, _, exit_h = entry_rect(4)
        cases = [("on %r" % c, entry_point(i), True) for i, c in enumerate(CAPTIONS)]
        cases += [("right of the short %r" % CAPTIONS[4], (x + w - 2, exit_y + exit_h // 2), True),
                  ("at the top-left corner of %r" % CAPTIONS[0], (x, y), True),
                  ("over the product box shot", (100, 200), False),
                  ("just left of %r" % CAPTIONS[0], (x - 1, y + h // 2), False),
                  ("over the band below %r" % CAPTIONS[0], (x + 44, y + h + 5), False),
                  ("over the title bar", (x, -10), False)]
        opposite = {True: (100, 200), False: entry_point(0)}
        for where, point, hand in cases:
            with self.subTest(where):
                # Come from a place with the other pointer, so a stale pointer cannot pass.
                menu.move(opposite[hand])
                self.assert_cursor(menu.screen(point), HAND if hand else arrow, where)

    def test_the_hourglass_shows_while_a_failed_start_shows_its_box(self):
        hourglass = self.wine.system_cursor("hourglass")
        arrow = self.wine.system_cursor("arrow")
        self.assertFalse(hourglass.frames & arrow.frames, "Wine's hourglass looks like its arrow")
        self.assertNotEqual(hourglass.shape, HAND, "Wine's hourglass looks like the hand")
        menu = self.start(r"C:\No Setup")
        menu.click(2)  # setup.exe is missing: the start fails and the box says so
        box = self.wine.geometry(self.wait_box())
        self.assert_box_shows_the_message()
        for where, point in (("over the picture", (20, 20)),
                             ("over %r" % CAPTIONS[0], entry_point(0))):
            with self.subTest(where):
                sx, sy = menu.screen(point)
                self.assertFalse(box[0] <= sx < box[0] + box[2] and box[1] <= sy < box[1] + box[3],
                                 "the box %s covers %s" % (box, where))
                self.assert_cursor((sx, sy), hourglass, "beside the box, %s," % where)
        self.dismiss_box()
        self.assert_cursor(menu.screen((20, 20)), arrow, "after the box, over the picture,")
        self.assert_cursor(menu.screen(entry_point(0)), HAND, "after the box, on an entry,")
        self.assertEqual(self.wine.received(), [])


class CaptionFont(UnderWine):
    def test_the_first_family_the_system_has_is_taken(self):
        cases = [
            # family list, the face it gives
            ("No Such Face,Tahoma", "Tahoma"),
            ("Tahoma," + STAND_IN, "Tahoma"),
            (" No Such Face ,, " + STAND_IN + ",Tahoma", STAND_IN),
            ("MS Sans Serif," + STAND_IN, STAND_IN),  # this prefix has no MS Sans Serif
        ]
        for families, face in cases:
            with self.subTest(families):
                self.assertEqual(self.wine.probe("font", families, "96")["face"], face)


class Resolutions(UnderWine):
    """The window as the screen's resolution makes it: at 96 dpi, and at 120 dpi with Wine's
    LogPixels, which each program reads as it starts."""

    @classmethod
    def setUpClass(cls):
        wine = session()
        wine.set_browser_command('"%s" "%%1"' % FAKE_BROWSER)
        cls.window, cls.shot, cls.origin = {}, {}, {}
        try:
            for dpi in (96, 120):
                wine.set_dpi(dpi)
                menu = Menu(wine, r"C:\Eval CD")
                cls.window[dpi] = wine.window(MENU_TITLE)
                cls.shot[dpi] = wine.screenshot()
                cls.origin[dpi] = menu.client
                if dpi == 120:
                    cls.menu = menu  # kept for the pointer and a screen reader
                else:
                    menu.close()
        except BaseException:
            wine.set_dpi(96)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.menu.close()
        session().set_dpi(96)

    def test_the_frame_and_the_client_area_at_both_resolutions(self):
        for dpi, window in self.window.items():
            with self.subTest(dpi=dpi):
                self.assertEqual(tuple(window["client"]), client_size(dpi))
                self.assertEqual(tuple(window["origin"]), self.origin[dpi])
                style = window["style"]
                # A dialog frame that is moved and closed: no sizing border, no minimize or
                # maximize box.
                self.assertEqual(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU)
                self.assertEqual(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0)
                # No task-bar button: owned by a hidden window, not asking for one.
                self.assertEqual(window["exstyle"] & WS_EX_APPWINDOW, 0)
                self.assertEqual(window["owner"], {"title": "", "visible": False})

    def test_the_entries_stand_at_their_120_dpi_rectangles(self):
        children, _ = self.inspect()
        for index in range(len(CAPTIONS)):
            x, y, w, h = entry_rect(index, 120)
            with self.subTest(entry=CAPTIONS[index]):
                self.assertEqual(children[index + 1][3], self.menu.screen((x, y)) + (w, h))
        arrow = self.wine.system_cursor("arrow")
        x, y, w, h = entry_rect(1, 120)
        for where, point, wanted in (("on its left column", (x, y + h // 2), HAND),
                                     ("just left of it", (x - 1, y + h // 2), arrow),
                                     ("on its right column", (x + w - 1, y + h // 2), HAND),
                                     ("on its bottom row", (x + w // 2, y + h - 1), HAND),
                                     ("just below it", (x + w // 2, y + h), arrow)):
            with self.subTest(where=where):
                self.wine.move(*self.menu.screen(entry_point(1, 120) if wanted != HAND
                                                 else (10, 10)))
                self.assert_cursor(self.menu.screen(point), wanted,
                                   "at 120 dpi %s of %r" % (where, CAPTIONS[1]))

    def caption_ink(self, dpi, index):
        x, y, w, h = entry_rect(index, dpi)
        ox, oy = self.origin[dpi]
        box = ink_box(self.shot[dpi], (ox + x, oy + y, w, h))
        self.assertIsNotNone(box, "at %d dpi %r shows no text" % (dpi, CAPTIONS[index]))
        return box, (ox + x, oy + y, w, h)

    def test_the_captions_are_24_pixels_at_96_dpi_and_30_at_120(self):
        # The first caption has no descender: its ink runs from the ascender to the baseline.
        heights = {}
        for dpi, pixels in FONT_PIXELS.items():
            with self.subTest(dpi=dpi):
                box, _ = self.caption_ink(dpi, 0)
                size = (box[2] - box[0] + 1, box[3] - box[1] + 1)
                expected = rendered_ink(CAPTIONS[0], pixels)
                heights[dpi] = size[1]
                self.assertLessEqual(abs(size[1] - expected[1]), 1,
                                     "%r is %s at %d dpi; %s at %d px would be %s"
                                     % (CAPTIONS[0], size, dpi, STAND_IN, pixels, expected))
                self.assertLessEqual(abs(size[0] - expected[0]), 2,
                                     "%r is %s at %d dpi; %s at %d px would be %s"
                                     % (CAPTIONS[0], size, dpi, STAND_IN, pixels, expected))
        if len(heights) == 2:
            self.assertLessEqual(abs(heights[120] - heights[96] * 1.25), 1, heights)

    def test_every_caption_fits_its_rectangle_at_both_resolutions(self):
        for dpi in FONT_PIXELS:
            for index, caption in enumerate(CAPTIONS):
                with self.subTest(dpi=dpi, caption=caption):
                    box, (x, y, w, h) = self.caption_ink(dpi, index)
                    # Clipped text would touch the rectangle's right or bottom edge.
                    self.assertTrue(box[2] < x + w - 1 and box[3] < y + h - 1 and box[1] > y,
                                    "the ink %s reaches the edge of %s" % (box, (x, y, w, h)))
                    self.assertIsNone(ink_box(self.shot[dpi], (x, y + h, w, 3)),
                                      "text shows just below %r" % caption)


class StartUp(UnderWine):
    def test_window_appears_at_the_designed_size(self):
        menu = self.start(r"C:\Eval CD")
        print("start to window: %.2f s" % menu.seconds_to_window, file=sys.stderr)
        client = client_size()
        _, _, width, height = self.wine.geometry(menu.window)
        # 3-pixel borders and the title bar around the client area.
        self.assertEqual(width - client[0], 6)
        self.assertGreater(height - client[1], 6)
        # The picture reaches the client area's bottom-right corner: the light blue of its edge.
        shot = self.wine.screenshot()
        x, y = menu.screen((client[0] - 2, client[1] - 2))
        r, g, b = shot[(y * SCREEN[0] + x) * 3:(y * SCREEN[0] + x) * 3 + 3]
        self.assertTrue(160 <= r <= 190 and 180 <= g <= 210 and 205 <= b <= 235, (r, g, b))


def main():
    if not all(os.path.exists(p) for p in (EXE, FAKE, CLIENT_EXE, PROBE_EXE, CURSOR_PROBE)):
        print("EVALMENU_EXE, EVALMENU_FAKE and CURSOR_PROBE must name the built programs",
              file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    module = sys.modules[__name__]
    loader = unittest.defaultTestLoader
    # Test names on the command line (Commands, Hover.test_...) pick some; none runs all.
    suite = (loader.loadTestsFromNames(sys.argv[1:], module) if sys.argv[1:]
             else loader.loadTestsFromModule(module))
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stderr).run(suite)
    if SESSION is not None:
        SESSION.close()
    # A test with failing subtests counts once.
    failed = len({getattr(test, "test_case", test).id()
                  for test, _ in result.failures + result.errors} |
                 {test.id() for test in result.unexpectedSuccesses})
    passed = result.testsRun - failed - len(result.skipped)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
