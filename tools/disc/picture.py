"""The picture both programs show: checked as the Linux program decodes it (gdk-pixbuf), turned
upright as its EXIF orientation says, and scaled down to the largest size the window draws it."""

import hashlib
import os

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

# The window draws the picture stretched to 441 x 353 pixels at 96 dpi, 882 x 706 at 192.
LARGEST = (882, 706)
QUALITY = "95"


class Refused(Exception):
    pass


def cut_short(data):
    """Whether the JPEG's segments end before its end-of-image marker. gdk-pixbuf shows grey
    for the missing part without a word; trailing bytes after the marker are harmless."""
    i, n = 2, len(data)
    while i < n:
        if data[i] != 0xFF:
            i += 1  # a stray byte between segments, which libjpeg skips too
            continue
        while i < n and data[i] == 0xFF:
            i += 1
        if i >= n:
            return True
        marker = data[i]
        i += 1
        if marker == 0xD9:
            return False
        if marker == 0x01 or 0xD0 <= marker <= 0xD7:
            continue  # no length
        if i + 2 > n:
            return True
        i += int.from_bytes(data[i:i + 2], "big")
        if marker == 0xDA:  # the entropy-coded data runs to the next marker
            while True:
                i = data.find(b"\xff", i)
                if i < 0 or i + 1 >= n:
                    return True
                following = data[i + 1]
                if following == 0x00 or 0xD0 <= following <= 0xD7:
                    i += 2
                    continue
                break
    return True


def _reduce(loader, width, height):
    # A large picture is decoded at an eighth, a quarter or half its size (libjpeg scales
    # while it decodes), still twice the largest size drawn, so that memory stays small.
    least = 2 * max(LARGEST)
    n = 1
    while n < 8 and -(-width // (2 * n)) >= least and -(-height // (2 * n)) >= least:
        n *= 2
    if n > 1:
        loader.set_size(-(-width // n), -(-height // n))


def decode(data):
    """The pixbuf of a JPEG, as large as needed; Refused where it is not one."""
    if not data.startswith(b"\xff\xd8\xff"):
        raise Refused("it does not start as a JPEG does")
    if cut_short(data):
        raise Refused("it is cut short: no end of image")
    try:
        loader = GdkPixbuf.PixbufLoader.new_with_type("jpeg")
        loader.connect("size-prepared", _reduce)
        loader.write(data)
        loader.close()
    except GLib.Error as e:
        raise Refused(e.message)
    pixbuf = loader.get_pixbuf()
    if pixbuf is None or pixbuf.get_width() <= 0 or pixbuf.get_height() <= 0:
        raise Refused("it decodes to no picture")
    return pixbuf


def prepare(data):
    """(the JPEG to embed, what was done to it or None). A JPEG that is upright and no larger
    than the window draws it is embedded as it is."""
    pixbuf = decode(data)
    orientation = pixbuf.get_option("orientation") or "1"
    upright = pixbuf.apply_embedded_orientation() if orientation != "1" else pixbuf
    width, height = upright.get_width(), upright.get_height()
    fitted = (min(width, LARGEST[0]), min(height, LARGEST[1]))
    done = []
    if orientation != "1":
        done.append("turned upright as its EXIF orientation %s says" % orientation)
    if fitted != (width, height):
        done.append("scaled down to %d x %d, the largest the window draws" % fitted)
    if not done:
        return data, None
    if fitted != (width, height):
        upright = upright.scale_simple(fitted[0], fitted[1], GdkPixbuf.InterpType.HYPER)
    ok, out = upright.save_to_bufferv("jpeg", ["quality"], [QUALITY])
    if not ok:
        raise Refused("it cannot be written again as a JPEG")
    return out, "; ".join(done)


def write(source, folder):
    """Puts the picture to embed into folder under a name of its bytes' hash, so that a build
    that caches it is keyed on what it holds (never on a file's time). Gives (path, note)."""
    try:
        with open(source, "rb") as f:
            data = f.read()
    except OSError as e:
        raise Refused("cannot be read: %s" % e.strerror)
    out, note = prepare(data)
    name = hashlib.sha256(out).hexdigest() + ".jpg"
    path = os.path.join(folder, name)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old != name:
            os.remove(os.path.join(folder, old))
    if not os.path.exists(path):
        part = path + ".part"
        with open(part, "wb") as f:
            f.write(out)
        os.replace(part, path)
    return path, note
