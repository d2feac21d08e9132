"""tools/make-disc: the arguments, every check before a build, then the steps that build both
programs, lay out the disc's root and write the image beside its target."""

from __future__ import annotations

import argparse
import array
import errno
import fcntl
import math
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Any, NoReturn, Optional, Sequence

from . import content as disc_content
from . import image, layout, links, picture, steps, trial
from .content import shown
from .errors import FAILED, REFUSED, DiscError, fail, refuse

TOP = Path(__file__).resolve().parents[2]
BUILD = TOP / "build-disc"
# The build's own files and folders: an image at one of them would be lost to the next step.
OWN_FILES = (".lock", "linux.log", "win32.log", "xorriso.log", "sort-weights")
OWN_FOLDERS = ("root", "linux", "win32", "picture", "measure")
MEDIA = {"cd": (360000 * 2048, "a 700 MB CD"),  # 80 minutes
         "dvd": (2295104 * 2048, "a 4.7 GB DVD")}  # single layer
# What the steps run, and the Debian package of each.
TOOLS = {"xorriso": "xorriso", "cmake": "cmake", "ninja": "ninja-build", "readelf": "binutils",
         "i686-w64-mingw32-g++-posix": "g++-mingw-w64-i686-posix",
         "i686-w64-mingw32-windres": "binutils-mingw-w64-i686",
         "debootstrap": "debootstrap", "chroot": "coreutils", "unshare": "util-linux",
         "mount": "mount", "flock": "util-linux"}

HELP = """\
Builds the menu for Linux and Windows and writes a disc image of CONTENT (default sample-disc/)
with both programs, autorun.inf (Windows) and autorun.sh (the Linux desktop's autostart).

Needs root (the Linux program is built in a Debian 11 root, with chroot; sudo is used where it
is installed). The first run makes that root with debootstrap: a few minutes, once per machine.
What it needs from Debian, it installs.

What goes onto the disc: every file and folder of CONTENT, which must hold line.htm, new.htm
and setup.exe, and the disc's own files:
  %(ours)s
A file of CONTENT with one of those names, in any case, is replaced (and said so). Left out,
and listed: hidden and backup files (dot files and folders, *~, Thumbs.db); --keep-hidden keeps
them. CONTENT itself is never changed.

It refuses, before it builds, what would break the disc, listing every offending path: a link
that points out of CONTENT, to nothing or in a loop (a link inside it goes on as the file it
names), a name that Joliet would change for Windows (over 103 characters, or holding
\\ / : * ? " < > | ;), a name Windows cannot open (ending in a dot or a blank, or a device's
such as CON, NUL, COM1 or LPT1 with any extension), a path over 256 characters, two names
that Windows takes for one (it compares them upper-cased letter by letter), a file or folder
that not everyone may read (the disc makes it readable by all), a file of 4 GiB or more, and
more than the medium holds, directory records included.

The last line of a good run is the image's path, its size and the share of the medium it fills.
Status: 0 written, 1 failed (one line says what; the image at IMAGE is as it was), 2 refused
(nothing built). Interrupted (Ctrl+C, SIGTERM), it stops every step, leaves IMAGE as it was
and ends by that signal.

--try IMAGE mounts a built image read-only and starts the menu from it as each system would:
through autorun.sh, and under Wine from drive D: where Wine is installed."""


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        if message.startswith("unrecognized arguments: "):
            message = "unknown option " + message.split(": ", 1)[1]
        raise refuse("%s (tools/make-disc --help lists the options)" % message)


class Once(argparse.Action):
    """An option that takes a value, given once at most."""

    def __call__(self, parser: argparse.ArgumentParser, namespace: argparse.Namespace,
                 values: Any, option: Optional[str] = None) -> None:
        if getattr(namespace, self.dest) is not None:
            raise refuse("%s given twice; give it once" % option)
        setattr(namespace, self.dest, values)


