"""A disc image behind the simulated drive (drive.py), its files mounted with fuseiso.

    with Mounted(image, folder, delays=True) as disc:
        ...start a program from disc.root...
    disc.counts(since)   # what the drive served, from a CLOCK_MONOTONIC time on

Each Mounted is a fresh mount of both, so neither the kernel nor the drive has anything cached.
"""
import json
import os
import subprocess
import sys
import time

DRIVE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drive.py")


def mounted(path):
    with open("/proc/self/mountinfo") as f:
        return any(line.split()[4] == path for line in f)


def unmount(path):
    if mounted(path):
        subprocess.run(["fusermount", "-u", "-z", path], stderr=subprocess.DEVNULL)


class Mounted:
    def __init__(self, image, folder, delays=True, access_ms=100.0, rate=3.6e6,
                 buffer=2 * 1024 * 1024):
        self.image = os.path.abspath(image)
        self.folder = os.path.abspath(folder)
        self.drive_mount = os.path.join(self.folder, "drive")
        self.root = os.path.join(self.folder, "disc")
        self.log_path = os.path.join(self.folder, "reads.json")
        self.options = ["--access-ms", str(access_ms), "--rate", str(rate), "--buffer",
                        str(buffer)] + ([] if delays else ["--no-delays"])
        self.reads = []

    def __enter__(self):
        for path in (self.root, self.drive_mount):
            unmount(path)
            os.makedirs(path, exist_ok=True)
        if os.path.exists(self.log_path):
            os.unlink(self.log_path)
        self.drive = subprocess.Popen(
            [sys.executable, DRIVE, self.image, self.drive_mount, "--log", self.log_path] +
            self.options)
        deadline = time.time() + 10
        while not mounted(self.drive_mount):
            if self.drive.poll() is not None or time.time() > deadline:
                raise RuntimeError("the simulated drive did not mount")
            time.sleep(0.01)
        served = os.path.join(self.drive_mount, os.path.basename(self.image))
        if subprocess.run(["fuseiso", served, self.root]).returncode:
            self.__exit__(None, None, None)
            raise RuntimeError("fuseiso could not mount the image")
        return self

    def __exit__(self, *exc):
        unmount(self.root)
        unmount(self.drive_mount)
        try:
            self.drive.wait(10)
        except subprocess.TimeoutExpired:
            self.drive.kill()
            self.drive.wait()
        with open(self.log_path) as f:
            self.reads = json.load(f)["reads"]
        return False

    def counts(self, since=0.0):
        """Bytes off the medium and accesses, of the reads from `since` on; all reads by default,
        the mount's own among them."""
        reads = [r for r in self.reads if r["t"] >= since]
        return {"bytes_read": sum(r["medium"] for r in reads),
                "accesses": sum(r["access"] for r in reads)}



def measure(probe, end, image, folder, runs, program, kinds, model):
    """Starts one program from the disc through the drive, in `runs` rounds. In each round every
    kind of start runs once with the model's delays and once without (the baseline), each from a
    fresh mount, in an order that turns from round to round.

    program(root) gives the argv and cwd of a start from the disc mounted at root, and the files
    the start must read (for the physical limit), without reading the disc. kinds maps a name
    to (before, delays): before(root) is what happens between the mount and the start (nothing,
    or what a desktop reads as the disc goes in); with delays False, that kind is measured
    without them only.
    probe(argv, cwd) starts the program and returns the probe's info or None; end(pid) stops it.

    Returns per kind the first frames in ms without and with delays, one per round (None where
    a start failed, so that rounds pair up), and what the drive counted in each start with
    delays: from the start on, and before it (the mount's own reads and the desktop's); and the
    files' sizes."""
    out = {"file_bytes": {}}
    items = []
    for kind, (_, with_delays) in kinds.items():
        out[kind] = {"fast": [], "drive": [], "counts": []}
        items += [(kind, False)] + ([(kind, True)] if with_delays else [])
    for r in range(runs):
        turn = r % len(items)
        for kind, delays in items[turn:] + items[:turn]:
            before = kinds[kind][0]
            disc = Mounted(image, folder, delays=delays, **model)
            with disc:
                argv, cwd, files = program(disc.root)
                before(disc.root)
                t0 = time.clock_gettime(time.CLOCK_MONOTONIC)
                info = probe(argv, cwd)
                if info:
                    time.sleep(0.3)  # what it reads just after its first frame counts too
                    end(info["pid"])
                out["file_bytes"] = {f: os.path.getsize(os.path.join(disc.root, f))
                                     for f in files}
            d = out[kind]
            d["drive" if delays else "fast"].append(info["first_frame_ms"] if info else None)
            if delays:
                whole, started = disc.counts(), disc.counts(t0)
                d["counts"].append(dict(started, before_the_start={
                    k: whole[k] - started[k] for k in whole}) if info else None)
    return out
