"""tools/make-disc as a disc author meets it: what it refuses before building, and what a good
run puts on the disc from a content folder that has everything a real one might.

    test_make_disc.py        (run as root: the build uses chroot)

The refusals build nothing and take seconds; the good run builds both programs once.
"""

import configparser
import fcntl
import hashlib
import os
import re
import shlex
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import session as e2e  # noqa: E402
import test_disc  # noqa: E402
from test_disc import extract  # noqa: E402

MAKE_DISC = os.path.join(e2e.TOP, "tools", "make-disc")
BUILD = os.path.join(e2e.TOP, "build-disc")


def tree_sum(folder):
    """The folder's manifest: names, modes, owners, times, sizes, link counts, extended
    attributes and link targets of everything under it, and the bytes of every file but the
    sparse giants. A stack, not os.walk: a folder may be 1000 deep."""
    digest = hashlib.sha256()
    stack = [""]
    while stack:
        relative = stack.pop()
        path = os.path.join(folder, relative) if relative else folder
        info = os.lstat(path)
        digest.update(os.fsencode(relative) + b"\0%o %d:%d %d %d %d\0" % (
            info.st_mode, info.st_uid, info.st_gid, info.st_mtime_ns, info.st_size,
            info.st_nlink))
        for name in sorted(os.listxattr(path, follow_symlinks=False)):
            digest.update(os.fsencode(name) + os.getxattr(path, name, follow_symlinks=False))
        if stat.S_ISLNK(info.st_mode):
            digest.update(os.fsencode(os.readlink(path)))
        elif stat.S_ISDIR(info.st_mode):
            stack.extend(os.path.join(relative, name) for name in sorted(os.listdir(path),
                                                                          reverse=True))
        elif stat.S_ISREG(info.st_mode) and info.st_size < 1 << 24:
            with open(path, "rb") as f:
                digest.update(f.read())
    return digest.hexdigest()


def run(args, user=None, timeout=120, **kw):
    command = [MAKE_DISC] + args
    if user:
        command = ["setpriv", "--reuid", user, "--regid", user, "--clear-groups", "--"] + command
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          errors="replace", timeout=timeout, **kw)


def start(args, **kw):
    """make-disc running, as from a terminal: in a process group of its own."""
    return subprocess.Popen([MAKE_DISC] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, errors="replace", start_new_session=True, **kw)


def read_until(process, line):
    """Reads the process's output up to the line that starts so; returns what it read."""
    seen = []
    for got in process.stdout:
        seen.append(got)
        if got.startswith(line):
            return seen
    raise AssertionError("make-disc ended before %r: %s" % (line, "".join(seen)))


def pictures(root):
    """The JPEG the Windows program holds as its resource, and the Linux program's bytes."""
    import pefile
    pe = pefile.PE(os.path.join(root, "evalmenu.exe"))
    rcdata = next(e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries
                  if e.id == pefile.RESOURCE_TYPE["RT_RCDATA"])
    data = rcdata.directory.entries[0].directory.entries[0].data.struct
    with open(os.path.join(root, "evalmenu"), "rb") as f:
        linux = f.read()
    return pe.get_data(data.OffsetToData, data.Size), linux


def lock_is_free():
    """Whether no process holds build-disc/'s lock: every step of a run inherits it."""
    with open(os.path.join(BUILD, ".lock"), "a") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
    return True


def parts(folder):
    return [name for name in os.listdir(folder) if name.endswith(".part")]


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(text, bytes) else "w") as f:
        f.write(text)


# Each case: what it does to a copy of sample-disc/ (the folder "c" in a scratch folder "t"),
# the arguments ({c} and {t} filled in), the exit status and a word of the one-line message.
def nothing(c, t):
    pass


def sparse(size):
    def make(c, t):
        with open(os.path.join(c, "big.bin"), "wb") as f:
            f.truncate(size)
    return make


def link(target, name="p"):
    return lambda c, t: os.symlink(target, os.path.join(c, name))


def files(*names):
    def make(c, t):
        for name in names:
            write(os.path.join(c, name))
    return make


def cut_picture(c, t):
    with open(e2e.PICTURE, "rb") as f:
        write(os.path.join(t, "cut.jpg"), f.read()[:4000])


def page(markup):
    return lambda c, t: write(os.path.join(c, "line.htm"), markup)


def mode(name, bits):
    def make(c, t):
        write(os.path.join(c, name), "private")
        os.chmod(os.path.join(c, name), bits)
    return make


def deep(c, t):
    path = c
    for _ in range(1000):
        path = os.path.join(path, "d")
        os.mkdir(path)


def remove(path):
    # rm, as shutil.rmtree recurses once per level and a test folder may be 1000 deep.
    subprocess.run(["rm", "-rf", "--", path], check=True)


