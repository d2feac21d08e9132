"""The disc image as tools/make-disc writes it from sample-disc/: its files and modes, autostart as
the desktop runs it, the Linux program on Debian 11, and a real browser opening a page.

    test_disc.py IMAGE        (run as root: the Debian 11 test uses chroot)

The image is read with xorriso, as this kernel may have no ISO 9660 driver.
"""

import configparser
import html.parser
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

MAKE_DISC = os.path.join(e2e.TOP, "tools", "make-disc")
DEBIAN11 = os.path.join(e2e.TOP, "tools", "debian11")
CHROMIUM = "/usr/bin/chromium"
PRODUCT_INFO, WHATS_NEW = 0, 3
PICTURE_POINT = (100, 200)
IMAGE = None  # the image under test, from the command line

OURS = {"evalmenu", "evalmenu.exe", "evalmenu.ico", "autorun.inf", "autorun.sh",
        ".xdg-volume-info"}
EXECUTABLE = {"evalmenu", "evalmenu.exe", "autorun.sh"}
# What the disc's Linux program may need: glibc, GLib/GIO and the GTK 3 family (with ATK's
# bridge, which libgtk-3 itself needs). Not libstdc++ or the unwinder: what it uses of the C++
# runtime is linked in, and it is built without exceptions.
ALLOWED_LIBRARIES = re.compile(
    r"(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux[-\w.]*\.so\.\d"
    r"|lib(glib|gobject|gio|gmodule)-2\.0\.so\.0|lib(gtk|gdk)-3\.so\.0|libgdk_pixbuf-2\.0\.so\.0"
    r"|libpango(cairo)?-1\.0\.so\.0|libcairo(-gobject)?\.so\.2|libatk(-bridge-2\.0|-1\.0)\.so\.0"
    r"|libharfbuzz\.so\.0|libpixman-1\.so\.0|libX11\.so\.6)$")
# The newest symbol versions of Debian 11's runtime (GCC 10's libstdc++, glibc 2.31), which every
# distribution since 2020 has.
NEWEST_VERSIONS = {"GLIBC": (2, 31), "GLIBCXX": (3, 4, 28), "CXXABI": (1, 3, 12), "GCC": (10, 0)}


def extract(image, folder, tree="rockridge"):
    """The image's files as the Rock Ridge tree gives them, or the Joliet tree (no modes)."""
    read = {"rockridge": "any", "joliet": "norock"}[tree]
    subprocess.run(["xorriso", "-read_fs", read, "-osirrox", "on", "-indev", image,
                    "-extract", "/", folder], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)
    return folder


