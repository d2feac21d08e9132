"""make-disc --try IMAGE: the image mounted read-only as a desktop mounts it, and the menu started
from it as each system would: on Linux through the disc's autorun.sh, on Windows (Wine) from a
CD-ROM drive D:. Everything it starts it tracks, and stops and unmounts as it ends."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Optional

from .errors import fail, refuse
from .steps import Interrupted


def say(line: str) -> None:
    print("make-disc: " + line, file=sys.stderr, flush=True)


class Mount:
    """The image at a mount point: a loop mount as root where the kernel reads ISO 9660, else
    fuseiso (FUSE, any user)."""

    def __init__(self, image: Path, point: Path) -> None:
        self.image, self.point = image, point
        self.device: Optional[str] = None
        self.fuse: Optional[subprocess.Popen[bytes]] = None
        self.how = ""
        kernel = "iso9660" in Path("/proc/filesystems").read_text()
        if os.geteuid() == 0 and kernel:
            device = subprocess.run(["losetup", "--find", "--show", "--read-only", str(image)],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if device.returncode == 0:
                self.device = device.stdout.strip()
                done = subprocess.run(["mount", "-t", "iso9660", "-o", "ro", self.device,
                                       str(point)], stderr=subprocess.PIPE, text=True)
                if done.returncode == 0:
                    self.how = "loop device %s" % self.device
                    return
                subprocess.run(["losetup", "-d", self.device])
                self.device = None
        if shutil.which("fuseiso") and Path("/dev/fuse").exists():
            # In the foreground, as a child of this run, so that it is ours to end.
            self.fuse = subprocess.Popen(["fuseiso", str(image), str(point), "-f"],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE, start_new_session=True)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and self.fuse.poll() is None:
                if os.path.ismount(point):
                    self.how = "fuseiso"
                    return
                time.sleep(0.05)
            why = self.fuse.stderr.read().decode(errors="replace").strip() if \
                self.fuse.poll() is not None and self.fuse.stderr else "it did not mount"
            self.close()
            raise fail("cannot mount %s with fuseiso: %s" % (image, why or "no word why"))
        raise fail("cannot mount %s: needs root and the kernel's ISO 9660 driver, or fuseiso "
                   "(apt-get install fuseiso)" % image)

    def close(self) -> None:
        if self.device is not None:
            subprocess.run(["umount", str(self.point)], stderr=subprocess.DEVNULL)
            subprocess.run(["losetup", "-d", self.device], stderr=subprocess.DEVNULL)
            self.device = None
        if self.fuse is not None:
            if os.path.ismount(self.point):
                subprocess.run(["fusermount", "-u", "-z", str(self.point)],
                               stderr=subprocess.DEVNULL)
            try:
                self.fuse.wait(10)
            except subprocess.TimeoutExpired:
                self.fuse.kill()
                self.fuse.wait()
            self.fuse = None


def stop(process: subprocess.Popen[bytes]) -> None:
    """Ends the process's whole group: TERM, then KILL after 5 s."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def start_linux(point: Path) -> subprocess.Popen[bytes]:
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        raise fail("could not start the Linux menu: no graphical session (DISPLAY and "
                   "WAYLAND_DISPLAY are unset)")
    # As the desktop runs it: sh, in the medium's root.
    return subprocess.Popen(["/bin/sh", "autorun.sh"], cwd=point, stdin=subprocess.DEVNULL,
                            start_new_session=True)


class Wine:
    """A Wine prefix of its own (the user's stays untouched) with D: as a CD-ROM drive at the
    mount point."""

    def __init__(self, folder: Path) -> None:
        self.prefix = folder / "wine"
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.started: list[subprocess.Popen[bytes]] = []

    def prepare(self, mount: Mount) -> None:
        if not shutil.which("wine"):
            raise fail("could not start the Windows program: Wine is not installed")
        if not os.environ.get("DISPLAY"):
            raise fail("could not start the Windows program: Wine needs an X display "
                       "(DISPLAY is unset)")
        boot = self.run(["wineboot", "--init"])
        if boot.wait() != 0:
            raise fail("could not start the Windows program: wineboot failed")
        self.run(["wineserver", "-w"]).wait()
        devices = self.prefix / "dosdevices"
        (devices / "d:").unlink(missing_ok=True)
        (devices / "d:").symlink_to(mount.point)
        if mount.device:
            (devices / "d::").unlink(missing_ok=True)
            (devices / "d::").symlink_to(mount.device)
        self.run(["wine", "reg", "add", r"HKLM\Software\Wine\Drives", "/v", "d:", "/d", "cdrom",
                  "/f"]).wait()

    def run(self, command: list[str]) -> subprocess.Popen[bytes]:
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        self.started.append(process)
        return process

    def start(self) -> subprocess.Popen[bytes]:
        return self.run(["wine", r"D:\evalmenu.exe"])

    def close(self) -> None:
        for process in self.started:
            if process.poll() is None:
                stop(process)
        # This prefix's own server and the programs it runs; no other prefix's.
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)


def try_image(image: Path) -> int:
    """Mounts the image, starts both menus, waits for them to end, and cleans up."""
    if not image.is_file():
        raise refuse("--try %s: no such image" % image)
    with open(image, "rb") as f:
        f.seek(16 * 2048 + 1)
        if f.read(5) != b"CD001":
            raise refuse("--try %s is no ISO 9660 image" % image)
    folder = Path(tempfile.mkdtemp(prefix="evalmenu-try-"))
    point = folder / "PIXAVERA Eval"
    point.mkdir()
    mount: Optional[Mount] = None
    wine: Optional[Wine] = None
    menus: list[subprocess.Popen[bytes]] = []
    failed = 0
    try:
        mount = Mount(image, point)
        print("mounted %s read-only at %s (%s)" % (image, point, mount.how), flush=True)
        try:
            menus.append(start_linux(point))
            print("started the Linux menu through autorun.sh", flush=True)
        except Exception as e:
            say(str(e))
            failed += 1
        try:
            wine = Wine(folder)
            wine.prepare(mount)
            menus.append(wine.start())
            print("started evalmenu.exe under Wine from D:", flush=True)
        except Exception as e:
            say(str(e))
            failed += 1
        for menu in menus:
            menu.wait()
    except Interrupted:
        pass
    finally:
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        for menu in menus:
            if menu.poll() is None:
                stop(menu)
        if wine is not None and shutil.which("wineserver"):
            wine.close()
        if mount is not None:
            mount.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failed else 0