REFUSALS = [
    ("a content folder that is missing", nothing, ["{t}/none"], 2, "no content folder"),
    ("content that is a file", nothing, ["{c}/line.htm"], 2, "not a folder"),
    ("two content folders", nothing, ["{c}", "{t}"], 2, "one content folder"),
    ("an unknown option", nothing, ["{c}", "--fast"], 2, "unknown option"),
    ("a medium it does not know", nothing, ["{c}", "--media", "bluray"], 2, "cd or dvd"),
    ("-o an existing folder", nothing, ["{c}", "-o", "{t}"], 2, "folder"),
    ("-o where nothing can be written", nothing, ["{c}", "-o", "/proc/x.iso"], 2, "cannot write"),
    ("-o inside the content", nothing, ["{c}", "-o", "{c}/new/disc.iso"], 2, "inside the content"),
    ("-o inside the build's disc root", nothing, ["{c}", "-o", BUILD + "/root/x.iso"], 2, "build"),
    ("a picture that is no JPEG", nothing, ["{c}", "--picture", "{c}/line.htm"], 2, "JPEG"),
    ("a file that only starts as a JPEG", lambda c, t: write(
        os.path.join(t, "fake.jpg"), b"\xff\xd8\xff\xe0 but no more"),
     ["{c}", "--picture", "{t}/fake.jpg"], 2, "JPEG"),
    ("a picture cut short", cut_picture, ["{c}", "--picture", "{t}/cut.jpg"], 2, "cut short"),
    ("a link out of the content", link("/etc/passwd"), ["{c}"], 2, "out of the content"),
    ("a link out through a folder", link("../../.."), ["{c}"], 2, "out of the content"),
    ("a link to nothing", link("gone.htm"), ["{c}"], 2, "to nothing"),
    ("a link to a folder that holds it", lambda c, t: (os.mkdir(os.path.join(c, "d")),
                                                       link("..", "d/up")(c, t)),
     ["{c}"], 2, "holds them"),
    ("a name over 103 characters", files("n" * 100 + ".htm"), ["{c}"], 2, "103"),
    ("a name with a colon", files("Q&A: price.htm"), ["{c}"], 2, "':'"),
    ("a name with a question mark, in a folder", files("faq/why?.htm"), ["{c}"], 2, "'?'"),
    ("a name with a quote", files('say "hi".txt'), ["{c}"], 2, "Joliet"),
    ("two names that differ in case", files("docs/Read.txt", "docs/read.txt"), ["{c}"], 2,
     "case"),
    ("no line.htm", lambda c, t: os.remove(os.path.join(c, "line.htm")), ["{c}"], 2, "missing"),
    ("more than a CD holds", sparse(760 * 1024 * 1024), ["{c}"], 2, "700 MB"),
    ("more than a DVD holds", sparse(4700 * 1000 * 1000), ["{c}", "--media", "dvd"], 2, "4.7 GB"),
    ("a page linking a file not on the disc", page('<a href="prices.htm">x</a>'), ["{c}"], 2,
     "prices.htm"),
    ("a page linking a file in another case", page('<img src="SETUP.EXE">'), ["{c}"], 2,
     "SETUP.EXE"),
    ("a page linking out of the disc", page('<a href="../x.htm">x</a><a href="/etc/x">y</a>'),
     ["{c}"], 2, "../x.htm"),
    ("a page linking a hidden file that is left out", lambda c, t: (
        write(os.path.join(c, ".notes.htm")), page('<a href=".notes.htm">n</a>')(c, t)),
     ["{c}"], 2, ".notes.htm"),
    ("-o an empty name", nothing, ["{c}", "-o", ""], 2, "file name"),
    ("-o a device", nothing, ["{c}", "-o", "/dev/null"], 2, "not a regular file"),
    ("-o a link to a device", lambda c, t: os.symlink("/dev/zero", os.path.join(t, "z.iso")),
     ["{c}", "-o", "{t}/z.iso"], 2, "not a regular file"),
    ("-o a pipe", lambda c, t: os.mkfifo(os.path.join(t, "fifo.iso")),
     ["{c}", "-o", "{t}/fifo.iso"], 2, "not a regular file"),
    ("-o given twice", nothing, ["{c}", "-o", "{t}/a.iso", "-o", "{t}/b.iso"], 2, "twice"),
    ("--media given twice", nothing, ["{c}", "--media", "cd", "--media", "dvd"], 2, "twice"),
    ("--picture given twice", nothing, ["{c}", "--picture", e2e.PICTURE, "--picture",
                                        e2e.PICTURE], 2, "twice"),
    ("--picture empty", nothing, ["{c}", "--picture", ""], 2, "JPEG"),
    ("-o the picture itself", lambda c, t: shutil.copy(e2e.PICTURE, os.path.join(t, "p.jpg")),
     ["{c}", "--picture", "{t}/p.jpg", "-o", "{t}/p.jpg"], 2, "over the picture"),
    ("a name ending in a dot", files("price list."), ["{c}"], 2, "dot"),
    ("a name ending in a blank", files("docs/notes "), ["{c}"], 2, "blank"),
    ("a device's name with an extension", files("con.htm"), ["{c}"], 2, "device"),
    ("a device's name alone, in a folder", files("docs/Aux"), ["{c}"], 2, "device"),
    ("a port's name", files("Com1.txt"), ["{c}"], 2, "device"),
    ("a folder with a device's name", files("nul/read.txt"), ["{c}"], 2, "device"),
    ("links in a loop", lambda c, t: (link("q", "p")(c, t), link("p", "q")(c, t)), ["{c}"], 2,
     "loop"),
    ("a file nobody may read", mode("secret.txt", 0), ["{c}"], 2, "readable by everyone"),
    ("a file only its owner may read", mode("mine.txt", 0o600), ["{c}"], 2,
     "readable by everyone"),
    ("a file of 4 GiB on a DVD", sparse(4 * 1024 ** 3), ["{c}", "--media", "dvd"], 2, "4 GiB"),
    ("folders 1000 deep", deep, ["{c}"], 2, "longer than Windows opens"),
    ("a binary and a broken page", lambda c, t: (
        write(os.path.join(c, "junk.htm"), os.urandom(20000) + b"<![ ]>"),
        page('<![ ]><a href="gone.htm">x</a>')(c, t)), ["{c}"], 2, "gone.htm"),
]


