"""What of a content folder goes onto the disc, and what of it would break the disc on Windows or
Linux. The folder is only read."""

from __future__ import annotations

import errno
import os
import posixpath
import re
import shutil
import stat
from pathlib import Path
from typing import Iterable, Optional, Union

from .errors import fail

SECTOR = 2048
# Joliet keeps names up to this many UTF-16 units; xorriso cuts and numbers longer ones.
JOLIET_LONGEST = 103
# Windows refuses these in a name; xorriso turns those Joliet forbids (and ';') into '_'.
FORBIDDEN = set('\\/:*?"<>|;')
# Windows opens these as devices, whatever the extension and the case: "con.htm" is the console.
DEVICES = {"CON", "PRN", "AUX", "NUL"} | {port + digit for port in ("COM", "LPT")
                                         for digit in "123456789\u00b9\u00b2\u00b3"}
# Windows opens paths of up to 259 characters (MAX_PATH less its NUL): "D:\" and this many.
WINDOWS_LONGEST_PATH = 256
# ISO 9660 keeps a file's size in 32 bits (xorriso would split a larger one, which Windows
# reads wrong).
LARGEST_FILE = 4 * 1024 ** 3 - 1
NEEDED = ("line.htm", "new.htm", "setup.exe")

JOLIET = "names that Joliet (Windows) would change"
WINDOWS = "names Windows cannot open"
TOO_LONG = ("paths longer than Windows opens (%d characters from the disc's root; what lies "
            "below is not checked)" % WINDOWS_LONGEST_PATH)
CASE = "names that differ only in case (Windows shows one)"
LINK_OUT = "links out of the content"
LINK_NOTHING = "links to nothing"
LINK_LOOP = "links in a loop"
LINK_HOLDER = "links to a folder that holds them"
PRIVATE = ("not readable by everyone, as they would be on the disc (chmod a+r files, a+rx "
           "folders, that may be published)")
TOO_BIG = "4 GiB or larger (ISO 9660 keeps files below 4 GiB)"
STRANGE = "neither files nor folders"
UNREADABLE = "cannot be read"
MISSING = "missing: the menu opens these"


def hidden(name: str) -> bool:
    """Dot files and folders, editor backups and Explorer's thumbnail caches."""
    return name.startswith(".") or name.endswith("~") or name.lower() == "thumbs.db"


def windows_upper(name: str) -> str:
    """The name as Windows compares names: each character upper-cased by itself, one to one
    (so "ß" stays "ß", where str.upper() would give "SS")."""
    out = []
    for c in name:
        upper = c.upper()
        if len(upper) != 1:
            upper = c.title()  # the simple mapping, where the full one is longer (U+1F80)
        out.append(upper if len(upper) == 1 else c)
    return "".join(out)


def joliet_fault(name: str) -> Optional[str]:
    """Why Joliet would store this name otherwise than it is, or None."""
    if any("\udc80" <= c <= "\udcff" for c in name):
        return "not UTF-8"
    bad = sorted({c for c in name if c in FORBIDDEN or ord(c) < 32})
    if bad:
        return "holds " + " ".join(repr(c) for c in bad)
    if any(ord(c) > 0xFFFF for c in name):
        return "holds a character outside Unicode's first plane"
    if len(name.encode("utf-16-le")) // 2 > JOLIET_LONGEST:
        return "longer than %d characters" % JOLIET_LONGEST
    return None


def windows_fault(name: str) -> Optional[str]:
    """Why Windows could not open a file of this name, or None."""
    if name.endswith((".", " ")):
        return "ends in %s, which Windows drops" % ("a dot" if name.endswith(".") else "a blank")
    stem = name.split(".", 1)[0].rstrip(" ")
    if windows_upper(stem) in DEVICES:
        return "%s is a device on Windows, with any extension" % stem
    return None


def utf16_length(text: str) -> int:
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def shown(path: Union[str, Path]) -> str:
    path = str(path)
    return path.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def inside(path: str, folder: str) -> bool:
    return path == folder or path.startswith(folder.rstrip("/") + "/")