def interpreter(program):
    out = subprocess.run(["readelf", "-l", program], check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    return re.search(r"Requesting program interpreter: (\S+)\]", out).group(1)


def body_text(markup):
    """The words of a page's body, blanks collapsed."""
    class Text(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.inside, self.words = False, []

        def handle_starttag(self, tag, attrs):
            self.inside |= tag == "body"

        def handle_endtag(self, tag):
            self.inside &= tag != "body"

        def handle_data(self, data):
            if self.inside:
                self.words += data.split()

    parser = Text()
    parser.feed(markup)
    return " ".join(parser.words)


class ShellRecorder(e2e.Recorder):
    """The recording fake browser as a POSIX sh script, for a root that has no Python."""

    SCRIPT = ("#!/bin/sh\n"
              "{{ printf '%s\\0' {what} \"$PWD\" \"$0\" $#; for a; do printf '%s\\0' \"$a\"; done; }}"
              " >> {record}\n")

    def write_script(self, path, what):
        with open(path, "w") as f:
            f.write(self.SCRIPT.format(what=shlex.quote(what), record=shlex.quote(self.path)))
        os.chmod(path, 0o755)

    def starts(self):
        with open(self.path, "rb") as f:
            fields = [field.decode(errors="surrogateescape") for field in f.read().split(b"\0")]
        starts = []
        while len(fields) >= 4 and len(fields) >= 4 + int(fields[3]):
            count = int(fields[3])
            starts.append({"what": fields[0], "cwd": fields[1],
                           "argv": [fields[2]] + fields[4:4 + count]})
            fields = fields[4 + count:]
        return starts


class DomDumper:
    """Chromium, headless, as the default browser: each page it is given has its DOM dumped."""

    SCRIPT = """#!/bin/sh
profile=$(mktemp -d)
{chromium} --headless --dump-dom --user-data-dir="$profile" --no-first-run --disable-gpu \\
  --disable-background-networking --disable-component-update --disable-sync {no_sandbox}"$1" \\
  > {dom}.part 2> {dom}.log
mv {dom}.part {dom}
rm -rf "$profile"
"""

    def __init__(self, folder):
        self.dom = os.path.join(folder, "dom.html")

    def write_script(self, path, what):
        no_sandbox = "--no-sandbox " if os.geteuid() == 0 else ""  # its sandbox refuses root
        with open(path, "w") as f:
            f.write(self.SCRIPT.format(chromium=CHROMIUM, no_sandbox=no_sandbox,
                                       dom=shlex.quote(self.dom)))
        os.chmod(path, 0o755)

    def wait_dom(self, timeout):
        if not e2e.wait_for(lambda: os.path.exists(self.dom), timeout, 0.1):
            log = self.dom + ".log"
            raise AssertionError("Chromium dumped no page within %d s%s" % (timeout, (
                ": " + open(log, errors="replace").read()[-2000:]) if os.path.exists(log) else ""))
        with open(self.dom, errors="replace") as f:
            return f.read()


class ExtractedDisc:
    """The image extracted under a session's folder, at a path with a blank like a mount point."""

    def __init__(self, session, recorder=e2e.Recorder):
        self.root = tempfile.mkdtemp(prefix="case-", dir=session.folder)
        os.mkdir(os.path.join(self.root, "media"))
        self.path = extract(IMAGE, os.path.join(self.root, "media", "PIXAVERA Eval"))
        self.recorder = recorder(self.root)
        self.setup = os.path.join(self.path, "setup.exe")

    def url(self, page):
        return e2e.file_url(os.path.join(self.path, page))


class Image(unittest.TestCase):
    """What is in the image, read without a display."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="evalmenu-disc-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.root = extract(IMAGE, os.path.join(cls.tmp, "rr"))
        cls.joliet = extract(IMAGE, os.path.join(cls.tmp, "joliet"), "joliet")

    def test_the_root_holds_the_content_the_programs_and_the_autorun_files(self):
        expected = set(os.listdir(e2e.SAMPLE_DISC)) | OURS
        self.assertEqual(set(os.listdir(self.root)), expected)
        # Joliet gives Windows the same long names.
        self.assertEqual(set(os.listdir(self.joliet)), expected)
        for name in os.listdir(e2e.SAMPLE_DISC):
            with open(os.path.join(e2e.SAMPLE_DISC, name), "rb") as a, \
                    open(os.path.join(self.root, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

    def test_rock_ridge_keeps_the_execute_bits(self):
        for name in sorted(os.listdir(self.root)):
            mode = os.stat(os.path.join(self.root, name)).st_mode
            executable = name in EXECUTABLE or os.access(os.path.join(e2e.SAMPLE_DISC, name),
                                                         os.X_OK)
            with self.subTest(name=name):
                self.assertEqual(bool(mode & stat.S_IXOTH), executable, oct(mode))
                self.assertTrue(mode & stat.S_IROTH, oct(mode))

    def test_the_programs_are_linux_and_32_bit_windows(self):
        with open(os.path.join(self.root, "evalmenu"), "rb") as f:
            self.assertEqual(f.read(5), b"\x7fELF\x02")
        with open(os.path.join(self.root, "evalmenu.exe"), "rb") as f:
            exe = f.read()
        self.assertEqual(exe[:2], b"MZ")
        pe = struct.unpack_from("<I", exe, 0x3C)[0]
        self.assertEqual(exe[pe:pe + 4], b"PE\0\0")
        self.assertEqual(struct.unpack_from("<H", exe, pe + 4)[0], 0x14C, "not an i386 program")

    def test_each_start_reads_one_run_of_the_disc(self):
        # From a drive every jump costs an access: what a start reads must lie end to end.
        out = subprocess.run(["xorriso", "-indev", IMAGE, "-find", "/", "-type", "f", "-exec",
                              "report_lba"], check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
        extents = {}  # path: (first block, blocks)
        for line in out.splitlines():
            m = re.match(r"File data lba:\s*\d+\s*,\s*(\d+)\s*,\s*(\d+)\s*,.*'/(.*)'$", line)
            if m:
                extents[m.group(3)] = (int(m.group(1)), int(m.group(2)))
        first_file = min(start for start, _ in extents.values())
        starts = {"Linux": ["autorun.sh", "evalmenu"],
                  # Explorer reads autorun.inf and its icon as the disc goes in.
                  "Windows": ["autorun.inf", "evalmenu.ico", "evalmenu.exe"]}
        for system, files in starts.items():
            with self.subTest(system=system):
                for a, b in zip(files, files[1:]):
                    self.assertEqual(sum(extents[a]), extents[b][0], f"{b} does not follow {a}")
        self.assertEqual(extents["autorun.sh"][0], first_file, "the Linux start comes first")
        self.assertEqual(sum(extents["evalmenu"]), extents["autorun.inf"][0])

    def test_the_volume_id_names_the_product_in_d_characters(self):
        out = subprocess.run(["xorriso", "-indev", IMAGE, "-pvd_info"], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
        volume = re.search(r"^Volume Id\s*:\s*(.*)$", out, re.M).group(1)
        self.assertRegex(volume, r"^[A-Z0-9_]{1,32}$")
        self.assertIn("PIXAVERA", volume)

    def test_autorun_inf_opens_the_windows_program_with_its_icon_and_label(self):
        with open(os.path.join(self.root, "autorun.inf"), "rb") as f:
            data = f.read()
        self.assertNotRegex(data, rb"(?<!\r)\n", "a line without CRLF")
        inf = configparser.ConfigParser(interpolation=None)
        inf.read_string(data.decode("ascii"))
        self.assertEqual(dict(inf["autorun"]), {"open": "evalmenu.exe", "icon": "evalmenu.ico",
                                                "label": "PIXAVERA Eval"})

    def test_autorun_sh_starts_the_program_in_its_own_folder_with_no_arguments(self):
        folder = os.path.join(self.tmp, "Eval CD $(touch PWNED) 'x';y")
        shutil.copytree(self.root, folder)
        os.chmod(folder, 0o755)
        os.chmod(os.path.join(folder, "evalmenu"), 0o755)
        recorder = ShellRecorder(self.tmp)
        recorder.write_script(os.path.join(folder, "evalmenu"), "menu")
        parent = os.path.dirname(folder)
        script = os.path.join(folder, "autorun.sh")
        # Links to it from another folder: relative, absolute, and a link to a link.
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(os.path.join(elsewhere, "deeper"), exist_ok=True)
        for name, target in (("autorun.sh", os.path.relpath(script, elsewhere)),
                             ("absolute.sh", script), ("deeper/again", "../autorun.sh")):
            if not os.path.lexists(os.path.join(elsewhere, name)):
                os.symlink(target, os.path.join(elsewhere, name))
        with open(os.path.join(elsewhere, "evalmenu"), "w") as f:
            f.write("#!/bin/sh\necho decoy >&2\n")
        os.chmod(os.path.join(elsewhere, "evalmenu"), 0o755)
        runs = [  # (how it is run, from where)
            (["autorun.sh"], folder),  # as the desktop runs it
            (["./autorun.sh", "--extra", "arg"], folder),
            ([script, "-x"], "/"),
            ([os.path.relpath(script, parent)], parent),
            (["autorun.sh"], elsewhere),
            ([os.path.join(elsewhere, "absolute.sh")], "/"),
            (["deeper/again"], elsewhere),
        ]
        for shell in ("/bin/sh", "/bin/bash"):
            for args, cwd in runs:
                with self.subTest(shell=shell, args=args, cwd=cwd):
                    open(recorder.path, "w").close()
                    subprocess.run([shell] + args, cwd=cwd, check=True, timeout=30)
                    starts = recorder.starts()
                    self.assertEqual([(s["cwd"], len(s["argv"])) for s in starts], [(folder, 1)])
                    started = os.path.join(starts[0]["cwd"], starts[0]["argv"][0])
                    self.assertTrue(os.path.samefile(started, os.path.join(folder, "evalmenu")))
        for where in (folder, parent, "/"):
            self.assertFalse(os.path.exists(os.path.join(where, "PWNED")), where)
        with open(script) as f:
            self.assertNotRegex(f.read(), r"\beval\b")

    def test_autorun_sh_starts_only_the_program_beside_it(self):
        # A decoy menu where CDPATH, ENV or "cd -" would lead.
        work = tempfile.mkdtemp(prefix="work-", dir=self.tmp)
        decoy = os.path.join(work, "elsewhere", "disc")
        os.makedirs(decoy)
        recorder = ShellRecorder(work)
        recorder.write_script(os.path.join(decoy, "evalmenu"), "decoy")
        env_file = os.path.join(work, "env.sh")
        with open(env_file, "w") as f:
            f.write("cd %s\n" % shlex.quote(decoy))
        runs = [  # (the disc's folder, how it is run from work/, the environment)
            ("disc", ["disc/autorun.sh"], {"CDPATH": os.path.dirname(decoy), "ENV": env_file}),
            ("-", ["--", "-/autorun.sh"], {"OLDPWD": decoy}),
        ]
        for name, args, env in runs:
            folder = os.path.join(work, name)
            shutil.copytree(self.root, folder)
            recorder.write_script(os.path.join(folder, "evalmenu"), "menu")
            for shell in ("/bin/sh", "/bin/bash"):
                with self.subTest(shell=shell, args=args):
                    open(recorder.path, "w").close()
                    subprocess.run([shell] + args, cwd=work, env=dict(os.environ, **env),
                                   check=True, timeout=30)
                    self.assertEqual([(s["what"], s["cwd"]) for s in recorder.starts()],
                                     [("menu", folder)])

    def test_the_same_content_gives_the_same_image_bytes(self):
        # A copy with other file times: no time of the build reaches the image.
        content = os.path.join(self.tmp, "content")
        shutil.copytree(e2e.SAMPLE_DISC, content)
        for name in os.listdir(content):
            os.utime(os.path.join(content, name), (1e9, 1e9))
        again = os.path.join(self.tmp, "again.iso")
        subprocess.run([MAKE_DISC, content, "-o", again], check=True, stdout=subprocess.DEVNULL,
                       timeout=600)
        with open(IMAGE, "rb") as a, open(again, "rb") as b:
            self.assertTrue(a.read() == b.read(), "a second build differs")

    def test_a_checkout_without_git_gives_the_same_image_bytes(self):
        # As from a source archive: the tracked files, no .git, and other file times.
        copy = os.path.join(self.tmp, "no git")
        files = subprocess.run(["git", "-C", e2e.TOP, "ls-files", "-z"], check=True,
                               stdout=subprocess.PIPE).stdout.split(b"\0")
        for name in filter(None, files):
            source = os.path.join(os.fsencode(e2e.TOP), name)
            target = os.path.join(os.fsencode(copy), name)
            if os.path.lexists(source):
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(source, target, follow_symlinks=False)
        os.utime(os.path.join(copy, "CMakeLists.txt"), (1.6e9, 1.6e9))  # 2020
        again = os.path.join(self.tmp, "no-git.iso")
        result = subprocess.run([os.path.join(copy, "tools", "make-disc"), "-o", again],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                timeout=1800, env={k: v for k, v in os.environ.items()
                                                  if k != "SOURCE_DATE_EPOCH"})
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        with open(IMAGE, "rb") as a, open(again, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the image differs without git")


class LinuxProgram(unittest.TestCase):
    """The disc's Linux program: what it needs from the system it runs on."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="evalmenu-disc-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.program = os.path.join(extract(IMAGE, cls.tmp), "evalmenu")

    def tool(self, *args):
        return subprocess.run(list(args), check=True, stdout=subprocess.PIPE, text=True).stdout

    def test_it_needs_debian_11s_runtime_and_only_the_gtk_family(self):
        symbols = self.tool("objdump", "-T", self.program)
        self.assertTrue(re.search(r"\bGLIBC_[0-9.]+", symbols))
        for name, version in re.findall(r"\b(GLIBC|GLIBCXX|CXXABI|GCC)_([0-9.]+)", symbols):
            self.assertLessEqual(tuple(int(p) for p in version.split(".")),
                                 NEWEST_VERSIONS[name], "needs %s_%s" % (name, version))
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]",
                            self.tool("readelf", "-d", self.program))
        self.assertIn("libgtk-3.so.0", needed)
        self.assertEqual([n for n in needed if not ALLOWED_LIBRARIES.match(n)], [])

    def test_it_is_stripped_and_keeps_its_version_note(self):
        sections = self.tool("readelf", "-S", "-W", self.program)
        self.assertNotIn(".symtab", sections)
        self.assertIn(".note.package", sections)