def many_files_and_a_big_one(c, t):
    # Over the CD only once the 40,000 directory records count.
    os.mkdir(os.path.join(c, "many"))
    for n in range(40000):
        write(os.path.join(c, "many", "%05d.txt" % n), "x")
    with open(os.path.join(c, "big.bin"), "wb") as f:
        f.truncate(650067968)


def old_image(name):
    def make(c, t):
        write(os.path.join(t, name), b"an old image")
    return make


def immutable(c, t):
    old_image("old.iso")(c, t)
    subprocess.run(["chattr", "+i", os.path.join(t, "old.iso")], check=True)


def read_only_folder(c, t):
    os.mkdir(os.path.join(t, "ro"))


def without(tool):
    """A PATH with every program but tool."""
    def environment(t):
        folder = os.path.join(t, "..", os.path.basename(t) + "-path")
        os.makedirs(folder, exist_ok=True)
        for where in ("/usr/bin", "/usr/sbin", "/bin", "/sbin"):
            for name in os.listdir(where):
                if name != tool and not os.path.lexists(os.path.join(folder, name)):
                    os.symlink(os.path.join(where, name), os.path.join(folder, name))
        return [], dict(os.environ, PATH=folder)
    return environment


def read_only(path):
    """The command in a mount namespace of its own where path is mounted read-only."""
    def wrap(t):
        where = path.format(t=t)
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"',
                "sh", where], None
    return wrap