class _Folder:
    """A folder being walked: where it is, the real folders that hold it, its names to go."""

    def __init__(self, source: str, disc: str, holders: tuple[str, ...],
                 names: Iterable[str]) -> None:
        self.source, self.disc, self.holders = source, disc, holders
        self.names = iter(names)
        self.seen: dict[str, list[str]] = {}  # the name as Windows compares it -> [disc paths]


class Content:
    """The content folder as it goes onto the disc."""

    def __init__(self, folder: Union[str, Path], ours: Iterable[str],
                 keep_hidden: bool = False) -> None:
        self.folder = os.path.realpath(folder)
        self.ours = {windows_upper(name): name for name in ours}
        self.keep_hidden = keep_hidden
        self.files: dict[str, tuple[str, int]] = {}  # disc path -> (source path, size)
        self.folders: dict[str, str] = {}  # disc path -> source path
        self.left_out: list[str] = []
        self.replaced: list[str] = []
        # what is wrong -> [disc path (and what it points to)]
        self.faults: dict[str, list[str]] = {}
        self._walk()

    def fault(self, kind: str, what: str) -> None:
        self.faults.setdefault(kind, []).append(shown(what))

    def _walk(self) -> None:
        # A stack rather than recursion: a folder may be any number of folders deep.
        try:
            names = sorted(os.listdir(self.folder))
        except OSError as e:
            self.fault(UNREADABLE, ". (%s)" % e.strerror)
            return
        stack = [_Folder(self.folder, "", (self.folder,), names)]
        while stack:
            folder = stack[-1]
            name = next(folder.names, None)
            if name is None:
                for same in folder.seen.values():
                    if len(same) > 1:
                        self.fault(CASE, ", ".join(same))
                stack.pop()
                continue
            inner = self._entry(folder, name)
            if inner:
                stack.append(inner)

    def _entry(self, folder: _Folder, name: str) -> Optional[_Folder]:
        """Takes one name of a folder; gives the folder to walk next where it is one."""
        disc = posixpath.join(folder.disc, name)
        source = os.path.join(folder.source, name)
        if not folder.disc and windows_upper(name) in self.ours:
            self.replaced.append(name)
            return None
        if hidden(name) and not self.keep_hidden:
            self.left_out.append(disc + ("/" if os.path.isdir(source) else ""))
            return None
        for kind, why in ((JOLIET, joliet_fault(name)), (WINDOWS, windows_fault(name))):
            if why:
                self.fault(kind, "%s: %s" % (disc, why))
        folder.seen.setdefault(windows_upper(name), []).append(disc)
        if utf16_length(disc) > WINDOWS_LONGEST_PATH:
            self.fault(TOO_LONG, disc)
            return None
        if os.path.islink(source):
            if not inside(os.path.realpath(source), self.folder):
                self.fault(LINK_OUT, "%s -> %s" % (disc, os.readlink(source)))
                return None
            try:
                os.stat(source)
            except OSError as e:
                self.fault(LINK_LOOP if e.errno == errno.ELOOP else LINK_NOTHING,
                           "%s -> %s" % (disc, os.readlink(source)))
                return None
        try:
            info = os.stat(source)
        except OSError as e:
            self.fault(UNREADABLE, "%s (%s)" % (disc, e.strerror))
            return None
        if stat.S_ISDIR(info.st_mode):
            real = os.path.realpath(source)
            if real in folder.holders:
                self.fault(LINK_HOLDER, "%s -> %s" % (disc, os.readlink(source)))
                return None
            if info.st_mode & (stat.S_IROTH | stat.S_IXOTH) != stat.S_IROTH | stat.S_IXOTH:
                self.fault(PRIVATE, "%s/ (%s)" % (disc, stat.filemode(info.st_mode)))
            self.folders[disc] = source
            try:
                names = sorted(os.listdir(source))
            except OSError as e:
                self.fault(UNREADABLE, "%s (%s)" % (disc, e.strerror))
                return None
            return _Folder(source, disc, folder.holders + (real,), names)
        if not stat.S_ISREG(info.st_mode):
            self.fault(STRANGE, disc)
            return None
        if not info.st_mode & stat.S_IROTH:
            self.fault(PRIVATE, "%s (%s)" % (disc, stat.filemode(info.st_mode)))
        if info.st_size > LARGEST_FILE:
            self.fault(TOO_BIG, "%s: %d bytes" % (disc, info.st_size))
        self.files[disc] = (source, info.st_size)
        return None

    def size(self) -> int:
        """What the content takes on the disc, near enough: whole sectors per file and folder."""
        sectors = sum(-(-size // SECTOR) for _, size in self.files.values())
        return (sectors + len(self.folders) + 1) * SECTOR

    def exists(self, path: str, folder: bool = False) -> bool:
        """Whether the disc path names a folder on the disc, or with folder false anything."""
        if path == "" or path in self.folders:
            return True
        return not folder and (path in self.files or path in self.ours.values())


def stage(content: Content, root: Path) -> None:
    """Copies what goes onto the disc into root: files with their modes, a link inside the
    content as the file or folder it names."""
    disc = ""
    try:
        for disc in sorted(content.folders):
            os.mkdir(os.path.join(root, disc), 0o755)
        for disc, (source, _) in sorted(content.files.items()):
            target = os.path.join(root, disc)
            shutil.copyfile(source, target)
            os.chmod(target, stat.S_IMODE(os.stat(source).st_mode))
    except OSError as e:
        raise fail("cannot copy %s into %s: %s" % (shown(disc), shown(root), e.strerror))


def graft_points(content: Content, ours: dict[str, Path], empty: Path) -> Optional[str]:
    """The disc's tree as xorriso's path list (disc path=source, one a line), with ours for the
    disc's own files; None where a name cannot be written so (a newline in it)."""
    def escaped(path: str) -> str:
        return path.replace("\\", "\\\\").replace("=", "\\=")

    lines = []
    for disc in sorted(content.folders):
        lines.append("/%s=%s" % (escaped(disc), escaped(str(empty))))
    for disc, (source, _) in sorted(content.files.items()):
        lines.append("/%s=%s" % (escaped(disc), escaped(source)))
    for name, path in ours.items():
        lines.append("/%s=%s" % (escaped(name), escaped(str(path))))
    if any("\n" in line or "\r" in line for line in lines):
        return None
    return "".join(line + "\n" for line in lines)


# File systems whose modes come from how they are mounted: chmod changes nothing there.
MODELESS = {"vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk", "iso9660", "udf", "cifs",
            "smb3", "fuse.exfat", "fuse.ntfs-3g"}


def re_octal(field: str) -> str:
    return re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), field)


