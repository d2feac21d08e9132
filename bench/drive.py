#!/usr/bin/python3
"""A simulated optical drive: serves one disc image, read-only, as a drive would serve it.

    bench/drive.py IMAGE MOUNTPOINT [--access-ms 100] [--rate 3.6e6] [--buffer 2097152]
                   [--no-delays] [--log FILE]

MOUNTPOINT then holds one file, the image under its own name, and stays mounted until
`fusermount -u MOUNTPOINT`; mount the image's files from there (fuseiso). The model, per read
the kernel passes on:
  - sectors (2048 bytes) read lately come back at once from the drive's buffer (--buffer bytes,
    the most recently read sectors);
  - the rest come off the medium: a read that does not continue where the medium's previous
    read ended costs one access (--access-ms), and every byte costs 1 / --rate seconds;
  - reads are served one at a time, as by one head; reads that wait for it are taken in the
    order of the disc from where the head is, then from the start again, as the kernel's I/O
    scheduler hands them to a drive (the kernel's readahead and the program's own reads
    arrive together, and in no fixed order across the file system's threads).
--no-delays counts the same way and sleeps never: the baseline. At unmount --log gets one JSON
object: the model, and every read with its CLOCK_MONOTONIC times (asked: when it arrived; t:
when it was served), offset, size, the bytes that came off the medium and whether it cost an
access.
"""
import argparse
import collections
import errno
import json
import os
import stat
import threading
import time

from fusepy import FUSE, FuseOSError, Operations  # python3-fusepy

SECTOR = 2048


class Drive(Operations):
    def __init__(self, image, access_s, rate, buffer_bytes, delays):
        self.image = image
        self.name = "/" + os.path.basename(image)
        self.size = os.path.getsize(image)
        self.fd = os.open(image, os.O_RDONLY)
        self.access_s, self.rate, self.delays = access_s, rate, delays
        self.capacity = buffer_bytes // SECTOR
        self.buffered = collections.OrderedDict()  # sector -> None, oldest first
        self.head = None  # the byte after the medium's last read
        self.queue = threading.Condition()  # (lock is a FUSE operation)
        self.waiting = []  # (offset, arrival) of the reads waiting for the head
        self.busy = False
        self.arrivals = 0
        self.reads = []
        st = os.stat(image)
        self.times = (st.st_atime, st.st_mtime, st.st_ctime)

    def getattr(self, path, fh=None):
        at, mt, ct = self.times
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o555, "st_nlink": 2, "st_atime": at,
                    "st_mtime": mt, "st_ctime": ct}
        if path == self.name:
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": self.size,
                    "st_atime": at, "st_mtime": mt, "st_ctime": ct}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        if path != "/":
            raise FuseOSError(errno.ENOTDIR)
        return [".", "..", self.name[1:]]

    def open(self, path, flags):
        if path != self.name:
            raise FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        size = max(0, min(size, self.size - offset))
        asked = time.clock_gettime(time.CLOCK_MONOTONIC)
        with self.queue:
            me = (offset, self.arrivals)
            self.arrivals += 1
            self.waiting.append(me)
            while self.busy or self.next_up() != me:
                self.queue.wait()
            self.waiting.remove(me)
            self.busy = True
        try:
            cost, medium, access = self.serve(offset, size)
            if cost > 0 and self.delays:
                time.sleep(cost)
            data = os.pread(self.fd, size, offset)
            self.reads.append({"asked": asked, "t": time.clock_gettime(time.CLOCK_MONOTONIC),
                               "offset": offset, "size": size, "medium": medium,
                               "access": access})
        finally:
            with self.queue:
                self.busy = False
                self.queue.notify_all()
        return data

    def next_up(self):
        """The waiting read the head comes to first: the nearest at or after it, else the first
        on the disc."""
        ahead = [w for w in self.waiting if self.head is None or w[0] >= self.head]
        return min(ahead or self.waiting)

    def serve(self, offset, size):
        """Seconds the read costs, the bytes that came off the medium, and whether it cost an
        access; brings the sectors into the buffer."""
        if size == 0:
            return 0.0, 0, False
        first, last = offset // SECTOR, (offset + size - 1) // SECTOR
        missing = [s for s in range(first, last + 1) if s not in self.buffered]
        for s in range(first, last + 1):
            self.buffered.pop(s, None)
            self.buffered[s] = None
        while len(self.buffered) > self.capacity:
            self.buffered.popitem(last=False)
        if not missing:
            return 0.0, 0, False
        # The medium reads whole sectors, from the first missing one to the last.
        start, end = missing[0] * SECTOR, (missing[-1] + 1) * SECTOR
        access = start != self.head
        self.head = end
        medium = end - start
        return (self.access_s if access else 0.0) + medium / self.rate, medium, access

    def statfs(self, path):
        return {"f_bsize": SECTOR, "f_blocks": (self.size + SECTOR - 1) // SECTOR,
                "f_bavail": 0, "f_bfree": 0, "f_namemax": 255}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("image")
    p.add_argument("mountpoint")
    p.add_argument("--access-ms", type=float, default=100.0, help="one access (default 100)")
    p.add_argument("--rate", type=float, default=3.6e6,
                   help="bytes a second off the medium (default 3.6e6, a 24x drive)")
    p.add_argument("--buffer", type=int, default=2 * 1024 * 1024,
                   help="the drive's buffer in bytes (default 2 MiB; 0 for none)")
    p.add_argument("--no-delays", action="store_true", help="count, but never wait")
    p.add_argument("--log", help="where the model and the reads go at unmount (JSON)")
    a = p.parse_args()
    drive = Drive(os.path.abspath(a.image), a.access_ms / 1000, a.rate, a.buffer,
                  not a.no_delays)
    try:
        FUSE(drive, a.mountpoint, foreground=True, ro=True, nothreads=False,
             fsname="bench-drive", allow_other=os.geteuid() == 0)
    finally:
        if a.log:
            with open(a.log, "w") as f:
                json.dump({"image": drive.image, "access_ms": a.access_ms, "rate": a.rate,
                           "buffer": a.buffer, "delays": not a.no_delays,
                           "reads": drive.reads}, f)


if __name__ == "__main__":
    main()