def parser() -> Parser:
    p = Parser(prog="tools/make-disc", formatter_class=argparse.RawDescriptionHelpFormatter,
               usage="tools/make-disc [CONTENT] [-o IMAGE] [--media cd|dvd] [--picture FILE]\n"
                     "                       [--keep-hidden] [--allow-broken-links]\n"
                     "       tools/make-disc --try IMAGE",
               description=HELP % {"ours": " ".join(layout.OURS)})
    p.add_argument("content", nargs="*", help=argparse.SUPPRESS)
    p.add_argument("-o", dest="image", metavar="IMAGE", action=Once,
                   help="where the image lands, a regular file or a new name; default "
                        "build-disc/pixavera-eval.iso")
    p.add_argument("--media", action=Once, metavar="cd|dvd",
                   help="the medium: a 700 MB CD (default) or a 4.7 GB DVD")
    p.add_argument("--picture", action=Once, metavar="FILE",
                   help="a JPEG to show in both programs instead of assets/picture.jpg, drawn "
                        "stretched to the window: 441 x 353 pixels at 96 dpi, 882 x 706 at 192 "
                        "(README.md says what looks best); turned upright as its EXIF "
                        "orientation says and scaled down to at most 882 x 706")
    p.add_argument("--keep-hidden", action="store_true",
                   help="put hidden and backup files onto the disc too")
    p.add_argument("--allow-broken-links", action="store_true",
                   help="write the disc although a page's relative link names no file on it "
                        "(with its case exactly: Linux reads the names case-sensitively); "
                        "without it such links are listed and nothing is written")
    p.add_argument("--try", dest="trial", metavar="IMAGE", action=Once,
                   help="mount IMAGE read-only and start the menu from it, on Linux through "
                        "autorun.sh and under Wine from drive D:")
    return p


def inside(path: Path, folder: Path) -> bool:
    return path == folder or folder in path.parents


def same_file(a: Path, b: Path) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


FS_IOC_GETFLAGS = 0x80086601
IMMUTABLE, APPEND_ONLY = 0x10, 0x20


def attribute_flags(path: Path) -> int:
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
    except OSError:
        return 0
    try:
        flags = array.array("l", [0])
        fcntl.ioctl(fd, FS_IOC_GETFLAGS, flags, True)
        return flags[0]
    except OSError:
        return 0
    finally:
        os.close(fd)


def cannot_write(folder: Path, e: OSError) -> DiscError:
    advice = {
        errno.EROFS: "its file system is mounted read-only: mount it read-write, or write the "
                     "image elsewhere with -o",
        errno.EACCES: "you may not write there: write the image elsewhere with -o, or run as a "
                      "user who may",
        errno.EPERM: "the folder is immutable or append-only (lsattr shows it): chattr -i -a "
                     "it, or write the image elsewhere with -o",
        errno.ENOSPC: "its disk is full: make room, or write the image elsewhere with -o",
        errno.EDQUOT: "your quota there is used up: write the image elsewhere with -o",
    }.get(e.errno or 0, "write the image elsewhere with -o")
    return refuse("cannot write the image into %s: %s; %s" % (folder, e.strerror, advice))


