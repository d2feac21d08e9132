"""GNOME's and KDE's Wayland sessions as they start the menu: the session's compositor (GNOME's
mutter, or KDE's KWin) nested on an Xvfb display of its own, starting its own Xwayland, and the
menu started with both WAYLAND_DISPLAY and DISPLAY, and the Xwayland's XAUTHORITY, as the
session's environment has them. The menu takes X11 there: it is an X11 client of the Xwayland.

As in wayland.py the Xvfb screen is the compositor's output (screenshots of what a person sees)
and xdotool on the Xvfb reaches the compositor's seat; X11 tools (xprop, xwininfo, xdotool search)
ask the Xwayland about the menu's windows.

Xwayland's display number is the test's own: the compositors would take the lowest free one, which
another test on the machine may be about to take. For KWin the test makes the display's lock file
and sockets itself and hands them over (`--xwayland-fd`, as Plasma's wrapper does); for mutter a
preloaded module (xwayland_number.c) gives libmutter the number, and mutter makes them. The
packaged kwin_wayland carries a file capability, which a process without it in its bounding set
(a container, as root or not) may not take on: a copy without it runs.

Other programs (a browser) start in the session with `Session.environment()` and `spawn()`, the
menu as a Wayland client of the same compositor with `start_wayland_menu()`; a Wayland client's
protocol log is its WAYLAND_DEBUG=client output (`keyboard_surface` below reads where its
keyboard is).
"""

import errno
import glob
import os
import random
import re
import shutil
import socket
import subprocess
import unittest
import sys

import session as e2e
import wayland

KINDS = ("mutter", "kwin")
KWIN = "/usr/bin/kwin_wayland"
LOGICAL = wayland.LOGICAL


def number_module_path():
    return os.environ.get("XWAYLAND_NUMBER_MODULE") or os.path.join(
        os.path.dirname(e2e.evalmenu_path()), "tests", "e2e", "xwayland_number.so")


def _abstract_sockets():
    with open("/proc/net/unix") as f:
        return {line.split()[-1] for line in f if line.split()[-1].startswith("@")}


def display_unused(number):
    """No X server has, or had without cleaning up, the display number: no lock file, no socket."""
    return not (os.path.exists("/tmp/.X%d-lock" % number)
                or os.path.exists("/tmp/.X11-unix/X%d" % number)
                or "@/tmp/.X11-unix/X%d" % number in _abstract_sockets())


def candidate_numbers():
    """Display numbers far above those Xvfb -displayfd and the desktops take (they count up from
    0), from a random start, so that two runs at once rarely try the same."""
    start = random.randrange(200, 800)
    return [n for n in range(start, start + 100) if display_unused(n)]