class Started(unittest.TestCase):
    """The disc's menu on a display: from autorun.sh, inside Debian 11, with a real browser."""

    @classmethod
    def setUpClass(cls):
        cls.s = e2e.Session()
        cls.addClassCleanup(cls.s.close)

    def start(self, disc, command):
        menu = self.s.start_menu(disc, command=command)
        self.addCleanup(menu.close)
        return menu

    def click_entry(self, menu, index):
        menu.move(*PICTURE_POINT)
        menu.click_at(*menu.entry_point(index))

    def assertOpened(self, menu, page):
        starts = menu.disc.recorder.wait_starts(1)
        self.assertEqual([s["argv"][1:] for s in starts], [[menu.disc.url(page)]])

    def test_autorun_sh_starts_the_menu_with_and_without_execute_bits(self):
        for case in ("as on the disc", "no execute bits"):
            with self.subTest(case=case):
                disc = ExtractedDisc(self.s)
                program = os.path.join(disc.path, "evalmenu")
                if case == "no execute bits":
                    # As a FAT copy or a plain ISO 9660 reading gives it.
                    for folder, _, files in os.walk(disc.path):
                        for name in files:
                            os.chmod(os.path.join(folder, name), 0o444)
                    expected = os.path.realpath(interpreter(program))
                else:
                    expected = program
                menu = self.start(disc, ["/bin/sh", "autorun.sh"])
                self.assertEqual(os.path.realpath("/proc/%d/exe" % menu.process.pid), expected)
                self.click_entry(menu, PRODUCT_INFO)
                self.assertOpened(menu, "line.htm")

    def test_inside_debian_11_the_menu_shows_and_opens_a_page(self):
        disc = ExtractedDisc(self.s, ShellRecorder)
        folder = self.s.folder
        menu = self.start(disc, [DEBIAN11, "run", "-b", "/tmp/.X11-unix:/tmp/.X11-unix",
                                 "-b", "%s:%s" % (folder, folder), "-C", disc.path, "--",
                                 "./evalmenu"])
        with open("/proc/%d/root/etc/debian_version" % menu.process.pid) as f:
            self.assertRegex(f.read(), r"^11\.")
        self.click_entry(menu, PRODUCT_INFO)
        self.assertOpened(menu, "line.htm")

    @unittest.skipUnless(os.access(CHROMIUM, os.X_OK), "Chromium is not installed: no real-browser "
                         "test")
    def test_chromium_shows_whats_new(self):
        disc = ExtractedDisc(self.s, DomDumper)
        menu = self.start(disc, ["./evalmenu"])
        self.click_entry(menu, WHATS_NEW)
        dom = disc.recorder.wait_dom(60)
        with open(os.path.join(e2e.SAMPLE_DISC, "new.htm")) as f:
            self.assertEqual(body_text(dom), body_text(f.read()))


