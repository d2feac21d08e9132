"""The image xorriso wrote, made final: the Joliet label patched in, checked, and only then renamed
over the image it replaces, so that the path holds either the old image or the complete new one."""

from __future__ import annotations

import os
import stat
from pathlib import Path
from typing import BinaryIO, Iterator

from .errors import fail

SECTOR = 2048
# Joliet's escape sequences for UCS-2 levels 1 to 3.
JOLIET = (b"%/@", b"%/C", b"%/E")


class Failed(Exception):
    """A check of the written image failed."""


def descriptors(f: BinaryIO) -> Iterator[tuple[int, bytes]]:
    """(sector, descriptor) of each volume descriptor, up to the set terminator."""
    for sector in range(16, 64):
        f.seek(sector * SECTOR)
        descriptor = f.read(SECTOR)
        if len(descriptor) < SECTOR or descriptor[1:6] != b"CD001":
            return
        if descriptor[0] == 255:
            return
        yield sector, descriptor


def joliet_label(label: str) -> bytes:
    """The label as the Joliet descriptor's volume id holds it: 16 UTF-16 units, blank-padded."""
    if len(label) > 16 or any(ord(c) > 0xFFFF for c in label):
        raise Failed("the label %r does not fit Joliet's 16 characters" % label)
    return label.ljust(16).encode("utf-16-be")


def patch_label(f: BinaryIO, label: str) -> None:
    """Writes the label into the Joliet descriptor, which the desktops show (blkid's LABEL): the
    ISO 9660 volume id must keep to d-characters, and xorriso writes that one into both."""
    for sector, descriptor in descriptors(f):
        if descriptor[0] == 2 and descriptor[88:91] in JOLIET:
            f.seek(sector * SECTOR + 40)
            f.write(joliet_label(label))
            return
    raise Failed("the image has no Joliet descriptor")


def check(f: BinaryIO, label: str, sectors: int) -> None:
    """Fails unless the image is the size xorriso announced, with both trees' descriptors and
    the label in place."""
    size = os.fstat(f.fileno()).st_size
    if size != sectors * SECTOR:
        raise Failed("the image has %d bytes, not the %d of its %d sectors" %
                     (size, sectors * SECTOR, sectors))
    kinds = {descriptor[0]: descriptor for _, descriptor in descriptors(f)}
    if 1 not in kinds:
        raise Failed("the image has no primary volume descriptor")
    if 2 not in kinds or kinds[2][40:72] != joliet_label(label):
        raise Failed("the image's Joliet descriptor does not hold the label")


def finish(part: Path, image: Path, label: str, sectors: int) -> None:
    """Patches and checks part, then renames it over image (same folder), durably."""
    try:
        with open(part, "r+b") as f:
            patch_label(f, label)
            f.flush()
            check(f, label, sectors)
            os.fsync(f.fileno())
    except Failed as e:
        raise fail("%s: %s" % (image, e))
    except OSError as e:
        raise fail("writing %s failed: %s" % (image, e.strerror))
    try:
        old = os.lstat(image)
    except FileNotFoundError:
        old = None
    if old is not None:
        if not stat.S_ISREG(old.st_mode):
            raise fail("%s is no longer a regular file; it is left as it is" % image)
        # The new image takes the place of the old one as the author had it.
        os.chmod(part, stat.S_IMODE(old.st_mode))
        try:
            os.chown(part, old.st_uid, old.st_gid)
        except PermissionError:
            pass  # not root: the image is the caller's
    try:
        os.replace(part, image)
    except OSError as e:
        raise fail("cannot put the new image in the place of %s: %s; it is as it was (%s)" %
                   (image, e.strerror, WHAT_WORKS))
    folder = os.open(os.path.dirname(image) or ".", os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(folder)
    finally:
        os.close(folder)


WHAT_WORKS = "write it elsewhere with -o, or make the image and its folder writable"
