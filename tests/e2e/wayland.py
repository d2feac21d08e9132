"""A private Wayland session for driving the real menu: a Debian compositor (weston, or GNOME's
mutter) nested on an Xvfb display of its own, the menu as its Wayland client, and what a person
sees on the compositor's output.

The compositor's window covers the whole Xvfb screen, so a screenshot of the X root is its output
and xdotool on the Xvfb reaches its seat (pointer and keyboard). The menu runs with no DISPLAY, as
in a session without Xwayland, and with WAYLAND_DEBUG=client, so that what it asks of the
compositor and where the compositor sends the keyboard can be read from its stderr. The menu's
client area is found on the output by the picture it shows.
"""

import os
import re
import subprocess

import numpy

import session as e2e

COMPOSITORS = ("weston", "mutter")
LOGICAL = (1024, 768)  # the output in logical pixels; the X window is this times the scale


class Compositor(e2e.Session):
    """Xvfb of the output's size and the compositor nested on it, with a runtime folder and a
    socket of its own; mutter also gets a session bus of its own."""

    KINDS = COMPOSITORS

    def __init__(self, kind, scale=1):
        if kind not in self.KINDS:
            raise ValueError("no such compositor: %r" % kind)
        self.scale = scale
        super().__init__(dpi=96 * scale, wm=kind,
                         screen="%dx%dx24" % (LOGICAL[0] * scale, LOGICAL[1] * scale))

    def _start(self, dpi, screen):
        self._xvfb, self.display = e2e.harness.start_xvfb(screen, start_new_session=True,
                                                          preexec_fn=e2e._die_with_us)
        home = os.path.join(self.folder, "w-home")
        runtime = os.path.join(self.folder, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.socket = "wayland-evalmenu"
        width, height = LOGICAL[0] * self.scale, LOGICAL[1] * self.scale
        self.xvfb_env = {"DISPLAY": self.display, "PATH": "/usr/bin:/bin", "HOME": home,
                         "LANG": "C.UTF-8"}
        env = dict(self.xvfb_env, XDG_RUNTIME_DIR=runtime, GSETTINGS_BACKEND="memory")
        if self.wm == "weston":
            command = e2e.harness.weston_command(self.folder, self.socket, LOGICAL, self.scale)
        else:
            env.update(MUTTER_DEBUG_DUMMY_MODE_SPECS="%dx%d" % (width, height),
                       MUTTER_DEBUG_DUMMY_MONITOR_SCALES=str(self.scale))
            command = ["dbus-run-session", "--", "mutter", "--wayland", "--nested", "--no-x11",
                       "--wayland-display=" + self.socket]
        self.log_path = os.path.join(self.folder, "compositor.log")
        with open(self.log_path, "wb") as log:
            self._wm = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        preexec_fn=e2e._die_with_us)
        socket = os.path.join(runtime, self.socket)
        if not e2e.wait_for(lambda: os.path.exists(socket) and self._output_shown(), 30, 0.1):
            raise RuntimeError("%s did not start on %s: %s" % (self.wm, self.display,
                                                             self.log_tail()))
        # The menu's environment: a Wayland session with no X display.
        self.x_env = {"WAYLAND_DISPLAY": self.socket, "XDG_RUNTIME_DIR": runtime,
                      "PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8"}

    def _output_shown(self):
        if self._wm.poll() is not None:
            raise RuntimeError("%s ended with status %s: %s" % (self.wm, self._wm.returncode,
                                                                self.log_tail()))
        # Its window is up and mapped over the whole screen.
        out = self.output_tool(["xwininfo", "-root", "-children"],
                               check=False).stdout.decode(errors="replace")
        return re.search(r"\d+ child", out) and "0 children" not in out

    def log_tail(self):
        with open(self.log_path, errors="replace") as f:
            return " | ".join(f.read().strip().splitlines()[-5:])

    def output_tool(self, args, check=True):
        """A tool against the Xvfb display: its screen is the output, its seat the compositor's."""
        return subprocess.run(args, env=self.xvfb_env, check=check, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)

    def xdotool(self, *args):
        return self.output_tool(["xdotool"] + [str(a) for a in args])

    def pointer(self):
        result = self.output_tool(["xdotool", "getmouselocation", "--shell"], check=False)
        out = result.stdout.decode(errors="replace") if result.returncode == 0 else ""
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def move(self, x, y):
        """Moves the pointer to a screen point by relative steps: nested mutter takes no notice
        of a warp once the pointer is in its window."""
        for _ in range(3):
            at = self.pointer()
            if at == (x, y):
                break
            self.xdotool("mousemove_relative", "--", x - at[0], y - at[1])
        self._pointer = (x, y)

    def tool(self, args, check=True, input=None):
        return subprocess.run(args, env=self.xvfb_env, check=check, input=input,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def output(self):
        """The compositor's output as rows of RGB: a numpy array (height, width, 3)."""
        width, height = LOGICAL[0] * self.scale, LOGICAL[1] * self.scale
        data = self.output_tool([e2e.IMPORT, "-window", "root", "-depth", "8", "rgb:-"]).stdout
        if len(data) != width * height * 3:
            raise AssertionError("a screenshot of the output gave %d bytes" % len(data))
        return numpy.frombuffer(data, numpy.uint8).reshape(height, width, 3)

    def start_menu(self, disc, browser=True, accessible=False, environment=None, command=None):
        self.move(5, 5)  # off the window the compositor will place
        menu = WaylandMenu(self, disc, browser, accessible, environment, command)
        self._menus.append(menu)
        return menu


def locate(output, expected):
    """Where the picture `expected` (an Image) lies on the output: (x, y, mean difference per
    channel at the points compared). Compares points of its left part, where no caption stands."""
    h, w = expected.height, expected.width
    height, width = output.shape[:2]
    if w > width or h > height:
        return None
    picture = numpy.frombuffer(bytes(expected.data), numpy.uint8).reshape(h, w, 3).astype(
        numpy.int16)
    points = [(int(w * fx), int(h * fy)) for fx in numpy.linspace(0.02, 0.38, 7)
              for fy in numpy.linspace(0.02, 0.97, 10)]
    rows, columns = height - h + 1, width - w + 1
    error = numpy.zeros((rows, columns), numpy.int32)
    for px, py in points:
        window = output[py:py + rows, px:px + columns].astype(numpy.int16)
        error += numpy.abs(window - picture[py, px]).sum(axis=2, dtype=numpy.int32)
    y, x = numpy.unravel_index(numpy.argmin(error), error.shape)
    return int(x), int(y), float(error[y, x]) / (3 * len(points))


class WaylandMenu(e2e.Menu):
    """The menu as a Wayland client of a Compositor: its client area found on the output."""

    def __init__(self, session, disc, browser, accessible=False, environment=None, command=None):
        self._rect = None
        size = e2e.DESIGN["at_dpi"][str(session.dpi)]["client"][2:]
        self._expected = e2e.expected_picture(*size)
        environment = dict(environment or {}, WAYLAND_DEBUG="client")
        # The frame the toolkit draws on Wayland loads its button icons through the MIME
        # database, which any desktop has: the private data folders get the system's.
        data_dirs = os.path.join(disc.root, "user", "data-dirs")
        os.makedirs(data_dirs, exist_ok=True)
        if not os.path.exists(os.path.join(data_dirs, "mime")):
            os.symlink("/usr/share/mime", os.path.join(data_dirs, "mime"))
        try:
            super().__init__(session, disc, browser, accessible, environment, command)
        except AssertionError as failure:
            raise AssertionError("under %s: %s" % (session.wm, failure)) from None

    def _stderr_note(self):
        # What it wrote itself, and what it did, not every message of the protocol.
        with open(self.stderr_path, errors="replace") as f:
            own = [line for line in f.read().splitlines() if line and not line.startswith("[")]
        did = "it attached %s buffer" % (
            "a" if self.protocol_has(r"wl_surface@\d+\.attach\(wl_buffer") else "no")
        if self.process.poll() is None:
            did += " and used %d CPU ticks" % self.cpu_ticks()
        return "; %s%s" % (did, "; it wrote: " + " | ".join(own[-5:]) if own else "")

    def _find_window(self):
        if self.process.poll() is not None:
            raise AssertionError("the menu ended with status %s before showing its window%s"
                                 % (self.process.returncode, self._stderr_note()))
        if not self.protocol_has(r"wl_surface@\d+\.attach\(wl_buffer"):
            return None
        found = locate(self.session.output(), self._expected)
        if not found or found[2] > 12:
            return None
        self._rect = (found[0], found[1], self._expected.width, self._expected.height)
        return self._rect

    def geometry(self):
        return self._rect

    def move(self, x, y):
        """Moves the pointer to a client point, and waits for the compositor to tell the menu:
        a click sent before then would land where the pointer was."""
        before = self.pointer_events()
        target = (self.x + x, self.y + y)
        if target == self.session.pointer():
            return
        self.session.move(*target)
        e2e.wait_for(lambda: self.pointer_events() > before, 2)

    def pointer_events(self):
        return len(re.findall(r"wl_pointer@\d+\.(?:enter|leave|motion)\(", self.protocol()))

    def screenshot(self):
        x, y, w, h = self._rect
        rows = self.session.output()[y:y + h, x:x + w]
        return e2e.Image(w, h, rows.tobytes())

    # What the menu asked of the compositor and was told, from WAYLAND_DEBUG=client.
    def protocol(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def protocol_has(self, pattern):
        return re.search(pattern, self.protocol()) is not None

    def toplevels(self):
        """Per xdg_toplevel the menu made, in order: {"id", "surface", "title", "parent",
        "alive"}. Object ids are reused once destroyed, so each is read in its own time."""
        surfaces, toplevels, live = {}, [], {}
        for line in self.protocol().splitlines():
            m = re.search(r"get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\)", line)
            if m:
                surfaces[m.group(1)] = m.group(2)
                continue
            m = re.search(r"xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)", line)
            if m:
                top = {"id": m.group(2), "surface": surfaces.get(m.group(1)), "title": None,
                       "parent": None, "alive": True}
                toplevels.append(top)
                live[m.group(2)] = top
                continue
            m = re.search(r"-> xdg_toplevel@(\d+)\.(set_title|set_parent|destroy)\((.*)\)$", line)
            if m and m.group(1) in live:
                top = live[m.group(1)]
                if m.group(2) == "set_title":
                    top["title"] = m.group(3).strip('"')
                elif m.group(2) == "set_parent":
                    parent = re.search(r"xdg_toplevel@(\d+)", m.group(3))
                    top["parent"] = live[parent.group(1)] if parent and parent.group(1) in live \
                        else None
                else:
                    top["alive"] = False
                    del live[m.group(1)]
        return toplevels

    def keyboard_surface(self):
        """The wl_surface that has the keyboard now, or None."""
        at = None
        for m in re.finditer(r"wl_keyboard@\d+\.(enter|leave)\(\d+, wl_surface@(\d+)",
                             self.protocol()):
            at = m.group(2) if m.group(1) == "enter" else None
        return at

    def focused(self):
        tops = self.toplevels()
        return bool(tops) and self.keyboard_surface() == tops[0]["surface"]

    def wait_focused(self):
        if not e2e.wait_for(self.focused, 5):
            raise AssertionError("under %s the menu's window never got the keyboard"
                                 % self.session.wm)

    def boxes(self):
        """The message boxes up now: toplevels after the menu's, titled as the box is."""
        return [t for t in self.toplevels()[1:] if t["alive"] and t["title"] == e2e.BOX_TITLE]

    def globals(self):
        """The interfaces the compositor offers."""
        return set(re.findall(r"wl_registry@\d+\.global\(\d+, \"(\w+)\"", self.protocol()))

    def cpu_ticks(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime and stime