# Each case: what it does to a copy of sample-disc/ ("c" in a scratch folder "t"), how make-disc
# is started (a wrapper command and an environment, or None), the arguments, the status, and
# what its message must hold. Nothing is built, and the content is as it was after each.
ROWS = [
    ("-o the lock", nothing, None, ["{c}", "-o", BUILD + "/.lock"], 2, ["own .lock"]),
    ("-o the Linux build's log", nothing, None, ["{c}", "-o", BUILD + "/linux.log"], 2,
     ["own linux.log"]),
    ("-o the Windows build's log", nothing, None, ["{c}", "-o", BUILD + "/win32.log"], 2,
     ["own win32.log"]),
    ("-o xorriso's log", nothing, None, ["{c}", "-o", BUILD + "/xorriso.log"], 2,
     ["own xorriso.log"]),
    ("-o the sort weights", nothing, None, ["{c}", "-o", BUILD + "/sort-weights"], 2,
     ["own sort-weights"]),
    ("-o a link to the lock", lambda c, t: os.symlink(BUILD + "/.lock", t + "/l.iso"), None,
     ["{c}", "-o", "{t}/l.iso"], 2, ["own .lock"]),
    ("a file: URL", page('<a href="file:///etc/passwd">p</a>'), None, ["{c}"], 2,
     ["reader's own disk", "file:///etc/passwd"]),
    ("a file: URL with a drive", page('<img src="file:///C:/My%20Documents/box.jpg">'), None,
     ["{c}"], 2, ["reader's own disk", "file:///C:/My%20Documents/box.jpg"]),
    ("a drive letter", page('<a href="C:\\Eval\\setup.exe">s</a>'), None, ["{c}"], 2,
     ["reader's own disk", "C:\\Eval\\setup.exe"]),
    ("over the CD once directory records count", many_files_and_a_big_one, None, ["{c}"], 2,
     ["more than a 700 MB CD", "directory records"]),
    ("no xorriso on PATH", nothing, without("xorriso"), ["{c}", "-o", "{t}/x.iso"], 2,
     ["xorriso", "apt-get install xorriso"]),
    ("a checkout it cannot write", nothing, read_only(e2e.TOP), ["{c}", "-o", "{t}/x.iso"], 2,
     ["cannot write " + BUILD, "Read-only file system", "a user who may write"]),
    ("an immutable image", immutable, None, ["{c}", "-o", "{t}/old.iso"], 2,
     ["{t}/old.iso is immutable", "chattr -i"]),
    ("a read-only folder for the image", read_only_folder, read_only("{t}/ro"),
     ["{c}", "-o", "{t}/ro/x.iso"], 2,
     ["cannot write the image into {t}/ro: Read-only file system", "mount it read-write"]),
    ("an escaped slash", lambda c, t: (write(os.path.join(c, "docs", "a.htm")),
                                       page('<a href="docs%2Fa.htm">a</a>')(c, t)),
     None, ["{c}"], 2, ["escaped slash", "docs%2Fa.htm"]),
    ("a refresh to a missing page",
     page('<meta http-equiv=refresh content="0;url=missing.htm">'), None, ["{c}"], 2,
     ["missing.htm"]),
    ("a form's action", page('<form action="send.htm"><button formaction="b.htm">b</button>'
                             '<input type=image formaction="i.htm"></form>'), None, ["{c}"], 2,
     ["send.htm", "b.htm", "i.htm"]),
    ("a frame's own markup", page('<iframe srcdoc="<a href=&quot;inner.htm&quot;>i</a>">'
                                  '</iframe>'), None, ["{c}"], 2, ["inner.htm"]),
    ("SVG images", page('<svg><image href="svg2.png"/><image xlink:href="svg11.png"/></svg>'),
     None, ["{c}"], 2, ["svg2.png", "svg11.png"]),
    ("a page nested without end", page("<div>" * 5000 + "</x>" * 5000), None, ["{c}"], 2,
     ["line.htm: could not be checked: elements nested more than 1024 deep"]),
]


class Rows(unittest.TestCase):
    """What an author may get wrong, each refused before anything is built."""

    def test_each_case(self):
        for what, make, how, args, status, words in ROWS:
            with self.subTest(what):
                t = tempfile.mkdtemp(prefix="evalmenu-row-")
                self.addCleanup(remove, t)
                self.addCleanup(subprocess.run, ["chattr", "-i", os.path.join(t, "old.iso")],
                                stderr=subprocess.DEVNULL)
                self.addCleanup(remove, t + "-path")
                os.chmod(t, 0o755)
                c = os.path.join(t, "c")
                shutil.copytree(e2e.SAMPLE_DISC, c)
                make(c, t)
                wrapper, env = how(t) if how else ([], None)
                before = tree_sum(c)
                own = {name: tree_sum(os.path.join(BUILD, name)) for name in (
                    ".lock", "linux.log") if os.path.exists(os.path.join(BUILD, name))}
                result = subprocess.run(
                    wrapper + [MAKE_DISC] + [a.format(c=c, t=t) for a in args],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                    errors="replace", timeout=600, env=env)
                self.assertEqual(result.returncode, status, result.stderr)
                for word in words:
                    self.assertIn(word.format(t=t), result.stderr)
                self.assertNotIn("==", result.stdout, "it went on to build")
                self.assertNotRegex(result.stderr, r"Traceback|line \d+:|: command not found")
                self.assertEqual(tree_sum(c), before, "the content changed")
                if words[0].startswith("own "):
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertEqual(own.get("linux.log"), tree_sum(BUILD + "/linux.log")
                                     if "linux.log" in own else None)