def mount_of(path: str, mountinfo: str) -> Optional[tuple[str, str, str]]:
    """(mount point, file system type, its options) of the mount that holds path, from the
    text of /proc/self/mountinfo."""
    best: Optional[tuple[str, str, str]] = None
    for line in mountinfo.splitlines():
        fields = line.split(" ")
        if "-" not in fields:
            continue
        dash = fields.index("-")
        if len(fields) < dash + 4 or len(fields) < 6:
            continue
        point = re_octal(fields[4])
        if inside(path, point) or point == "/":
            if best is None or len(point) >= len(best[0]):
                best = (point, fields[dash + 1], fields[dash + 3])
    return best


def mode_advice(path: str, mountinfo: Optional[str] = None) -> Optional[str]:
    """What to do about files not everyone may read where chmod cannot change that: on a disk
    whose modes come from its mount options. None where chmod works."""
    if mountinfo is None:
        try:
            mountinfo = Path("/proc/self/mountinfo").read_text(errors="replace")
        except OSError:
            return None
    found = mount_of(path, mountinfo)
    if not found or found[1] not in MODELESS:
        return None
    point, kind, options = found
    masks = ",".join(o for o in options.split(",") if o.split("=")[0] in ("fmask", "dmask",
                                                                          "umask"))
    return ("%s is on %s (%s%s), which takes its modes from how it is mounted, so chmod "
            "changes nothing there: copy the content to a disk that keeps modes (cp -r to a "
            "folder of your home), or mount %s again with fmask=0022,dmask=0022" %
            (shown(path), point, kind, ", " + masks if masks else "", point))
