"""Measures the menu against its references on a private Xvfb + openbox display.

Started by bench/run, which builds everything first. Every figure is a series over the
rounds; the programs take turns within each round, so that ratios hold on a noisy machine.
"""
import argparse
import ctypes
import glob
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests"))
import harness  # noqa: E402  the tests' Xvfb helper
import from_drive  # noqa: E402


class Design:
    """The menu's title, captions and client-pixel rectangles (x, y, width, height) at 96 dpi,
    from the build's design.json (EVALMENU_DESIGN, set by bench/run)."""

    def __init__(self):
        d = harness.design()
        at = d["at_dpi"]["96"]
        self.title = d["caption"]
        self.captions = [e["caption"] for e in d["entries"]]
        self.client = tuple(at["client"])
        self.entries = [tuple(r) for r in at["entries"]]


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def series(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": round(statistics.median(values), 2), "min": round(min(values), 2),
            "max": round(max(values), 2), "runs": len(values)}


class Display:
    """Xvfb with openbox, torn down on exit."""

    def __init__(self):
        self.xvfb, self.name = harness.start_xvfb("1280x1024x24")
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        for _ in range(200):
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                 capture_output=True, text=True).stdout
            if "window id" in out:
                break
            time.sleep(0.05)
        else:
            raise SystemExit("openbox did not start")

    def close(self):
        for p in (self.wm, self.xvfb):
            harness.stop(p, grace=5)


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def status_field(pid, name, task=None):
    path = f"/proc/{pid}/task/{task}/status" if task else f"/proc/{pid}/status"
    m = re.search(rf"^{name}:\s+(\d+)", read(path), re.M)
    return int(m.group(1)) if m else 0


def private_kb(pid):
    """Resident pages no other process shares (Private_Clean + Private_Dirty): what the program
    itself costs, where the RSS also counts the libraries' pages that every program maps."""
    text = read(f"/proc/{pid}/smaps_rollup") or read(f"/proc/{pid}/smaps")
    return sum(int(kb) for kb in re.findall(r"^Private_(?:Clean|Dirty):\s+(\d+) kB", text, re.M))


def cpu_ticks(pid):
    """utime + stime of all threads, in clock ticks."""
    fields = read(f"/proc/{pid}/stat").rsplit(")", 1)[-1].split()
    return int(fields[11]) + int(fields[12]) if len(fields) > 12 else 0


def cpu_ns(pid):
    """Time on a CPU of all live threads, in nanoseconds (finer than ticks)."""
    return sum(int(read(p).split()[0] or 0) for p in glob.glob(f"/proc/{pid}/task/*/schedstat")
               if read(p))


def wakeups(pid):
    return sum(status_field(pid, "voluntary_ctxt_switches", t) +
               status_field(pid, "nonvoluntary_ctxt_switches", t)
               for t in os.listdir(f"/proc/{pid}/task"))


def shared_libraries(pid):
    libs = set()
    for line in read(f"/proc/{pid}/maps").splitlines():
        parts = line.split(None, 5)
        if len(parts) == 6 and re.search(r"\.so(\.[0-9]+)*$", parts[5].strip()):
            libs.add(parts[5].strip())
    return len(libs)


def end(pid):
    """Stops a program of ours and reaps it (we are the subreaper of its orphaned parent)."""
    for sig, wait in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 2.0)):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            break
        deadline = time.time() + wait
        while time.time() < deadline:
            try:
                if os.waitpid(pid, os.WNOHANG)[0]:
                    return
            except ChildProcessError:
                if not os.path.exists(f"/proc/{pid}"):
                    return
            time.sleep(0.01)


def reap():
    try:
        while os.waitpid(-1, os.WNOHANG)[0]:
            pass
    except ChildProcessError:
        pass


def caption_paints(env, window):
    out = subprocess.run(["xprop", "-id", window, "_EVALMENU_CAPTION_PAINTS"], env=env,
                         capture_output=True, text=True).stdout
    m = re.search(r"=\s*(\d+)", out)
    return int(m.group(1)) if m else None


def hover_path(entries, moves):
    """Client points sweeping down and up across all the entries and the bands between them,
    from 20 px above the first to 25 px below the last.

    Paced at 3 ms a move, so that the program sees every crossing and GTK merges no motion
    across a whole entry."""
    left = min(x for x, _, _, _ in entries)
    top = min(y for _, y, _, _ in entries)
    bottom = max(y + h for _, y, _, h in entries)
    ys = list(range(top - 20, bottom + 26, 2))
    sweep = ys + ys[::-1][1:-1]
    points = [(left + 44 + (k % 3) * 20, sweep[k % len(sweep)]) for k in range(moves)]
    return points


def hovered(entries, x, y):
    for i, (ex, ey, ew, eh) in enumerate(entries):
        if ex <= x < ex + ew and ey <= y < ey + eh:
            return i
    return None