class Plan:
    """The run's paths, checked."""

    def __init__(self, args: argparse.Namespace) -> None:
        if len(args.content) > 1:
            raise refuse("one content folder only: got %s" % " and ".join(args.content))
        self.capacity, self.medium = self._medium(args.media)
        self.content = self._content(args.content[0] if args.content else str(TOP /
                                                                               "sample-disc"))
        self.image = self._image(args.image)
        self.picture = self._picture(args.picture)
        self._writable(self.image)
        self.keep_hidden: bool = args.keep_hidden
        self.allow_broken_links: bool = args.allow_broken_links

    @staticmethod
    def _medium(media: Optional[str]) -> tuple[int, str]:
        if (media or "cd") not in MEDIA:
            raise refuse("--media is cd or dvd, not '%s'" % media)
        return MEDIA[media or "cd"]

    @staticmethod
    def _content(given: str) -> Path:
        path = Path(given)
        if not path.exists():
            raise refuse("no content folder %s" % given)
        if not path.is_dir():
            raise refuse("the content %s is not a folder" % given)
        try:
            content = path.resolve(strict=True)
            os.listdir(content)
        except OSError as e:
            raise refuse("cannot read the content folder %s: %s" % (given, e.strerror))
        if inside(content, BUILD) or inside(BUILD, content):
            raise refuse("the content %s is or holds the build's folder %s, which each run "
                         "remakes" % (content, BUILD))
        return content

    def _image(self, given: Optional[str]) -> Path:
        if given is None:
            given = str(BUILD / "pixavera-eval.iso")
        if given == "":
            raise refuse("-o needs the image's file name")
        if given in (".", "..") or given.endswith(("/", "/.", "/..")):
            raise refuse("-o %s names a folder; name the image file" % given)
        try:
            image = Path(os.path.realpath(os.path.abspath(given), strict=False))
        except OSError:
            raise refuse("-o %s: its links lead nowhere" % given)
        if image.exists() and not image.is_file():
            if image.is_dir():
                raise refuse("-o %s is a folder; name the image file" % image)
            raise refuse("-o %s is not a regular file (a device, a pipe or a socket); name a "
                         "file or a new name" % image)
        if inside(image, self.content):
            raise refuse("the image %s is inside the content, so the next disc would hold it; "
                         "write it elsewhere" % image)
        for folder in OWN_FOLDERS:
            if inside(image, BUILD / folder):
                raise refuse("the image %s is inside the build's %s, which each run remakes; "
                             "write it elsewhere" % (image, BUILD / folder))
        for name in OWN_FILES:
            if image == BUILD / name or same_file(image, BUILD / name):
                raise refuse("-o %s is make-disc's own %s, which the run writes; name another "
                             "file" % (image, name))
        flags = attribute_flags(image) if image.exists() else 0
        if flags & (IMMUTABLE | APPEND_ONLY):
            raise refuse("-o %s is %s (lsattr shows it), so no new image can take its place: "
                         "chattr -i -a it, or write the image elsewhere with -o" %
                         (image, "immutable" if flags & IMMUTABLE else "append-only"))
        return image

    @staticmethod
    def _writable(image: Path) -> None:
        existing = image.parent
        while not existing.exists():
            existing = existing.parent
        if not existing.is_dir():
            raise refuse("cannot write the image into %s: %s is not a folder" %
                         (image.parent, existing))
        try:
            fd, probe = tempfile.mkstemp(prefix=".make-disc-", dir=existing)
            os.close(fd)
            os.unlink(probe)
        except OSError as e:
            raise cannot_write(existing, e)

    def _picture(self, given: Optional[str]) -> Path:
        if given == "":
            raise refuse("--picture needs a JPEG file")
        path = Path(os.path.abspath(given)) if given else TOP / "assets" / "picture.jpg"
        if not path.exists():
            raise refuse("--picture %s: no such file" % path)
        if not path.is_file():
            raise refuse("--picture %s is no file" % path)
        if same_file(self.image, path):
            raise refuse("-o %s would write over the picture" % self.image)
        return path


def install_and_find_tools() -> None:
    """Installs the disc tool's Debian packages where they are missing, then makes sure that
    every program a step runs is there, before anything is built."""
    if os.geteuid() != 0 and not shutil.which("sudo"):
        raise refuse("needs root, to build in the Debian 11 root (chroot); run it as root (sudo "
                     "is not installed)")
    packages = TOP / "tools" / "packages.sh"
    result = subprocess.run(["bash", "-c", '. "$1" && ensure_packages "${DISC_PACKAGES[@]}"',
                             "bash", str(packages)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            errors="replace")
    if result.stdout.strip():
        print(result.stdout.rstrip())
    if result.returncode != 0:
        last = (result.stdout.strip().splitlines() or ["no word why"])[-1]
        raise fail("installing the disc tool's Debian packages failed: %s" % last)
    path = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    missing = [name for name in TOOLS if not shutil.which(name, path=path)]
    if missing:
        raise refuse("not found on PATH: %s; install %s (apt-get install %s) or put %s on PATH" %
                     (", ".join(missing), "the Debian packages" if len(missing) > 1 else
                      "the Debian package", " ".join(sorted({TOOLS[m] for m in missing})),
                      "them" if len(missing) > 1 else "it"))


def measure(content: disc_content.Content, folder: Path) -> Optional[int]:
    """The image's size in bytes, as xorriso lays it out, from the content and the largest that
    the disc's own files may be; None where it cannot be measured before the copy."""
    shutil.rmtree(folder, ignore_errors=True)
    (folder / "ours").mkdir(parents=True)
    (folder / "empty").mkdir()
    ours = layout.placeholders(folder / "ours", TOP / "assets" / "program.ico")
    listed = disc_content.graft_points(content, ours, folder / "empty")
    if listed is None:
        return None
    (folder / "paths").write_text(listed, errors="surrogateescape")
    (folder / "weights").write_text("")
    command = layout.xorriso_args(folder / "weights") + [
        "-graft-points", "-path-list", str(folder / "paths"), "-print-size"]
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, errors="replace")
    shutil.rmtree(folder, ignore_errors=True)
    words = result.stdout.split()
    if result.returncode != 0 or not words or not words[-1].isdigit():
        line = (result.stderr.strip().splitlines() or ["no word why"])[-1]
        raise fail("measuring the content failed: %s" % line)
    return int(words[-1]) * image.SECTOR


