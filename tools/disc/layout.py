"""The disc's root as it goes into the image: the content, both programs, and the files that make
each system start the menu and show the medium's name and icon."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
from pathlib import Path

from .errors import fail

PRODUCT = "PIXAVERA Eval"
VOLUME_ID = "PIXAVERA_EVAL"  # the ISO 9660 volume id: d-characters, at most 32
# The disc's own files, made here; the content's of the same name, in any case, are replaced.
OURS = ("evalmenu", "evalmenu.exe", "evalmenu.ico", "autorun.inf", "autorun.sh",
        ".xdg-volume-info")
# The time of every file and of the volume where SOURCE_DATE_EPOCH does not give one: fixed
# here, so that the same content gives the same bytes from any checkout, with git or without.
DISC_TIME = 1764547200  # 2025-12-01 00:00:00 UTC
# What each program may take on the disc: the medium is checked with these before they exist.
LARGEST_PROGRAM = 4 * 1024 * 1024
# A start from the drive reads one run: the Linux start's files first, then what Explorer reads
# as the disc goes in and then starts, then the rest.
SORT_WEIGHTS = ("7 /autorun.sh", "6 /evalmenu", "5 /autorun.inf", "4 /evalmenu.ico",
                "3 /evalmenu.exe", "2 /.xdg-volume-info")
TEMPLATE = Path(__file__).with_name("autorun.sh.in")


def xorriso_args(sort_weights: Path) -> list[str]:
    # -r: Rock Ridge with owner root and modes made uniform (read for all, execute where any
    # had it); -J with long names for Windows.
    return ["xorriso", "-as", "mkisofs", "-r", "-J", "-joliet-long", "-V", VOLUME_ID,
            "--sort-weight-list", str(sort_weights)]


def disc_time() -> int:
    given = os.environ.get("SOURCE_DATE_EPOCH", "")
    return int(given) if given.isdigit() else DISC_TIME


def interpreter(program: Path) -> str:
    """The dynamic loader the Linux program names, for a medium without execute bits."""
    out = subprocess.run(["readelf", "-l", str(program)], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, errors="replace").stdout
    m = re.search(r"Requesting program interpreter: (.*)\]$", out, re.M)
    found = m.group(1) if m else ""
    if not re.fullmatch(r"/[A-Za-z0-9._/-]+", found):
        raise fail("%s names no usable dynamic loader: '%s'" % (program, found))
    return found


def autorun_sh(loader: str) -> str:
    return TEMPLATE.read_text().replace("@PRODUCT@", PRODUCT).replace("@INTERPRETER@", loader)


def lay_out(root: Path, linux: Path, windows: Path, icon: Path) -> None:
    """Puts both programs and the start files into root."""
    for program in (linux, windows):
        if program.stat().st_size > LARGEST_PROGRAM:
            raise fail("%s has %d bytes, more than the %d the medium check reserved for it" %
                       (program, program.stat().st_size, LARGEST_PROGRAM))
    loader = interpreter(linux)
    for source, name, mode in ((linux, "evalmenu", 0o755), (windows, "evalmenu.exe", 0o755),
                               (icon, "evalmenu.ico", 0o644)):
        shutil.copyfile(source, root / name)
        os.chmod(root / name, mode)
    # Explorer takes the medium's label and icon from here; so does GIO (gvfs), which skips an
    # icon inside an .exe.
    write(root / "autorun.inf", "[autorun]\r\nopen=evalmenu.exe\r\nicon=evalmenu.ico\r\n"
          "label=%s\r\n" % PRODUCT, 0o644)
    # GIO (gvfs) reads the medium's name and icon from this first.
    write(root / ".xdg-volume-info", "[Volume Info]\nName=%s\nIconFile=evalmenu.ico\n" % PRODUCT,
          0o644)
    # The desktop asks, then runs this with the medium's root as working directory.
    write(root / "autorun.sh", autorun_sh(loader), 0o755)


def write(path: Path, text: str, mode: int) -> None:
    with open(path, "w", newline="") as f:
        f.write(text)
    os.chmod(path, mode)


def set_times(root: Path, when: int) -> None:
    """One time for every file and folder of root, links too."""
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            os.utime(os.path.join(folder, name), (when, when), follow_symlinks=False)
    os.utime(root, (when, when))


def placeholders(folder: Path, icon: Path) -> dict[str, Path]:
    """Files of the largest size each of the disc's own files may have, for measuring the image
    before they are built. Sparse: nothing is written."""
    sizes = {"evalmenu": LARGEST_PROGRAM, "evalmenu.exe": LARGEST_PROGRAM,
             "evalmenu.ico": icon.stat().st_size, "autorun.inf": 4096, "autorun.sh": 4096,
             ".xdg-volume-info": 4096}
    made = {}
    for name, size in sizes.items():
        path = folder / name
        with open(path, "wb") as f:
            f.truncate(size)
        made[name] = path
    return made