class Bench:
    def __init__(self, args):
        self.args = args
        self.display = Display()
        self.env = self.display.env
        self.results = {}
        self.design = Design()

    def probe(self, argv, title, check, cwd=None, env=None, timeout_ms=30000, output=None):
        """output: (window, picture.ppm), a compositor's output window on env's display, where
        the frame shows, and the picture as the client shows it, to find it there."""
        subprocess.run(["xdotool", "mousemove", "0", "0"], env=env or self.env)
        cmd = [os.path.join(self.args.helpers, "probe"), "-t", title, "-c", check, "-T",
               str(timeout_ms)] + (["-w", output[0], "-p", output[1]] if output else [])
        cmd += ["--"] + argv
        out = subprocess.run(cmd, cwd=cwd, env=env or self.env, capture_output=True, text=True)
        if out.returncode != 0:
            log("   probe failed:", out.stderr.strip())
            return None
        info = dict(kv.split("=", 1) for kv in out.stdout.split())
        for k in ("first_frame_ms", "map_ms"):
            info[k] = float(info[k])
        for k in ("pid", "x", "y", "w", "h"):
            info[k] = int(info[k])
        return info

    def idle(self, pid):
        time.sleep(1.0)  # let start-up work finish
        t0, w0 = cpu_ticks(pid), wakeups(pid)
        time.sleep(self.args.idle_seconds)
        return cpu_ticks(pid) - t0, wakeups(pid) - w0

    def hover(self, info):
        pid, window = info["pid"], info["window"]
        entries = self.design.entries
        points = hover_path(entries, self.args.moves)
        ox, oy = info["x"], info["y"]
        subprocess.run(["xdotool", "mousemove", str(ox + points[0][0]), str(oy + points[0][1])],
                       env=self.env)
        time.sleep(0.3)
        changing, state = 0, hovered(entries, *points[0])
        for p in points[1:]:
            h = hovered(entries, *p)
            changing += h != state
            state = h
        cmd = ["xdotool"]
        for x, y in points[1:]:
            cmd += ["mousemove", str(ox + x), str(oy + y), "sleep", "0.003"]
        paints0, ns0 = caption_paints(self.env, window), cpu_ns(pid)
        subprocess.run(cmd, env=self.env)
        time.sleep(0.5)
        ns1, paints1 = cpu_ns(pid), caption_paints(self.env, window)
        cpu_ms = (ns1 - ns0) / 1e6 * 1000 / (len(points) - 1)
        per_move = None
        if paints0 is not None and paints1 is not None and changing:
            per_move = (paints1 - paints0) / changing
        return cpu_ms, per_move

    def run_linux(self):
        a = self.args
        picture = os.path.join(a.top, "assets", "picture.jpg")
        h = a.helpers
        design = self.design
        _, _, width, height = design.client
        programs = {
            "evalmenu": ([a.evalmenu], design.title, "menu", os.path.join(a.top, "sample-disc")),
            "xlib_floor": ([os.path.join(h, "floor_xlib"), picture], "bench-xlib-floor", "menu",
                           None),
            "gtk_minimal": ([os.path.join(h, "gtk_minimal"), picture], "bench-gtk-minimal",
                            "picture", None),
            "zenity": (["zenity", "--list", "--title=bench-zenity", f"--width={width}",
                        f"--height={height}", "--column=Entry"] + design.captions,
                       "bench-zenity", "settled", None),
        }
        names = list(programs)
        data = {n: {"first_frame_ms": [], "map_ms": [], "map_to_first_frame_ms": [],
                    "peak_rss_kb": [], "private_kb": [],
                    "shared_libraries": [], "idle_cpu_ticks_10s": [], "idle_wakeups_10s": [],
                    "hover_cpu_ms_per_1000_moves": [], "repaints_per_changing_move": []}
                for n in names}
        # One unmeasured start each, so that every program meets warm caches.
        for n in names:
            argv, title, check, cwd = programs[n]
            info = self.probe(argv, title, check, cwd)
            if info:
                end(info["pid"])
        for r in range(a.runs):
            order = names[r % len(names):] + names[:r % len(names)]
            for n in order:
                argv, title, check, cwd = programs[n]
                info = self.probe(argv, title, check, cwd)
                if not info:
                    continue
                d, pid = data[n], info["pid"]
                d["first_frame_ms"].append(info["first_frame_ms"])
                d["map_ms"].append(info["map_ms"])
                d["map_to_first_frame_ms"].append(info["first_frame_ms"] - info["map_ms"])
                time.sleep(0.2)
                d["shared_libraries"].append(shared_libraries(pid))
                if n == "evalmenu" or a.idle_all:
                    ticks, wakes = self.idle(pid)
                    d["idle_cpu_ticks_10s"].append(ticks)
                    d["idle_wakeups_10s"].append(wakes)
                if n == "evalmenu":
                    cpu_ms, per_move = self.hover(info)
                    d["hover_cpu_ms_per_1000_moves"].append(cpu_ms)
                    d["repaints_per_changing_move"].append(per_move)
                d["peak_rss_kb"].append(status_field(pid, "VmHWM"))
                d["private_kb"].append(private_kb(pid))
                end(pid)
                reap()
            log(f"   round {r + 1}/{a.runs}: " + ", ".join(
                f"{n} {data[n]['first_frame_ms'][-1]:.1f} ms" for n in names
                if data[n]["first_frame_ms"]))
        return data

    def run_from_drive(self, wine):
        """The disc's own programs started as the desktops start them, through the simulated
        drive with the model's delays and without: right after the mount, and after what the
        desktop reads as the disc goes in."""
        a = self.args
        model = {"access_ms": a.access_ms, "rate": a.rate, "buffer": a.drive_buffer}
        folder = os.path.join(os.path.dirname(a.helpers), "build-drive")

        def summary(raw, kind, goal):
            d = raw[kind]
            fast, drive = series(d["fast"]), series(d["drive"])
            out = {"fast_ms": fast, "drive_ms": drive,
                   "extra_ms": round(drive["median"] - fast["median"], 2)
                   if fast and drive else None,
                   "extra_per_pair_ms": series([y - x for x, y in zip(d["fast"], d["drive"])
                                                if x is not None and y is not None])}
            counts = [c for c in d["counts"] if c]
            for key in ("accesses", "bytes_read"):
                out[key] = series([c[key] for c in counts])
                out["before_the_start_" + key] = series(
                    [c["before_the_start"][key] for c in counts])
            size = sum(raw["file_bytes"].values())
            out["file_bytes"] = raw["file_bytes"]
            out["limit_ms"] = round(a.access_ms + size / a.rate * 1000, 1)
            out["goal_ms"] = round(goal(out["limit_ms"]), 1)
            out["within_goal"] = (out["extra_ms"] <= out["goal_ms"]
                                  if out["extra_ms"] is not None else None)
            return out

        def nothing(root):
            pass

        def desktop_reads(info, icon_key):
            """What the desktop reads as the disc goes in: the info file and the icon it names."""
            def read(root):
                with open(os.path.join(root, setting(os.path.join(root, info), icon_key)),
                          "rb") as f:
                    f.read()
            return read

        def pause(root):
            time.sleep(a.pause)

        # Right after the mount the drive's cost may come to 1.25 times its limit; after the
        # desktop's reads, a start may take 200 ms more than from a fast medium.
        goals = {"at_mount": lambda limit: 1.25 * limit,
                 "after_desktop_reads": lambda limit: 200.0}
        results = {"image": relative(a.image, a.top), "model": model,
                   "starts": {"at_mount": "right after the mount",
                              "after_desktop_reads": "after what the desktop reads as the disc "
                              "goes in: .xdg-volume-info and its icon (GIO, Linux), "
                              "autorun.inf and its icon (Explorer, Wine)"},
                   "goals": {"at_mount": "extra_ms within 1.25 x limit_ms",
                             "after_desktop_reads": "extra_ms within 200 ms"}}
        log(f"== from the drive: {a.drive_runs} rounds of starts with and without delays")

        def probe(argv, cwd, env=None):
            info = self.probe(argv, self.design.title, "menu", cwd, env=env, timeout_ms=60000)
            reap()
            return info

        raw = from_drive.measure(
            probe, end, a.image, folder, a.drive_runs,
            lambda root: (["/bin/sh", "autorun.sh"], root, ["autorun.sh", "evalmenu"]),
            {"at_mount": (nothing, True),
             "after_desktop_reads": (desktop_reads(".xdg-volume-info", "IconFile"), True)},
            model)  # GIO reads the name and icon as it mounts the disc
        results["linux"] = {k: summary(raw, k, goals[k]) for k in goals}
        log("   linux: extra %s ms right after the mount, %s ms after the desktop's reads" % (
            results["linux"]["at_mount"]["extra_ms"],
            results["linux"]["after_desktop_reads"]["extra_ms"]))
        if not wine:
            return results
        # The program autorun.inf names, read once from a mount of its own.
        with from_drive.Mounted(a.image, folder, delays=False, **model) as disc:
            program = setting(os.path.join(disc.root, "autorun.inf"), "open")

        def windows(root):
            return ["wine", "D:\\" + program], root, [program]

        def wine_probe(argv, cwd):
            return probe(argv, cwd, wine.env)

        # One start first, so that Wine's own files are as warm as the Linux libraries.
        from_drive.measure(wine_probe, end, a.image, folder, 1, windows,
                           {"at_mount": (nothing, False)}, model)
        raw = from_drive.measure(
            wine_probe, end, a.image, folder, a.drive_runs, windows,
            {"at_mount": (nothing, True),
             "after_desktop_reads": (desktop_reads("autorun.inf", "icon"), True),  # Explorer
             "after_a_pause": (pause, False)}, model)
        results["wine"] = {k: summary(raw, k, goals[k]) for k in goals}
        results["wine"]["drive_type"] = wine.drive_type
        # Wine's own processes are up before every start: a pause after the mount changes
        # nothing from a fast medium (without win32_resident.exe it costs their start).
        results["wine"]["fast_after_a_pause"] = dict(
            series(raw["after_a_pause"]["fast"]) or {}, pause_s=a.pause)
        log("   wine: extra %s ms right after the mount, %s ms after the desktop's reads" % (
            results["wine"]["at_mount"]["extra_ms"],
            results["wine"]["after_desktop_reads"]["extra_ms"]))
        return results

    def first_frames(self, label, programs, probe):
        """The first frame of each program in turns, one round more than asked to warm the
        caches up: {name: [ms, ...]}. probe(*programs[name]) starts one and reports it."""
        data = {n: [] for n in programs}
        for r in range(self.args.runs + 1):
            names = list(programs)
            for n in names[r % 2:] + names[:r % 2]:
                info = probe(*programs[n])
                if info:
                    if r:
                        data[n].append(info["first_frame_ms"])
                    end(info["pid"])
                reap()
                time.sleep(0.3)
            if r:
                log(f"   {label} round {r}/{self.args.runs}: " + ", ".join(
                    f"{n} {data[n][-1]:.1f} ms" for n in names if data[n]))
        return data

    def run_weston(self):
        """The first frame under weston, the menu's and the minimal GTK window's, in turns."""
        a = self.args
        picture = os.path.join(a.top, "assets", "picture.jpg")
        # The picture as the programs show it, for the probe to find their frames on the output.
        ppm = os.path.join(a.helpers, "picture-client.ppm")
        subprocess.run(["/usr/bin/convert", picture, "-resize", "%dx%d!" % self.design.client[2:],
                        "PPM:" + ppm], check=True)
        weston = Weston()
        programs = {
            "evalmenu": ([a.evalmenu], "menu", os.path.join(a.top, "sample-disc")),
            "gtk_minimal": ([os.path.join(a.helpers, "gtk_minimal"), picture], "picture", None),
        }
        try:
            data = self.first_frames("weston", programs, lambda argv, check, cwd: self.probe(
                argv, "", check, cwd, env=weston.env, output=(weston.output, ppm)))
        finally:
            weston.close()
        out = {n: series(v) for n, v in data.items()}
        out["ratio_to_gtk_minimal"] = ratio((out["evalmenu"] or {}).get("median"),
                                            (out["gtk_minimal"] or {}).get("median"))
        out["compositor"] = ("weston 10, x11 back-end with pixman, nested on Xvfb %dx%dx24"
                             % Weston.SIZE)
        return out

    def run_wine(self, wine):
        a = self.args
        bmp = "Z:" + os.path.join(a.helpers, "picture.bmp").replace("/", "\\")
        programs = {
            "evalmenu_exe": (["wine", a.exe], self.design.title, "menu",
                             os.path.join(a.top, "sample-disc")),
            "win32_floor": (["wine", os.path.join(a.helpers, "win32_floor.exe"), bmp],
                            "bench-win32-floor", "menu", None),
        }
        data = self.first_frames("wine", programs, lambda argv, title, check, cwd: self.probe(
            argv, title, check, cwd, env=wine.env, timeout_ms=60000))
        out = {n: series(v) for n, v in data.items()}
        if out["evalmenu_exe"] and out["win32_floor"]:
            out["ratio_to_win32_floor"] = round(
                out["evalmenu_exe"]["median"] / out["win32_floor"]["median"], 2)
        out["exe"] = relative(a.exe, a.top)
        return out