def check_content(plan: Plan) -> disc_content.Content:
    """Says what is left out and replaced; refuses, listing every offending path, what would
    break the disc."""
    content = disc_content.Content(plan.content, layout.OURS, plan.keep_hidden)
    if content.left_out:
        print("left out (hidden or backup files; --keep-hidden keeps them):")
        for path in content.left_out:
            print("  " + shown(path))
    for name in content.replaced:
        print("replacing %s of the content with the disc's own %s" %
              (shown(name), content.ours[disc_content.windows_upper(name)]))
    for needed in disc_content.NEEDED:
        if needed not in content.files:
            content.fault(disc_content.MISSING, needed)
    if disc_content.PRIVATE in content.faults:
        advice = disc_content.mode_advice(content.folder)
        if advice:
            content.faults[advice] = content.faults.pop(disc_content.PRIVATE)
    size = None
    if disc_content.TOO_BIG not in content.faults:
        size = measure(content, BUILD / "measure")
    if size is None:  # near enough, where the content is refused anyway
        size = content.size() + 2 * layout.LARGEST_PROGRAM
    if size > plan.capacity:
        hint = "; --media dvd takes 4.7 GB" if plan.capacity < 4 * 10**9 else ""
        content.fault("more than %s holds (%d bytes), directory records and both programs "
                      "counted" % (plan.medium, plan.capacity),
                      "the disc: %d bytes%s" % (size, hint))
    broken = links.broken_links(content)
    if broken:
        out = sys.stdout if plan.allow_broken_links else sys.stderr
        for kind in links.KINDS:
            found = [(page, reference) for page, reference, why in broken if why == kind]
            if not found:
                continue
            print(kind + ":", file=out)
            for page, reference in found:
                print("  %s: %s" % (shown(page), shown(reference)), file=out)
        if not plan.allow_broken_links:
            content.fault("pages with broken links (--allow-broken-links writes the disc anyway)",
                          ", ".join(sorted({page for page, _, _ in broken})))
    if content.faults:
        count = sum(len(paths) for paths in content.faults.values())
        lines = ["refusing %s: %d %s would break the disc" %
                 (shown(plan.content), count, "entry" if count == 1 else "entries")]
        for kind, paths in content.faults.items():
            lines.append("  " + kind + ":")
            lines.extend("    " + path for path in paths)
        raise refuse("\n".join(lines))
    return content