class Refusals(unittest.TestCase):
    """Each refusal: its status and message, before anything is built, with the content as it was."""

    def setUp(self):
        self.t = tempfile.mkdtemp(prefix="evalmenu-refusal-")
        self.addCleanup(remove, self.t)
        self.c = os.path.join(self.t, "c")
        shutil.copytree(e2e.SAMPLE_DISC, self.c)
        os.chmod(self.t, 0o755)

    def test_each_refusal(self):
        null = os.stat("/dev/null")
        for what, make, args, status, word in REFUSALS:
            with self.subTest(what):
                for name in os.listdir(self.t):
                    remove(os.path.join(self.t, name))
                shutil.copytree(e2e.SAMPLE_DISC, self.c)
                make(self.c, self.t)
                before, around = tree_sum(self.c), tree_sum(self.t)
                result = run([a.format(c=self.c, t=self.t) for a in args])
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(word, result.stderr)
                self.assertNotIn("==", result.stdout, "it went on to build")
                self.assertNotRegex(result.stderr, r"Traceback|line \d+:|: command not found")
                self.assertEqual(tree_sum(self.c), before, "the content changed")
                self.assertEqual(tree_sum(self.t), around, "it left something beside it")
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))
        self.assertEqual(os.stat("/dev/null").st_rdev, null.st_rdev)

    def test_another_run_in_this_checkout_is_refused_at_once(self):
        os.makedirs(BUILD, exist_ok=True)
        with open(os.path.join(BUILD, ".lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)  # as a run that is building holds it
            result = run([self.c, "-o", os.path.join(self.t, "x.iso")])
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("another make-disc run", result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertNotIn("==", result.stdout)

    def test_every_offending_path_is_listed(self):
        os.symlink("/etc/passwd", os.path.join(self.c, "passwd"))
        for name in ("a:b.txt", "sub/c*d.txt", "sub/E.txt", "sub/e.txt"):
            write(os.path.join(self.c, name))
        result = run([self.c])
        self.assertEqual(result.returncode, 2)
        self.assertIn("4 entries", result.stderr.splitlines()[0])
        for path in ("passwd -> /etc/passwd", "a:b.txt", "sub/c*d.txt", "sub/E.txt, sub/e.txt"):
            self.assertIn(path, result.stderr)

    def test_the_builds_own_folders_are_refused_as_content(self):
        root = os.path.join(BUILD, "root")
        os.makedirs(root, exist_ok=True)
        for content in (root, BUILD, e2e.TOP):
            with self.subTest(content=content):
                before = tree_sum(root)
                result = run([content])
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("build", result.stderr)
                self.assertEqual(tree_sum(root), before)

    def test_without_root_or_sudo_it_says_so(self):
        if shutil.which("sudo"):
            self.skipTest("sudo is installed, so make-disc would use it")
        os.chmod(self.t, 0o777)
        result = run([self.c, "-o", os.path.join(self.t, "x.iso")], user="65534")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertIn("root", result.stderr)

    def test_help_says_what_a_disc_author_needs(self):
        result = run(["--help"])
        self.assertEqual(result.returncode, 0)
        for word in ("root", "Debian 11", "replaced", "Left out", "--keep-hidden", "--media",
                     "700 MB", "--allow-broken-links", "--picture", "-o IMAGE"):
            self.assertIn(word, result.stdout)


PICTURE_COLOUR = (210, 245, 215)  # light, as the menu's harness waits for a light corner


class GoodRun(unittest.TestCase):
    """One build from a content folder with hidden, backup and differently cased files, links
    inside it, a broken page link that the author lets through, and a picture of its own."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="evalmenu-make-disc-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        c = cls.content = os.path.join(cls.tmp, "my disc")
        shutil.copytree(e2e.SAMPLE_DISC, c)
        with open(os.path.join(c, "line.htm")) as f:
            line = f.read()
        write(os.path.join(c, "line.htm"), line.replace(
            "</body>", '<a href="docs/Guide.htm#start">g</a> <img src="art/box%20front.png">'
            ' <a href="missing.htm">m</a> <a href="https://example.com/x">w</a></body>'))
        write(os.path.join(c, "docs", "Guide.htm"), '<a href="../new.htm?x=1">back</a>')
        write(os.path.join(c, "art", "box front.png"), "png")
        # Links a browser follows: Latin-1, a base, a backslash, CSS, srcset, object data.
        write(os.path.join(c, "docs", "caf\u00e9.htm"), "")
        write(os.path.join(c, "docs", "latin.htm"), b'<meta charset="iso-8859-1"><base href="../">'
              b'<a href="docs/caf\xe9.htm">c</a><a href="docs\\Guide.htm">g</a>'
              b'<style>body{background:url("art/box%20front.png")}</style>'
              b'<img srcset="art/box%20front.png 2x"><object data="setup.exe"></object>')
        write(os.path.join(c, "docs", "unicode.htm"), '\ufeff<a href="caf\u00e9.htm">'
              .encode("utf-16-le"))
        # Windows keeps these apart: it upper-cases letter by letter, and "ß" stays.
        write(os.path.join(c, "docs", "stra\u00dfe.txt"), "sz")
        write(os.path.join(c, "docs", "strasse.txt"), "ss")
        for name in (".git/config", ".DS_Store", "line.htm~", "docs/Thumbs.db", "docs/.hidden"):
            write(os.path.join(c, name), "hidden")
        write(os.path.join(c, "AUTORUN.INF"), "[autorun]\r\nopen=other.exe\r\n")
        write(os.path.join(c, "EvalMenu.exe"), "not ours")
        os.symlink("docs/Guide.htm", os.path.join(c, "guide.htm"))
        os.symlink("art", os.path.join(c, "pictures"))
        cls.before = tree_sum(c)
        cls.picture = os.path.join(cls.tmp, "box: front.jpg")  # mount's separator in it
        subprocess.run([e2e.CONVERT, "-size", "605x480", "xc:rgb(%d,%d,%d)" % PICTURE_COLOUR,
                        "-quality", "95", cls.picture], check=True)
        cls.image = os.path.join(cls.tmp, "out", "eval.iso")
        cls.result = run([c, "-o", cls.image, "--picture", cls.picture, "--allow-broken-links"],
                         timeout=1800)
        if cls.result.returncode != 0:
            raise AssertionError("make-disc failed: " + cls.result.stderr[-3000:])
        cls.root = extract(cls.image, os.path.join(cls.tmp, "rr"))
        cls.joliet = extract(cls.image, os.path.join(cls.tmp, "joliet"), "joliet")

    def names(self, tree):
        found = set()
        for where, folders, files in os.walk(tree):
            for name in folders + files:
                found.add(os.path.relpath(os.path.join(where, name), tree))
        return found

    def test_the_content_is_unchanged(self):
        self.assertEqual(tree_sum(self.content), self.before)

    def test_names_that_differ_for_windows_go_on_both(self):
        for tree in (self.root, self.joliet):
            with open(os.path.join(tree, "docs", "stra\u00dfe.txt")) as a, \
                    open(os.path.join(tree, "docs", "strasse.txt")) as b:
                self.assertEqual((a.read(), b.read()), ("sz", "ss"))

    def test_hidden_and_backup_files_are_left_out_and_listed(self):
        for tree in (self.root, self.joliet):
            names = self.names(tree)
            self.assertEqual({n for n in names if re.search(r"(^|/)\.|~$|Thumbs", n)},
                             {".xdg-volume-info"})
        for path in (".git/", ".DS_Store", "line.htm~", "docs/Thumbs.db", "docs/.hidden"):
            self.assertIn("  " + path + "\n", self.result.stdout)

    def test_the_discs_own_files_replace_the_contents_in_any_case(self):
        for tree in (self.root, self.joliet):
            names = {n.lower() for n in os.listdir(tree)}
            self.assertEqual(len(names), len(os.listdir(tree)), "two names in one case")
        with open(os.path.join(self.joliet, "autorun.inf")) as f:
            self.assertIn("open=evalmenu.exe", f.read())
        with open(os.path.join(self.joliet, "evalmenu.exe"), "rb") as f:
            self.assertEqual(f.read(2), b"MZ")
        self.assertRegex(self.result.stdout, r"replacing AUTORUN\.INF .*autorun\.inf")
        self.assertRegex(self.result.stdout, r"replacing EvalMenu\.exe .*evalmenu\.exe")

    def test_links_inside_go_on_as_the_files_they_name_in_both_trees(self):
        for tree in (self.root, self.joliet):
            for name, same in (("guide.htm", "docs/Guide.htm"),
                               ("pictures/box front.png", "art/box front.png")):
                path = os.path.join(tree, name)
                self.assertFalse(os.path.islink(path), name)
                with open(path, "rb") as a, open(os.path.join(tree, same), "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_the_broken_page_links_are_listed_and_only_those(self):
        # guide.htm is a copy of docs/Guide.htm at the root, where its "../" leaves the disc.
        listed = re.findall(r"^  (\S+): (.*)$", self.result.stdout, re.M)
        self.assertEqual(sorted(listed), [("guide.htm", "../new.htm?x=1"),
                                          ("line.htm", "missing.htm")])

    def test_the_last_line_gives_the_path_the_size_and_the_share_of_the_medium(self):
        size = os.path.getsize(self.image)
        self.assertRegex(self.result.stdout.splitlines()[-1], r"^%s: %d bytes \(.*\), 0\.\d%% of "
                         r"a 700 MB CD$" % (re.escape(self.image), size))

    def test_the_label_is_the_products_name_and_the_volume_id_stays_valid(self):
        label = subprocess.run(["blkid", "-p", "-o", "value", "-s", "LABEL", self.image],
                               check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
        self.assertEqual(label, "PIXAVERA Eval")
        out = subprocess.run(["xorriso", "-indev", self.image, "-pvd_info"], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
        self.assertRegex(re.search(r"^Volume Id\s*:\s*(.*)$", out, re.M).group(1),
                         r"^[A-Z0-9_]{1,32}$")

    def test_the_windows_program_carries_the_icon_at_every_size(self):
        import pefile
        pe = pefile.PE(os.path.join(self.root, "evalmenu.exe"))
        group = next(e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries
                     if e.id == pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
        data = group.directory.entries[0].directory.entries[0].data.struct
        raw = pe.get_data(data.OffsetToData, data.Size)
        count = struct.unpack_from("<H", raw, 4)[0]
        images = set()
        for i in range(count):
            width, _, colours, _, _, bits = struct.unpack_from("<BBBBHH", raw, 6 + 14 * i)
            images.add((width or 256, bits))
        self.assertEqual(images, {(32, 4), (16, 32), (24, 32), (48, 32), (256, 32)})

    def test_both_programs_carry_the_picture_given_and_a_later_run_the_projects(self):
        with open(self.picture, "rb") as f:
            given = f.read()
        with open(e2e.PICTURE, "rb") as f:
            ours = f.read()
        windows, linux = pictures(self.root)
        self.assertEqual(windows, given)
        self.assertIn(given, linux)
        # The build folders keep their settings; a run without --picture must not reuse it.
        again = os.path.join(self.tmp, "again.iso")
        result = run([e2e.SAMPLE_DISC, "-o", again], timeout=1800)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        windows, linux = pictures(extract(again, os.path.join(self.tmp, "again")))
        self.assertEqual(windows, ours)
        self.assertIn(ours, linux)
        self.assertNotIn(given, linux)

    def test_two_runs_at_once_give_one_disc_and_a_refusal_with_an_older_picture(self):
        # A picture copied with its time kept (cp -p): older than the last build. It is larger
        # than the window draws and stored on its side, its marked quarter at the top left.
        from test_disc_content import decoded, jpeg, with_orientation
        older = os.path.join(self.tmp, "older.jpg")
        write(older, with_orientation(jpeg(960, 1200, corner=0x202020FF), 6))
        os.utime(older, (1e9, 1e9))
        first_image = os.path.join(self.tmp, "first.iso")
        second_image = os.path.join(self.tmp, "second.iso")
        first = start([self.content, "-o", first_image, "--picture", older,
                       "--allow-broken-links"])
        said = read_until(first, "== evalmenu,")
        second = run([e2e.SAMPLE_DISC, "-o", second_image])
        out, err = first.communicate(timeout=1800)
        out = "".join(said) + out
        self.assertEqual(first.returncode, 0, err[-3000:])
        self.assertEqual(second.returncode, 2, second.stderr)
        self.assertIn("another make-disc run", second.stderr)
        self.assertFalse(os.path.exists(second_image))
        self.assertIn("the picture: turned upright", out)
        windows, linux = pictures(extract(first_image, os.path.join(self.tmp, "first")))
        self.assertIn(windows, linux, "the programs carry different pictures")
        upright = decoded(windows)
        self.assertEqual((upright.get_width(), upright.get_height()), (882, 706))
        pixels, stride = upright.get_pixels(), upright.get_rowstride()
        self.assertLess(pixels[10 * stride + 870 * 3], 0x60, "not turned as EXIF says")
        self.assertEqual(tree_sum(self.content), self.before)

    def old_image(self, folder):
        os.makedirs(folder, exist_ok=True)
        old = os.path.join(folder, "disc.iso")
        write(old, os.urandom(100000))
        with open(old, "rb") as f:
            return old, f.read()

    def assertKept(self, old, data):
        with open(old, "rb") as f:
            self.assertTrue(f.read() == data, "the old image changed")
        self.assertEqual(parts(os.path.dirname(old)), [])
        self.assertFalse(os.path.exists(os.path.join(BUILD, "root")), "a disc's root is left")
        self.assertTrue(lock_is_free(), "a step of the run is still going")
        self.assertEqual(tree_sum(self.content), self.before)

    def test_a_write_that_fails_keeps_the_old_image(self):
        # A disk too small for the new image beside the old one: a tmpfs of its own, mounted in
        # a mount namespace of this test's.
        folder = os.path.join(self.tmp, "small")
        os.mkdir(folder)
        script = (
            'mount -t tmpfs -o size=1280k tmpfs "$1" && head -c 900000 /dev/urandom >"$1/old.iso"'
            ' && before=$(sha256sum <"$1/old.iso") || exit 99\n'
            'status=0; "$2" "$3" -o "$1/old.iso" >/dev/null || status=$?\n'
            'echo "status=$status"\n'
            '[ "$(sha256sum <"$1/old.iso")" = "$before" ] && echo kept\n'
            'ls -A "$1"\n')
        result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                 script, "sh", folder, MAKE_DISC, e2e.SAMPLE_DISC],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                timeout=1800)
        self.assertEqual(result.stdout.split(), ["status=1", "kept", "old.iso"], result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertRegex(result.stderr, r"^make-disc: writing .*old\.iso failed: .*space")
        self.assertTrue(lock_is_free())

    def wrapper(self, tool, when):
        """A folder for PATH whose tool marks the moment a step begins, then waits there."""
        folder = os.path.join(self.tmp, "slow-" + tool)
        os.makedirs(folder, exist_ok=True)
        mark = os.path.join(folder, "started")
        # xorriso writes the whole image first; cmake's build has not begun.
        first = '/usr/bin/xorriso "$@" || exit; ' if tool == "xorriso" else ""
        write(os.path.join(folder, tool), '#!/bin/sh\ncase " $* " in *" %s "*) %s: >%s; '
              'exec sleep 600 ;; esac\nexec /usr/bin/%s "$@"\n' % (when, first,
                                                                 shlex.quote(mark), tool))
        os.chmod(os.path.join(folder, tool), 0o755)
        return dict(os.environ, PATH=folder + ":" + os.environ["PATH"]), mark

    def test_a_signal_stops_every_step_and_keeps_the_old_image(self):
        # Ctrl+C as the terminal sends it, to the whole foreground group, while the finished
        # image waits to be renamed; SIGTERM to make-disc alone while a build runs.
        for what, tool, when, send, signal_number, word in [
                ("Ctrl+C", "xorriso", "-o", os.killpg, signal.SIGINT, "writing the image"),
                ("SIGTERM", "cmake", "--build", os.kill, signal.SIGTERM, "building")]:
            with self.subTest(what):
                old, data = self.old_image(os.path.join(self.tmp, "signal-" + tool))
                env, mark = self.wrapper(tool, when)
                process = start([e2e.SAMPLE_DISC, "-o", old], env=env)
                e2e.wait_for(lambda: os.path.exists(mark) or process.poll() is not None, 1800,
                             0.1)
                if not os.path.exists(mark):
                    process.kill()
                    raise AssertionError("make-disc never reached the step: " +
                                         process.communicate()[1][-3000:])
                send(process.pid, signal_number)
                out, err = process.communicate(timeout=60)
                self.assertEqual(process.returncode, -signal_number, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertRegex(err, r"^make-disc: interrupted \(SIG%s\) while %s.*; %s is as "
                                 r"it was$" % (signal_number.name[3:], word, re.escape(old)))
                self.assertKept(old, data)

    def test_the_desktop_finds_the_mediums_name_and_icon(self):
        # As GIO's volume monitor (gvfs) reads them: .xdg-volume-info first, then autorun.inf's
        # icon=, which it skips when it names an .exe.
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf, Gio, GLib
        root = Gio.File.new_for_path(self.root)
        info = GLib.KeyFile()
        _, data, _ = root.get_child(".xdg-volume-info").load_contents()
        info.load_from_data(data.decode(), len(data), GLib.KeyFileFlags.NONE)
        self.assertEqual(info.get_locale_string("Volume Info", "Name", None), "PIXAVERA Eval")
        icons = [root.resolve_relative_path(info.get_string("Volume Info", "IconFile"))]
        with open(os.path.join(self.root, "autorun.inf"), "rb") as f:
            icon = re.search(rb"(?i)icon\s*=\s*([^,\r\n]+)", f.read()).group(1).decode()
        self.assertFalse(icon.endswith(".exe"))
        icons.append(root.resolve_relative_path(icon.replace("\\", "/")))
        for file in icons:
            with self.subTest(icon=file.get_path()):
                self.assertTrue(file.query_exists())
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(file.get_path())
                self.assertGreaterEqual(pixbuf.get_width(), 32)
                with open(file.get_path(), "rb") as a, \
                        open(os.path.join(e2e.TOP, "assets", "program.ico"), "rb") as b:
                    self.assertEqual(a.read(), b.read())


    def test_the_linux_program_shows_the_picture_given(self):
        session = e2e.Session()
        self.addCleanup(session.close)
        test_disc.IMAGE = self.image
        menu = session.start_menu(test_disc.ExtractedDisc(session), command=["./evalmenu"])
        self.addCleanup(menu.close)
        pixel = menu.screenshot().pixel(*test_disc.PICTURE_POINT)
        for got, want in zip(pixel, PICTURE_COLOUR):
            self.assertLessEqual(abs(got - want), 6, pixel)

if __name__ == "__main__":
    e2e.main()