class Weston:
    """weston with its own Xvfb, nested on it (the x11 back-end, pixman), with a runtime folder
    and a socket of its own: the programs run as its Wayland clients, with no DISPLAY, and the
    probe watches its output window on the Xvfb."""

    SIZE = (1024, 768)

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="bench-weston-")
        runtime = os.path.join(self.folder, "run")
        os.mkdir(runtime, 0o700)
        self.xvfb, display = harness.start_xvfb("%dx%dx24" % self.SIZE)
        self.env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime,
                        WAYLAND_DISPLAY="bench-weston")
        self.weston = subprocess.Popen(
            harness.weston_command(self.folder, "bench-weston", self.SIZE), env=self.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def output():
            if self.weston.poll() is not None:
                raise SystemExit("weston ended with status %s" % self.weston.returncode)
            if not os.path.exists(os.path.join(runtime, "bench-weston")):
                return None
            out = subprocess.run(["xwininfo", "-root", "-children"], env=self.env,
                                 capture_output=True, text=True).stdout
            m = re.search(r"^\s+(0x[0-9a-f]+) .*: \(.*\)\s+%dx%d\+" % self.SIZE, out, re.M)
            return m and m.group(1)

        self.output = harness.wait_for(output, 30, 0.1)
        if not self.output:
            self.close()
            raise SystemExit("weston did not show its output")

    def close(self):
        for p in (self.weston, self.xvfb):
            harness.stop(p, grace=5)
        shutil.rmtree(self.folder, ignore_errors=True)


class Wine:
    """Wine as a Windows desktop is: one program of our own (win32_resident.exe) runs for the
    whole run, as Explorer always runs on Windows, so that wineserver and Wine's own processes
    (services.exe, winedevice.exe, plugplay.exe, explorer.exe /desktop) are up before every
    start, whatever came before it. Without it they end a second or two after the last Wine
    program (wineserver's default), and a start that comes later (after a pause, or after the
    desktop's reads) pays for starting them again. The drive's mount point is D:, a CD-ROM
    drive."""

    def __init__(self, display_env, helpers, cdrom):
        prefix = os.path.join(os.path.dirname(helpers), "build-win", "wineprefix")
        os.makedirs(prefix, exist_ok=True)
        self.env = dict(display_env, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        quiet = {"env": self.env, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            log("   creating the Wine prefix (once)")
            subprocess.run(["wineboot", "-i"], **quiet)
        dosdevices = os.path.join(prefix, "dosdevices")
        for name in ("d:", "d::"):
            if os.path.lexists(os.path.join(dosdevices, name)):
                os.unlink(os.path.join(dosdevices, name))
        os.symlink(cdrom, os.path.join(dosdevices, "d:"))
        # mountmgr.sys reads the drive types as it starts, in a 64-bit prefix from the 64-bit
        # view of the registry (the wine command runs 32-bit programs, whose writes land in
        # the 32-bit view).
        add = ["wine", "reg", "add", r"HKLM\Software\Wine\Drives", "/v", "d:", "/d", "cdrom", "/f"]
        if subprocess.run(add + ["/reg:64"], **quiet).returncode:
            subprocess.run(add, **quiet)
        # As Windows out of the box, whose keyboard preference is off (Wine's own is on): with it
        # on, the menu starts with its first entry focused and blue.
        subprocess.run(["wine", "reg", "add",
                        r"HKCU\Control Panel\Accessibility\Keyboard Preference", "/v", "On",
                        "/d", "0", "/f"], **quiet)
        subprocess.run(["wineserver", "-k"], **quiet)  # mountmgr starts again with it
        subprocess.run(["wineserver", "-w"], **quiet)
        report = os.path.join(prefix, "drive-type")
        if os.path.exists(report):
            os.unlink(report)
        self.resident = subprocess.Popen(
            ["wine", os.path.join(helpers, "win32_resident.exe"), "D:\\",
             "Z:" + report.replace("/", "\\")], **quiet)
        if not harness.wait_for(lambda: read(report).strip(), 60, 0.05):
            self.close()
            raise SystemExit("win32_resident.exe did not start under Wine")
        # GetDriveTypeW: 5 is DRIVE_CDROM.
        self.drive_type = {"5": "cdrom", "3": "fixed"}.get(read(report).strip(),
                                                           read(report).strip())
        if self.drive_type != "cdrom":
            log(f"   D: is no CD-ROM drive under Wine but {self.drive_type}")

    def close(self):
        end(self.resident.pid)
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        reap()


def program_sizes(a):
    """The programs as shipped on the disc (build-disc/, where tools/make-disc has run), and the
    ones measured here."""
    sizes = {"measured_evalmenu": os.path.getsize(a.evalmenu)}
    if a.exe:
        sizes["measured_evalmenu_exe"] = os.path.getsize(a.exe)
    root = os.path.join(a.top, "build-disc", "root")
    for name in ("evalmenu", "evalmenu.exe"):
        if os.path.exists(os.path.join(root, name)):
            sizes["disc_" + name.replace(".", "_")] = os.path.getsize(os.path.join(root, name))
    return sizes


def setting(path, key):
    """A key's value in an ini-style file (autorun.inf, .xdg-volume-info)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        return re.search(rf"^{key}=(.*?)\s*$", f.read(), re.M | re.I).group(1)


# The issue's goals, each a row of one table. The programs' sizes are goals with the picture the
# menu embedded when they were set; a larger picture moves them by its own bytes.
TODAYS_PICTURE_BYTES = 28507


def goal_rows(results, picture_bytes):
    """(figure, value, goal, met, part) for each goal, met None where there is no figure."""
    drive = results["from_drive"]
    weston, wine = results["weston"], results["wine"]
    sizes = results["program_file_bytes"]
    extra = max(0, picture_bytes - TODAYS_PICTURE_BYTES)

    def drive_figure(system, kind, key):
        d = drive.get(system, {}).get(kind) or {}
        v = d.get(key)
        return v.get("median") if isinstance(v, dict) else v

    def on_disc(name):
        files = (drive.get("linux" if name == "evalmenu" else "wine", {}).get("at_mount")
                 or {}).get("file_bytes", {})
        size = next((n for f, n in files.items() if f.lower() == name), None)
        return size or sizes.get("disc_" + name.replace(".", "_"))

    rows = [
        ("first frame, X11 / minimal GTK window", results["first_frame_ratio_to_gtk_minimal"],
         0.90, "x11"),
        ("first frame, Wayland (weston) / minimal GTK window",
         weston.get("ratio_to_gtk_minimal"), 0.90, "weston"),
        ("peak RSS over the minimal GTK window, kB", results["rss_over_gtk_minimal_kb"], 1024,
         "x11"),
        ("  private over the minimal GTK window, kB", results["private_over_gtk_minimal_kb"],
         None, "x11"),
        ("first frame under Wine / bare Win32 window", wine.get("ratio_to_win32_floor"), 1.00,
         "wine"),
        ("Linux program on the disc, bytes", on_disc("evalmenu"), 131072 + extra, "from_drive"),
        ("Windows program on the disc, bytes", on_disc("evalmenu.exe"), 204800 + extra,
         "from_drive"),
        ("  bytes a Linux start reads from the drive", drive_figure("linux", "at_mount",
                                                                     "bytes_read"), None,
         "from_drive"),
        ("  bytes a Wine start reads from the drive", drive_figure("wine", "at_mount",
                                                                    "bytes_read"), None,
         "from_drive"),
        ("24x drive after the desktop's reads, Linux, extra ms",
         drive_figure("linux", "after_desktop_reads", "extra_ms"), 150, "from_drive"),
        ("24x drive after the desktop's reads, Wine, extra ms",
         drive_figure("wine", "after_desktop_reads", "extra_ms"), 150, "from_drive"),
    ]
    return [{"figure": f, "value": v, "goal": g,
             "met": None if v is None or g is None else v <= g, "part": part}
            for f, v, g, part in rows]


def print_goals(rows, load):
    print("\n" + "goal".ljust(56) + "value".rjust(12) + "goal".rjust(10) + "  met" +
          "load 1 min".rjust(13))
    for r in rows:
        value = "-" if r["value"] is None else f"{r['value']:g}"
        goal = "" if r["goal"] is None else f"<= {r['goal']:g}"
        met = {True: "yes", False: "NO", None: ""}[r["met"]]
        at = load.get(r["part"])
        print(r["figure"].ljust(56) + value.rjust(12) + goal.rjust(10) + met.rjust(5) +
              ("" if at is None else f"{at:.2f}").rjust(13))


def relative(path, top):
    """A path inside the checkout as the checkout names it; others as they are."""
    if not path:
        return path
    rel = os.path.relpath(os.path.abspath(path), os.path.abspath(top))
    return path if rel.startswith("..") else rel


def ratio(a, b):
    return round(a / b, 2) if a and b else None


def over_gtk_minimal(s, key):
    """The menu's median less the minimal GTK window's."""
    em, gm = s["evalmenu"][key], s["gtk_minimal"][key]
    return round(em["median"] - gm["median"], 2) if em and gm else None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--top", required=True)
    p.add_argument("--evalmenu", required=True)
    p.add_argument("--helpers", required=True)
    p.add_argument("--exe", default="")
    p.add_argument("--runs", type=int, default=int(os.environ.get("BENCH_RUNS", 11)))
    p.add_argument("--idle-seconds", type=float, default=10.0)
    p.add_argument("--idle-all", action="store_true",
                   help="measure idle for the references too")
    p.add_argument("--moves", type=int, default=1000)
    p.add_argument("--no-wine", action="store_true")
    p.add_argument("--no-weston", action="store_true")
    p.add_argument("--wine-only", action="store_true",
                   help="only the first frame under Wine, written to bench/results-wine.json")
    p.add_argument("--output", default=None)
    p.add_argument("--image", default="",
                   help="the disc image to start the programs from (tools/make-disc's)")
    p.add_argument("--drive-runs", type=int, default=11,
                   help="rounds of starts from the drive, each with and without its delays")
    p.add_argument("--pause", type=float, default=2.5,
                   help="the pause after the mount in the Wine check that a pause changes "
                        "nothing (longer than Wine's own processes outlive the last program)")
    p.add_argument("--access-ms", type=float, default=100.0,
                   help="the simulated drive's access time")
    p.add_argument("--rate", type=float, default=3.6e6,
                   help="the simulated drive's bytes a second (24x)")
    p.add_argument("--drive-buffer", type=int, default=2 * 1024 * 1024,
                   help="the simulated drive's buffer, in bytes")
    a = p.parse_args()
    a.output = a.output or os.path.join(
        a.top, "bench", "results-wine.json" if a.wine_only else "results.json")

    # Programs are started by the probe, which exits first: make their orphans ours to reap.
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER

    if a.wine_only:
        return wine_only(a)
    bench = Bench(a)
    session = None
    load = {}  # the machine's 1-minute load average as each part starts, and at the end

    def mark(part):
        load[part] = os.getloadavg()[0]

    try:
        log(f"== measuring on {bench.display.name}, {a.runs} rounds")
        mark("x11")
        linux = bench.run_linux()
        mark("weston")
        weston = {"skipped": "--no-weston"} if a.no_weston else bench.run_weston()
        mark("wine")
        if not a.no_wine and (a.exe or a.image):
            log("== Wine, with win32_resident.exe up for the whole run")
            session = Wine(bench.env, a.helpers,
                           os.path.join(os.path.dirname(a.helpers), "build-drive", "disc"))
        if a.no_wine:
            wine = {"skipped": "--no-wine"}
        elif not a.exe:
            wine = {"skipped": "no evalmenu.exe: neither build-win/ nor a Windows toolchain "
                               "file exists yet"}
        else:
            wine = bench.run_wine(session)
            wine["drive_type"] = session.drive_type
        mark("from_drive")
        drive = (bench.run_from_drive(session) if a.image else {"skipped": "no --image"})
        mark("end")
    finally:
        if session:
            session.close()
        bench.display.close()

    s = {n: {k: series(v) for k, v in d.items()} for n, d in linux.items()}
    med = {n: (s[n]["first_frame_ms"] or {}).get("median") for n in s}
    em = s["evalmenu"]
    results = {
        "first_frame_ms": em["first_frame_ms"],
        "first_frame_ratio_to_xlib_floor": ratio(med["evalmenu"], med["xlib_floor"]),
        "first_frame_ratio_to_gtk_minimal": ratio(med["evalmenu"], med["gtk_minimal"]),
        "first_frame_ratio_to_zenity": ratio(med["evalmenu"], med["zenity"]),
        "weston": weston,
        "peak_rss_kb": em["peak_rss_kb"],
        "shared_libraries": em["shared_libraries"],
        "idle_cpu_ticks_10s": em["idle_cpu_ticks_10s"],
        "idle_wakeups_10s": em["idle_wakeups_10s"],
        "hover_cpu_ms_per_1000_moves": em["hover_cpu_ms_per_1000_moves"],
        "repaints_per_changing_move": em["repaints_per_changing_move"],
        "rss_over_gtk_minimal_kb": over_gtk_minimal(s, "peak_rss_kb"),
        "private_kb": em["private_kb"],
        "private_over_gtk_minimal_kb": over_gtk_minimal(s, "private_kb"),
        "map_to_first_frame_ms": {n: s[n]["map_to_first_frame_ms"] for n in s},
        "references": {n: s[n] for n in s if n != "evalmenu"},
        "evalmenu_map_ms": em["map_ms"],
        "program_file_bytes": program_sizes(a),
        "wine": wine,
        "from_drive": drive,
        "conditions": {"runs": a.runs, "idle_seconds": a.idle_seconds, "moves": a.moves,
                       "display": "Xvfb 1280x1024x24 + openbox", "cpus": os.cpu_count(),
                       "load_average_1min": load,
                       "date": time.strftime("%Y-%m-%d %H:%M")},
    }
    picture = os.path.join(a.top, "assets", "picture.jpg")
    results["goals"] = goal_rows(results, os.path.getsize(picture))
    with open(a.output, "w") as f:
        json.dump(results, f, indent=2)
        f.write("\n")
    print_table(s, results, wine, weston)
    print_drive(drive)
    print_goals(results["goals"], load)
    print("\nload average (1 min) as each part started: " +
          ", ".join(f"{k} {v:.2f}" for k, v in load.items()))
    print(f"written to {a.output}")


def wine_only(a):
    """The Wine row alone: its first frames, with the machine's load as they start and end."""
    if not a.exe:
        raise SystemExit("no evalmenu.exe to measure")
    bench = Bench(a)
    session = None
    load = {"wine": os.getloadavg()[0]}
    try:
        log(f"== measuring on {bench.display.name}, {a.runs} rounds; Wine only")
        session = Wine(bench.env, a.helpers,
                       os.path.join(os.path.dirname(a.helpers), "build-drive", "disc"))
        wine = bench.run_wine(session)
        wine["drive_type"] = session.drive_type
        load["end"] = os.getloadavg()[0]
    finally:
        if session:
            session.close()
        bench.display.close()
    results = {"wine": wine,
               "conditions": {"runs": a.runs, "display": "Xvfb 1280x1024x24 + openbox",
                              "cpus": os.cpu_count(), "load_average_1min": load,
                              "date": time.strftime("%Y-%m-%d %H:%M")}}
    with open(a.output, "w") as f:
        json.dump(results, f, indent=2)
        f.write("\n")
    print(f"\nWine first frame ms: evalmenu.exe {fmt(wine['evalmenu_exe'])}, "
          f"bare Win32 window {fmt(wine['win32_floor'])}, "
          f"ratio {wine.get('ratio_to_win32_floor')} (goal <= 1.00)")
    print("load average (1 min): " + ", ".join(f"{k} {v:.2f}" for k, v in load.items()))
    print(f"written to {a.output}")


def fmt(x, unit=""):
    if not x or "median" not in x:
        return "-"
    return f"{x['median']:g}{unit} [{x['min']:g}..{x['max']:g}]"


def print_table(s, results, wine, weston):
    rows = [("first frame ms", "first_frame_ms"), ("  of which to map ms", "map_ms"),
            ("  map to first frame ms", "map_to_first_frame_ms"),
            ("peak RSS kB", "peak_rss_kb"), ("  private kB", "private_kb"),
            ("shared libraries", "shared_libraries"),
            ("idle CPU ticks / 10 s", "idle_cpu_ticks_10s"),
            ("idle wake-ups / 10 s", "idle_wakeups_10s"),
            ("hover CPU ms / 1000 moves", "hover_cpu_ms_per_1000_moves"),
            ("repaints / changing move", "repaints_per_changing_move")]
    names = list(s)
    print("\nmedian [min..max]".ljust(28) + "".join(n.rjust(26) for n in names))
    for label, key in rows:
        print(label.ljust(27) + "".join(fmt(s[n][key]).rjust(26) for n in names))
    print("\nevalmenu first frame / xlib floor  : %s" % results["first_frame_ratio_to_xlib_floor"])
    print("evalmenu first frame / gtk minimal : %s" % results["first_frame_ratio_to_gtk_minimal"])
    print("evalmenu first frame / zenity      : %s" % results["first_frame_ratio_to_zenity"])
    print("evalmenu peak RSS - gtk minimal's  : %s kB" % results["rss_over_gtk_minimal_kb"])
    print("evalmenu private - gtk minimal's   : %s kB" % results["private_over_gtk_minimal_kb"])
    print("program files (bytes)              : %s" % results["program_file_bytes"])
    if "skipped" in weston:
        print(f"\nweston: skipped ({weston['skipped']})")
    else:
        print(f"\nFirst frame ms under weston: evalmenu {fmt(weston['evalmenu'])}, "
              f"gtk minimal {fmt(weston['gtk_minimal'])}, "
              f"ratio {weston['ratio_to_gtk_minimal']}")
    if "skipped" in wine:
        print(f"\nWine: skipped ({wine['skipped']})")
    else:
        print(f"\nWine first frame ms: evalmenu.exe {fmt(wine['evalmenu_exe'])}, "
              f"bare Win32 window {fmt(wine['win32_floor'])}, "
              f"ratio {wine.get('ratio_to_win32_floor')}")


def print_drive(drive):
    if "skipped" in drive:
        print(f"\nFrom the drive: skipped ({drive['skipped']})")
        return
    m = drive["model"]
    print(f"\nFrom the drive ({m['access_ms']:g} ms an access, {m['rate'] / 1e6:g} MB/s, "
          f"{m['buffer'] // 1024} KiB buffer): first frame ms, median [min..max]; extra: "
          "drive - fast, medians (and per pair); accesses and bytes from the start on")
    print("".ljust(26) + "fast".rjust(24) + "drive".rjust(24) + "extra".rjust(9) +
          "per pair".rjust(27) + "limit".rjust(8) + "goal".rjust(7) + "accesses".rjust(13) +
          "bytes read".rjust(26))
    kinds = {"at_mount": "right after the mount", "after_desktop_reads": "after desktop reads"}
    for name in ("linux", "wine"):
        for kind, label in kinds.items():
            d = drive.get(name, {}).get(kind)
            if not d:
                continue
            goal = f"{d['goal_ms']:g}" + ("" if d["within_goal"] else "!")
            print(f"{name} {label}".ljust(26) + fmt(d["fast_ms"]).rjust(24) +
                  fmt(d["drive_ms"]).rjust(24) + f"{d['extra_ms']}".rjust(9) +
                  fmt(d["extra_per_pair_ms"]).rjust(27) + f"{d['limit_ms']}".rjust(8) +
                  goal.rjust(7) + fmt(d["accesses"]).rjust(13) + fmt(d["bytes_read"]).rjust(26))
    for name in ("linux", "wine"):
        d = drive.get(name, {}).get("at_mount")
        if d:
            print(f"{name} files: " + ", ".join(f"{f} {n}" for f, n in d["file_bytes"].items()))
    w = drive.get("wine")
    if w:
        print(f"Wine, from a fast medium: right after the mount {fmt(w['at_mount']['fast_ms'])}, "
              f"after a {w['fast_after_a_pause']['pause_s']:g} s pause "
              f"{fmt(w['fast_after_a_pause'])}; D: is a {w['drive_type']} drive")


if __name__ == "__main__":
    main()