class Run:
    """The steps after the checks, with what to clean up whatever ends them."""

    def __init__(self, plan: Plan, lock: steps.Lock) -> None:
        self.plan = plan
        self.steps = steps.Steps(lock)
        self.part: Optional[Path] = None
        self.root: Optional[Path] = None
        self.written = False

    def cleanup(self) -> None:
        if self.part is not None:
            try:
                self.part.unlink()
            except OSError:
                pass
        # A root that went into no image is of no use; the next run makes its own.
        if self.root is not None and not self.written:
            subprocess.run(["rm", "-rf", "--", str(self.root)])

    def build(self, what: str, folder: Path, log: Path, command: Sequence[str],
              group: bool = True) -> None:
        """Runs a build (configure status 3, build status 4); a folder left unusable by an
        interrupted configure is made anew once."""
        status = self.steps.run(what, command, log, group=group)
        if status == 3 and group:
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
            status = self.steps.run(what, command, log)
        if status != 0:
            raise steps.failed(what, log)

    def go(self) -> None:
        plan = self.plan
        self.steps.what = "checking the picture"
        try:
            made, note = picture.write(str(plan.picture), str(BUILD / "picture"))
            embedded = Path(made)
        except picture.Refused as e:
            raise refuse("--picture %s is not a JPEG that can be decoded: %s" %
                         (shown(plan.picture), e))
        if note:
            print("the picture: " + note)
        self.steps.what = "checking the content"
        content = check_content(plan)

        when = layout.disc_time()
        # Every step's one time, the builds' too.
        os.environ["SOURCE_DATE_EPOCH"] = str(when)
        env = dict(os.environ)
        linux_folder, win32_folder = BUILD / "linux", BUILD / "win32"
        linux_folder.mkdir(parents=True, exist_ok=True)
        win32_folder.mkdir(parents=True, exist_ok=True)

        print("== evalmenu, built in Debian 11 (its log: %s)" % (BUILD / "linux.log"), flush=True)
        what = "building evalmenu in Debian 11"
        # The paths inside the root are fixed, so the program's bytes do not depend on the
        # checkout's.
        script = ('cmake -S /src -B /build -G Ninja -DCMAKE_BUILD_TYPE=Release '
                  '-DEVALMENU_TESTS=OFF "-DEVALMENU_PICTURE=$1" '
                  '"-DCMAKE_EXE_LINKER_FLAGS=-s" || exit 3\n'
                  'cmake --build /build --target evalmenu || exit 4')
        linux = [str(TOP / "tools" / "debian11"), "run", "-u", "%d:%d" % (os.getuid(),
                                                                          os.getgid()),
                 "-b", "%s:/src:ro" % TOP, "-b", "%s:/build" % linux_folder,
                 "-b", "%s:/picture:ro" % (BUILD / "picture"), "--",
                 "env", "-i", "PATH=/usr/bin:/bin", "HOME=/tmp", "LANG=C.UTF-8",
                 "SOURCE_DATE_EPOCH=%d" % when, "sh", "-c", script, "sh",
                 "/picture/" + embedded.name]
        # Not root: in the foreground, as sudo may ask.
        self.build(what, linux_folder, BUILD / "linux.log", linux, group=os.geteuid() == 0)

        print("== evalmenu.exe, 32-bit (its log: %s)" % (BUILD / "win32.log"), flush=True)
        what = "building evalmenu.exe"
        script = ('cmake -S "$1" -B "$2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$1/cmake/'
                  'mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=Release -DEVALMENU_BACKEND=win32 '
                  '-DEVALMENU_TESTS=OFF "-DEVALMENU_PICTURE=$3" || exit 3\n'
                  'cmake --build "$2" --target evalmenu || exit 4')
        self.build(what, win32_folder, BUILD / "win32.log",
                   ["sh", "-c", script, "sh", str(TOP), str(win32_folder), str(embedded)])

        print("== the disc's root", flush=True)
        self.steps.what = "copying the content into the disc's root"
        self.root = BUILD / "root"
        subprocess.run(["rm", "-rf", "--", str(self.root)], check=True)
        self.root.mkdir()
        again = disc_content.Content(plan.content, layout.OURS, plan.keep_hidden)
        if again.faults:
            raise fail("the content changed since it was checked: %s" % next(iter(again.faults)))
        disc_content.stage(again, self.root)
        self.steps.what = "laying out the disc's root"
        layout.lay_out(self.root, linux_folder / "evalmenu",
                       win32_folder / "platform" / "win32" / "evalmenu.exe",
                       TOP / "assets" / "program.ico")
        layout.set_times(self.root, when)

        print("== the image", flush=True)
        weights = BUILD / "sort-weights"
        weights.write_text("".join(line + "\n" for line in layout.SORT_WEIGHTS))
        args = layout.xorriso_args(weights)
        log = BUILD / "xorriso.log"
        out = self.steps.output("measuring the image", args + ["-print-size", str(self.root)],
                                log, env)
        sectors = int(out.split()[-1])
        if sectors * image.SECTOR > plan.capacity:
            raise fail("the image came out at %d bytes, more than %s holds (%d bytes), past the "
                       "check before the build" % (sectors * image.SECTOR, plan.medium,
                                                   plan.capacity))
        # Written beside the image, and renamed over it only when complete and checked.
        what = "writing %s" % plan.image
        self.steps.what = "writing the image"
        folder = plan.image.parent
        try:
            folder.mkdir(parents=True, exist_ok=True)
        except OSError as e:
            raise fail("cannot make %s: %s" % (folder, e.strerror))
        steps.remove_stale_parts(folder)
        self.part = folder / (".make-disc-%d.part" % os.getpid())
        if self.steps.run("writing the image", args + ["-o", str(self.part), str(self.root)],
                          log, env) != 0:
            raise steps.failed(what, log)
        self.steps.what = "finishing the image"
        # The desktops show the Joliet volume id (blkid's LABEL), which may hold the product's
        # own name; xorriso writes one id into both descriptors.
        image.finish(self.part, plan.image, layout.PRODUCT, sectors)
        self.written, self.part = True, None
        size = plan.image.stat().st_size
        print("%s: %d bytes (%s), %.1f%% of %s" % (plan.image, size, iec(size),
                                                   100 * size / plan.capacity, plan.medium))


