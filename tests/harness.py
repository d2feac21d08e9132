"""What the harnesses that drive the real programs share: the design they check against, an
Xvfb display of their own, and waiting for what a person would see.

The design comes from design_dump (tests/design), which prints Form1's design table as the
control run time converts it: EVALMENU_DESIGN names the JSON, else it is looked for beside
the program named by EVALMENU."""

from __future__ import annotations

import json
import os
import re
import signal
import subprocess
import time
from collections.abc import Sequence


def design():
    """Form1's design: texts, entries and pixel rectangles by dpi (see design_dump.cpp)."""
    path = os.environ.get("EVALMENU_DESIGN")
    if not path:
        program = os.environ.get("EVALMENU", "")
        path = os.path.join(os.path.dirname(os.path.abspath(program)), "design.json")
    if not os.path.exists(path):
        raise RuntimeError("%s does not exist: build the design_json target (tests/design) or "
                           "name the file in EVALMENU_DESIGN" % path)
    with open(path) as f:
        return json.load(f)


def wait_for(predicate, timeout=5.0, interval=0.02):
    """Polls until predicate() gives a true value, which is returned; None at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def is_ink(rgb: Sequence[int]) -> bool:
    """Black text and its anti-aliased edge: nothing of the light picture behind the entries."""
    return max(rgb) < 110


def is_blue(rgb: Sequence[int]) -> bool:
    """The blue of the entry under the pointer (or with the focus)."""
    r, g, b = rgb[:3]
    return r < 60 and g < 60 and b > 200


Cursor = tuple[int, int, int, int, str, str]


def parse_cursor(out: str) -> Cursor | None:
    """cursor_probe's report of the cursor the X server shows: (width, height, xhot, yhot, name,
    checksum); None when it told nothing."""
    fields = out.split()
    if len(fields) != 6:
        return None
    return int(fields[0]), int(fields[1]), int(fields[2]), int(fields[3]), fields[4], fields[5]


def search_by_name(title: str) -> list[str]:
    """xdotool's arguments that list the visible windows whose name is exactly title; it prints
    one window id a line."""
    return ["search", "--onlyvisible", "--name", "^%s$" % re.escape(title)]


def start_xvfb(screen="1280x1024x24", output=subprocess.DEVNULL, **popen):
    """Xvfb on a display number of its own choosing: (process, ":N")."""
    read_end, write_end = os.pipe()
    try:
        process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp", "-screen",
             "0", screen], pass_fds=(write_end,), stdout=output, stderr=subprocess.STDOUT,
            **popen)
        os.close(write_end)
        write_end = -1
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb ended before naming its display")
            number += chunk
    finally:
        os.close(read_end)
        if write_end >= 0:
            os.close(write_end)
    return process, ":" + number.decode().strip()


# Weston as the tests and the benchmark run it: no panel, lock, idle blank or animation.
WESTON_INI = """[core]
idle-time=0
[shell]
background-color=0xff336699
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
"""


def weston_command(folder, socket, size, scale=1):
    """weston nested on the X display of its environment (x11 back-end, pixman), its output of
    `size` logical pixels at `scale`, serving `socket` in its XDG_RUNTIME_DIR; its settings are
    written into folder."""
    ini = os.path.join(folder, "weston.ini")
    with open(ini, "w") as f:
        f.write(WESTON_INI)
    return ["weston", "--backend=x11-backend.so", "--use-pixman", "--idle-time=0",
            "--config=" + ini, "--socket=" + socket, "--width=%d" % size[0],
            "--height=%d" % size[1], "--scale=%d" % scale]


def stop(process, grace=2.0, group=False):
    """Ends a process, or with group the whole session it leads (a bus and what runs on it)."""
    if process is None or process.poll() is not None:
        return
    signal_it = (lambda sig: os.killpg(process.pid, sig)) if group else process.send_signal
    try:
        signal_it(signal.SIGTERM)
        process.wait(grace)
    except subprocess.TimeoutExpired:
        signal_it(signal.SIGKILL)
        process.wait()
    except ProcessLookupError:
        pass