class Trial(unittest.TestCase):
    """make-disc --try: the image mounted read-only, both menus started from it, and nothing of
    either left once it ends."""

    def leftovers(self, folder):
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            for link in ("cwd", "exe"):
                try:
                    where = os.readlink("/proc/%s/%s" % (pid, link))
                except OSError:
                    continue
                if where.startswith(folder):
                    found.append(pid)
        with open("/proc/self/mountinfo") as f:
            found += [line for line in f if folder.replace(" ", "\\040") in line]
        return found

    def test_both_menus_start_from_the_mounted_image_and_all_goes_as_it_ends(self):
        session = e2e.Session()
        self.addCleanup(session.close)
        env = dict(session.x_env, PATH=os.environ["PATH"])
        process = subprocess.Popen([MAKE_DISC, "--try", IMAGE], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, 9))
        first = process.stdout.readline()
        m = re.match(r"^mounted .* read-only at (.*) \((loop device .*|fuseiso)\)$", first)
        self.assertTrue(m, first + process.stderr.read() if process.poll() is not None else first)
        point = m.group(1)
        folder = os.path.dirname(point)
        self.assertEqual(os.listdir(point) and sorted(os.listdir(point))[0], ".xdg-volume-info")
        windows = lambda: session.tool_out(["xdotool", "search", "--name", e2e.CAPTION]).split()
        self.assertTrue(e2e.wait_for(lambda: len(windows()) >= 2, 240, 0.5),
                        "both menus did not show: %s" % windows())
        exes = {os.path.basename(os.readlink("/proc/%s/exe" % pid))
                for pid in self.leftovers(folder) if pid.isdigit()
                and os.path.exists("/proc/%s/exe" % pid)}
        self.assertIn("evalmenu", exes, "the Linux menu does not run from the mount")
        os.kill(process.pid, signal.SIGTERM)
        out, err = process.communicate(timeout=120)
        self.assertIn("started the Linux menu through autorun.sh", first + out)
        self.assertIn("started evalmenu.exe under Wine from D:", first + out)
        self.assertEqual(self.leftovers(folder), [])
        self.assertFalse(os.path.exists(folder))
        self.assertEqual(windows(), [])

    def test_what_it_cannot_start_is_one_line_each(self):
        env = {"PATH": "/usr/bin:/bin", "HOME": "/tmp"}  # no display at all
        result = subprocess.run([MAKE_DISC, "--try", IMAGE], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=120)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr.splitlines(), [
            "make-disc: could not start the Linux menu: no graphical session (DISPLAY and "
            "WAYLAND_DISPLAY are unset)",
            "make-disc: could not start the Windows program: Wine needs an X display (DISPLAY "
            "is unset)"] if shutil.which("wine") else result.stderr.splitlines()[:2])


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.path.isfile(sys.argv[1]):
        sys.exit("usage: test_disc.py IMAGE")
    IMAGE = os.path.abspath(sys.argv.pop(1))
    if not os.access(CHROMIUM, os.X_OK):
        print("skipped: the real-browser test, as Chromium is not installed", file=sys.stderr)
    e2e.main()