def iec(size: int) -> str:
    """The size as numfmt --to=iec-i gives it: 1022KiB, 1.5MiB."""
    value, unit = float(size), "B"
    for unit in ("B", "KiB", "MiB", "GiB"):
        if value < 1024 or unit == "GiB":
            break
        value /= 1024
    if unit == "B":
        return "%dB" % size
    return ("%.1f%s" % (math.ceil(value * 10) / 10, unit) if value < 10 else
            "%d%s" % (math.ceil(value), unit))


def say(message: str) -> None:
    lines = message.splitlines() or [""]
    print("make-disc: " + lines[0], file=sys.stderr)
    for line in lines[1:]:
        print(line, file=sys.stderr)


def main(argv: Sequence[str]) -> int:
    steps.catch_signals()
    run: Optional[Run] = None
    try:
        args = parser().parse_args(list(argv))
        if args.trial is not None:
            if args.content or args.image or args.media or args.picture:
                raise refuse("--try takes only the image to try")
            return trial.try_image(Path(args.trial))
        plan = Plan(args)
        install_and_find_tools()
        lock = steps.Lock(BUILD)
        lock.say("pid %d, writing %s" % (os.getpid(), plan.image))
        run = Run(plan, lock)
        run.go()
        return 0
    except steps.Interrupted as stop:
        if run is not None:
            run.steps.stop()
            run.cleanup()
            what = run.steps.what
            if run.written:
                say("interrupted (%s) after %s was written" % (stop, run.plan.image))
            elif run.plan.image.exists():
                say("interrupted (%s)%s; %s is as it was" % (
                    stop, " while " + what if what else "", run.plan.image))
            else:
                say("interrupted (%s)%s; no image was written" % (
                    stop, " while " + what if what else ""))
        else:
            say("interrupted (%s)" % stop)
        sys.stdout.flush()
        sys.stderr.flush()
        steps.end_by(stop.signum)
        return 128 + stop.signum
    except DiscError as e:
        if run is not None:
            run.cleanup()
        say(str(e))
        return e.status
    except OSError as e:
        if run is not None:
            run.cleanup()
        say("%s%s" % (e.strerror or e, ": " + shown(e.filename) if e.filename else ""))
        return FAILED
    except Exception as e:  # never a traceback for the disc author: one line that says what
        if run is not None:
            run.cleanup()
        say("%s failed: %s: %s" % (run.steps.what if run else "make-disc", type(e).__name__, e))
        return FAILED
    finally:
        if run is not None and not run.written:
            run.cleanup()


__all__ = ["main", "REFUSED", "FAILED"]