class XDisplay:
    """An X display number held by the test: its lock file and both listening sockets, as an X
    server makes them, for KWin to hand to its Xwayland."""

    def __init__(self):
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        for number in candidate_numbers():
            if self._take(number):
                return
        raise RuntimeError("no free X display number between 200 and 900")

    def _take(self, number):
        self.lock = "/tmp/.X%d-lock" % number
        try:
            fd = os.open(self.lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            return False
        os.write(fd, b"%10d\n" % os.getpid())
        os.close(fd)
        self.abstract = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.unix = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.path = "/tmp/.X11-unix/X%d" % number
        try:
            self.abstract.bind("\0" + self.path)
            self.unix.bind(self.path)  # fails where a socket file is left: never unlinked
        except OSError as error:
            self.abstract.close()
            self.unix.close()
            os.unlink(self.lock)
            if error.errno in (errno.EADDRINUSE, errno.EEXIST):
                return False
            raise
        self.abstract.listen(16)
        self.unix.listen(16)
        for s in (self.abstract, self.unix):
            os.set_inheritable(s.fileno(), True)
        self.number, self.name = number, ":%d" % number
        return True

    def fds(self):
        return self.abstract.fileno(), self.unix.fileno()

    def close(self):
        self.abstract.close()
        self.unix.close()
        for path in (self.path, self.lock):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


KIND = os.environ.get("EVALMENU_SESSION", "mutter")  # the group's session, from CTest
SKIPPED = 77  # the groups' SKIP_RETURN_CODE
_sessions = []


def session():
    """One session of the group's kind for the whole run."""
    if not _sessions:
        _sessions.append(Session(KIND))
        unittest.addModuleCleanup(_sessions[0].close)
    return _sessions[0]


def main():
    """Runs the calling file's tests, or skips the group, saying why, where KDE's session cannot
    run here."""
    if KIND == "kwin":
        try:
            reason = kwin_unavailable()
            if not reason:
                session()
        except RuntimeError as failure:
            reason = str(failure)
        if reason:
            print("skipped: KDE's Wayland session cannot run here: %s" % reason)
            sys.exit(SKIPPED)
    e2e.main()


def kwin_unavailable():
    """Why this machine cannot run nested KWin with Xwayland, or None."""
    if not os.path.exists(KWIN):
        return "%s is not installed (Debian's kwin-wayland)" % KWIN
    if not shutil.which("Xwayland"):
        return "Xwayland is not installed"
    return None


def write_auth(path, display):
    """An Xauthority file with a fresh cookie for display, as the session's wrapper writes one."""
    cookie = os.urandom(16).hex()
    subprocess.run(["xauth", "-q", "-f", path, "add", display, "MIT-MAGIC-COOKIE-1", cookie],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# What the desktops' session managers put into every program's environment.
SESSION_ENVIRONMENT = {
    "mutter": {"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME",
               "DESKTOP_SESSION": "gnome", "XDG_SESSION_DESKTOP": "gnome"},
    "kwin": {"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "KDE",
             "DESKTOP_SESSION": "plasmawayland", "XDG_SESSION_DESKTOP": "KDE",
             "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5"},
}

# GNOME Shell's overrides of mutter's settings: a modal box is attached to its parent.
GNOME_SETTINGS = "[org/gnome/mutter]\nattach-modal-dialogs=true\n"

# KWin with no animation, so that a screenshot shows a window as it will stay.
KDEGLOBALS = "[KDE]\nAnimationDurationFactor=0\n"


class Session(wayland.Compositor):
    """Xvfb of the output's size, the compositor nested on it with its own Xwayland on a display
    number of the test's, a runtime folder and a session bus of its own. `display` is the
    Xwayland's; `x_env` the menu's environment as the session gives it."""

    KINDS = KINDS

    def __init__(self, kind):
        self._held = None
        self._left = []  # mutter's display numbers, with the pid their lock files name
        self._spawned = []
        self._wayland_window = None
        super().__init__(kind, scale=1)

    def _start(self, dpi, screen):
        self._xvfb, self.output_display = e2e.harness.start_xvfb(
            screen, start_new_session=True, preexec_fn=e2e._die_with_us)
        home = os.path.join(self.folder, "session-home")
        self.runtime = os.path.join(self.folder, "run")
        os.makedirs(os.path.join(home, ".config"))
        os.makedirs(self.runtime, mode=0o700)
        self.socket = "wayland-evalmenu"
        width, height = LOGICAL
        self.xvfb_env = {"DISPLAY": self.output_display, "PATH": "/usr/bin:/bin", "HOME": home,
                         "LANG": "C.UTF-8"}
        # A real seat repeats no key: the compositor repeats a held one itself. KWin would also
        # take each of the Xvfb's repeats for a press of its own.
        self.output_tool(["xset", "r", "off"])
        env = dict(self.xvfb_env, XDG_RUNTIME_DIR=self.runtime, GSETTINGS_BACKEND="memory",
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        pass_fds = ()
        auth = None
        if self.wm == "mutter":
            numbers = candidate_numbers()
            if not numbers:
                raise RuntimeError("no free X display number between 200 and 900")
            # GNOME's settings where they differ from mutter's own (gnome-shell's overrides),
            # in a settings file of the session's own.
            settings = os.path.join(home, ".config", "glib-2.0", "settings")
            os.makedirs(settings)
            with open(os.path.join(settings, "keyfile"), "w") as f:
                f.write(GNOME_SETTINGS)
            env.update(MUTTER_DEBUG_DUMMY_MODE_SPECS="%dx%d" % (width, height),
                       GSETTINGS_BACKEND="keyfile",
                       LD_PRELOAD=number_module_path(),
                       EVALMENU_XWAYLAND_DISPLAY=str(numbers[0]))
            command = ["dbus-run-session", "--", "mutter", "--wayland", "--nested",
                       "--wayland-display=" + self.socket]
        else:
            reason = kwin_unavailable()
            if reason:
                raise RuntimeError(reason)
            kwin = os.path.join(self.folder, "kwin_wayland")
            shutil.copyfile(KWIN, kwin)  # without the file capability
            os.chmod(kwin, 0o755)
            with open(os.path.join(home, ".config", "kdeglobals"), "w") as f:
                f.write(KDEGLOBALS)
            self._held = XDisplay()
            auth = os.path.join(self.runtime, "xauth_evalmenu")
            write_auth(auth, self._held.name)
            pass_fds = self._held.fds()
            command = ["dbus-run-session", "--", kwin, "--x11-display", self.output_display,
                       "--socket", self.socket, "--width", str(width), "--height", str(height),
                       "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities",
                       "--xwayland", "--xwayland-display", self._held.name,
                       "--xwayland-xauthority", auth]
            for fd in pass_fds:
                command += ["--xwayland-fd", str(fd)]
        self.log_path = os.path.join(self.folder, "compositor.log")
        with open(self.log_path, "wb") as log:
            self._wm = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        pass_fds=pass_fds, preexec_fn=e2e._die_with_us)
        wayland_socket = os.path.join(self.runtime, self.socket)
        if not e2e.wait_for(lambda: os.path.exists(wayland_socket) and self._output_shown(),
                            30, 0.1):
            raise RuntimeError("%s did not start on %s: %s" % (self.wm, self.output_display,
                                                             self.log_tail()))
        if self.wm == "mutter":
            found = e2e.wait_for(self._mutter_displays, 20, 0.1)
            if not found:
                raise RuntimeError("mutter named no Xwayland display: %s" % self.log_tail())
            self._left = [(number, _lock_owner("/tmp/.X%d-lock" % number)) for number in found]
            self.display = ":%d" % found[0]
            auth = e2e.wait_for(lambda: glob.glob(os.path.join(self.runtime,
                                                               ".mutter-Xwaylandauth.*")), 5)
            auth = auth[0] if auth else None
        else:
            self.display = self._held.name
        # The menu's environment: the session's, with both displays.
        self.x_env = dict(SESSION_ENVIRONMENT[self.wm], WAYLAND_DISPLAY=self.socket,
                          DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime,
                          PATH="/usr/bin:/bin", HOME=home, LANG="C.UTF-8")
        if auth:
            self.x_env["XAUTHORITY"] = auth
        # The Xwayland answers, and the compositor manages its windows.
        if not e2e.wait_for(lambda: "window id" in self.tool_out(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]), 30, 0.1):
            raise RuntimeError("%s's Xwayland on %s did not come up: %s"
                               % (self.wm, self.display, self.log_tail()))

    def _mutter_displays(self):
        """The Xwayland display numbers mutter took (the public one, then its own)."""
        with open(self.log_path, errors="replace") as f:
            m = re.search(r"Using public X11 display :(\d+), \(using :(\d+)", f.read())
        self._output_shown()  # raises if mutter ended
        return (int(m.group(1)), int(m.group(2))) if m else None

    def close(self):
        e2e._live_sessions.discard(self)
        for menu in self._menus:
            menu.close()
        for process in self._spawned:
            e2e._stop(process, group=True)
        # The compositor first, while its output is there, so that it cleans up after itself.
        e2e._stop(self._wm, grace=5, group=True)
        if self._held:
            self._held.close()
        # What mutter left of its displays, had it no time to clean up: its own only.
        for number, owner in self._left:
            lock = "/tmp/.X%d-lock" % number
            if owner and _lock_owner(lock) == owner and e2e.wait_for(lambda: not _alive(owner),
                                                                     5):
                for path in (lock, "/tmp/.X11-unix/X%d" % number):
                    try:
                        os.unlink(path)
                    except FileNotFoundError:
                        pass
        e2e._stop(self._xvfb)
        shutil.rmtree(self.folder, ignore_errors=True)

    # Tools against the Xwayland, where the menu's windows are; the seat and the output are the
    # Xvfb's (output_tool).
    def tool(self, args, check=True, input=None):
        return subprocess.run(args, env=self.x_env, check=check, input=input,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def environment(self, **extra):
        """The environment of a program the session starts, with the tests' session bus."""
        env = dict(self.x_env, **extra)
        if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
            env.setdefault("DBUS_SESSION_BUS_ADDRESS", os.environ["DBUS_SESSION_BUS_ADDRESS"])
        return env

    def spawn(self, args, env=None, log_path=None, **popen):
        """Starts a program in the session (its environment from environment()), its output into
        log_path (in the session's folder by default); ended with the session."""
        log_path = log_path or os.path.join(self.folder, "%s-%d.log" % (
            os.path.basename(args[0]), len(self._spawned)))
        with open(log_path, "wb") as log:
            process = subprocess.Popen(args, env=env or self.environment(),
                                       stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True,
                                       preexec_fn=e2e._die_with_us, **popen)
        process.log_path = log_path
        self._spawned.append(process)
        return process

    def wayland_window(self):
        """A Wayland client's window maximized over the output, as another program the user has
        open: whatever of the output the menu leaves free is a Wayland window, off every X one.
        Started once, before the menu, so the menu stacks above it."""
        if self._wayland_window is None:
            self._wayland_window = self.spawn(
                ["weston-terminal", "--maximized", "--shell=/bin/cat"],
                env=self.environment(GSETTINGS_BACKEND="memory", WAYLAND_DEBUG="client"))

            def maximized():
                if self._wayland_window.poll() is not None:
                    raise RuntimeError("weston-terminal ended under %s" % self.wm)
                with open(self._wayland_window.log_path, errors="replace") as f:
                    log = f.read()
                # Told the output's size, and drew at it.
                return re.search(r"xdg_toplevel@\d+\.configure\(%d, %d," % LOGICAL, log) and \
                    log.count("attach(wl_buffer") > 0
            if not e2e.wait_for(maximized, 10, 0.1):
                raise RuntimeError("weston-terminal was not maximized under %s" % self.wm)
        return self._wayland_window

    def start_menu(self, disc, browser=True, accessible=False, environment=None, command=None):
        self.move(5, 5)  # off the window the compositor will place
        menu = XwaylandMenu(self, disc, browser, accessible, environment, command)
        self._menus.append(menu)
        return menu

    def start_wayland_menu(self, disc, browser=True, accessible=False, environment=None,
                           command=None):
        """The menu as a Wayland client of the same compositor, as a session without Xwayland
        starts it (wayland.WaylandMenu: its protocol log, surfaces and keyboard)."""
        session_env = self.x_env
        self.x_env = {k: v for k, v in session_env.items() if k not in ("DISPLAY", "XAUTHORITY")}
        try:
            self.move(5, 5)
            menu = wayland.WaylandMenu(self, disc, browser, accessible, environment, command)
        finally:
            self.x_env = session_env
        self._menus.append(menu)
        return menu



def _lock_owner(lock):
    """The pid an X lock file names, or None."""
    try:
        with open(lock) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def _alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


class XwaylandMenu(e2e.Menu):
    """The menu as an X11 client of the session's Xwayland: its window found and measured on the
    Xwayland, its pixels taken from the compositor's output."""

    def __init__(self, session, disc, browser, accessible=False, environment=None, command=None):
        try:
            super().__init__(session, disc, browser, accessible, environment, command)
        except AssertionError as failure:
            raise AssertionError("under %s's Xwayland: %s" % (session.wm, failure)) from None

    def screenshot(self):
        rows = self.session.output()[self.y:self.y + self.height, self.x:self.x + self.width]
        if rows.shape[:2] != (self.height, self.width):
            raise AssertionError("the menu at %s lies off the output"
                                 % ((self.x, self.y, self.width, self.height),))
        return e2e.Image(self.width, self.height, rows.tobytes())

    def cpu_ticks(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime and stime

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()


def keyboard_surface(log):
    """From a client's WAYLAND_DEBUG=client log: the wl_surface that has its keyboard now."""
    at = None
    for m in re.finditer(r"wl_keyboard@\d+\.(enter|leave)\(\d+, wl_surface@(\d+)", log):
        at = m.group(2) if m.group(1) == "enter" else None
    return at
