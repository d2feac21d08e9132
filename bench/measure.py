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
import signal
import statistics
import subprocess
import sys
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
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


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

    def probe(self, argv, title, check, cwd=None, env=None, timeout_ms=30000):
        subprocess.run(["xdotool", "mousemove", "0", "0"], env=self.env)
        cmd = [os.path.join(self.args.helpers, "probe"), "-t", title, "-c", check, "-T",
               str(timeout_ms), "--"] + argv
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

    def wine(self):
        """The prefix's environment, and a running wineserver, as on a desktop where Wine has
        been used: it is not start-up."""
        prefix = os.path.join(os.path.dirname(self.args.helpers), "build-win", "wineprefix")
        os.makedirs(prefix, exist_ok=True)
        env = dict(self.env, WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            log("   creating the Wine prefix (once)")
            subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        server = subprocess.Popen(["wineserver", "-f", "-p"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return env, server

    def wine_end(self, env, server):
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()

    def run_from_drive(self, wine):
        """The disc's own programs started as the desktops start them, through the simulated
        drive with the model's delays and without."""
        a = self.args
        model = {"access_ms": a.access_ms, "rate": a.rate, "buffer": a.drive_buffer}
        folder = os.path.join(os.path.dirname(a.helpers), "build-drive")

        def summary(raw):
            fast, drive = series(raw["fast"]), series(raw["drive"])
            out = {"fast_ms": fast, "drive_ms": drive,
                   "extra_ms": round(drive["median"] - fast["median"], 2)
                   if fast and drive else None}
            if raw["counts"]:  # the start with the median bytes read
                out.update(sorted(raw["counts"], key=lambda c: c["bytes_read"])[
                    len(raw["counts"]) // 2])
            size = sum(raw["file_bytes"].values())
            out["limit_ms"] = round(a.access_ms + size / a.rate * 1000, 1)
            out["file_bytes"] = raw["file_bytes"]
            return out

        def desktop_reads(root, info, icon_key):
            """What the desktop reads as the disc goes in: the info file and the icon it names."""
            with open(os.path.join(root, setting(os.path.join(root, info), icon_key)), "rb") as f:
                f.read()

        def linux(root):
            desktop_reads(root, ".xdg-volume-info", "IconFile")  # GIO, as it mounts the disc
            return ["/bin/sh", "autorun.sh"], root, ["autorun.sh", "evalmenu"]

        results = {"image": a.image, "model": model}
        log(f"== from the drive: {a.drive_runs} starts each, with and without delays")
        results["linux"] = summary(from_drive.measure(
            lambda argv, cwd: self.probe(argv, self.design.title, "menu", cwd), end, a.image,
            folder, a.drive_runs, linux, model))
        log("   linux: extra %s ms" % results["linux"]["extra_ms"])
        if not wine:
            return results
        env, server = self.wine()
        try:
            # The medium as D:, a CD-ROM drive, as Windows has it.
            dosdevices = os.path.join(env["WINEPREFIX"], "dosdevices")
            for name in ("d:", "d::"):
                if os.path.lexists(os.path.join(dosdevices, name)):
                    os.unlink(os.path.join(dosdevices, name))
            os.symlink(os.path.join(folder, "disc"), os.path.join(dosdevices, "d:"))
            subprocess.run(["wine", "reg", "add", r"HKLM\Software\Wine\Drives", "/v", "d:",
                            "/d", "cdrom", "/f"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

            def windows(root):
                desktop_reads(root, "autorun.inf", "icon")  # Explorer
                program = setting(os.path.join(root, "autorun.inf"), "open")
                return ["wine", "D:\\" + program], root, [program]

            def probe(argv, cwd):
                info = self.probe(argv, self.design.title, "menu", cwd, env=env, timeout_ms=60000)
                reap()
                return info

            # One start first, so that Wine's own files are as warm as the Linux libraries.
            from_drive.measure(probe, end, a.image, folder, 1, windows,
                               dict(model, access_ms=0, rate=1e12))
            results["wine"] = summary(from_drive.measure(
                probe, end, a.image, folder, a.drive_runs, windows, model))
            log("   wine: extra %s ms" % results["wine"]["extra_ms"])
        finally:
            self.wine_end(env, server)
        return results

    def run_wine(self):
        a = self.args
        if not a.exe:
            return {"skipped": "no evalmenu.exe: neither build-win/ nor a Windows toolchain "
                               "file exists yet"}
        env, server = self.wine()
        bmp = "Z:" + os.path.join(a.helpers, "picture.bmp").replace("/", "\\")
        programs = {
            "evalmenu_exe": (["wine", a.exe], self.design.title, "menu",
                             os.path.join(a.top, "sample-disc")),
            "win32_floor": (["wine", os.path.join(a.helpers, "win32_floor.exe"), bmp],
                            "bench-win32-floor", "menu", None),
        }
        data = {n: [] for n in programs}
        try:
            for r in range(a.runs + 1):
                names = list(programs)
                order = names[r % 2:] + names[:r % 2]
                for n in order:
                    argv, title, check, cwd = programs[n]
                    info = self.probe(argv, title, check, cwd, env=env, timeout_ms=60000)
                    if info:
                        if r:  # round 0 warms the prefix up
                            data[n].append(info["first_frame_ms"])
                        end(info["pid"])
                    reap()
                    time.sleep(0.3)
                if r:
                    log(f"   wine round {r}/{a.runs}: " + ", ".join(
                        f"{n} {data[n][-1]:.1f} ms" for n in names if data[n]))
        finally:
            self.wine_end(env, server)
        out = {n: series(v) for n, v in data.items()}
        if out["evalmenu_exe"] and out["win32_floor"]:
            out["ratio_to_win32_floor"] = round(
                out["evalmenu_exe"]["median"] / out["win32_floor"]["median"], 2)
        out["exe"] = a.exe
        return out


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
    p.add_argument("--output", default=None)
    p.add_argument("--image", default="",
                   help="the disc image to start the programs from (tools/make-disc's)")
    p.add_argument("--drive-runs", type=int, default=5)
    p.add_argument("--access-ms", type=float, default=100.0,
                   help="the simulated drive's access time")
    p.add_argument("--rate", type=float, default=3.6e6,
                   help="the simulated drive's bytes a second (24x)")
    p.add_argument("--drive-buffer", type=int, default=2 * 1024 * 1024,
                   help="the simulated drive's buffer, in bytes")
    a = p.parse_args()
    a.output = a.output or os.path.join(a.top, "bench", "results.json")

    # Programs are started by the probe, which exits first: make their orphans ours to reap.
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER

    bench = Bench(a)
    try:
        log(f"== measuring on {bench.display.name}, {a.runs} rounds")
        linux = bench.run_linux()
        wine = {"skipped": "--no-wine"} if a.no_wine else bench.run_wine()
        drive = (bench.run_from_drive(not a.no_wine) if a.image else
                 {"skipped": "no --image"})
    finally:
        bench.display.close()

    s = {n: {k: series(v) for k, v in d.items()} for n, d in linux.items()}
    med = {n: (s[n]["first_frame_ms"] or {}).get("median") for n in s}
    em = s["evalmenu"]
    results = {
        "first_frame_ms": em["first_frame_ms"],
        "first_frame_ratio_to_xlib_floor": ratio(med["evalmenu"], med["xlib_floor"]),
        "first_frame_ratio_to_gtk_minimal": ratio(med["evalmenu"], med["gtk_minimal"]),
        "first_frame_ratio_to_zenity": ratio(med["evalmenu"], med["zenity"]),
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
                       "date": time.strftime("%Y-%m-%d %H:%M")},
    }
    with open(a.output, "w") as f:
        json.dump(results, f, indent=2)
        f.write("\n")
    print_table(s, results, wine)
    print_drive(drive)
    print(f"\nwritten to {a.output}")


def fmt(x, unit=""):
    if not x:
        return "-"
    return f"{x['median']:g}{unit} [{x['min']:g}..{x['max']:g}]"


def print_table(s, results, wine):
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
          f"{m['buffer'] // 1024} KiB buffer), first frame ms, median [min..max]")
    print("".ljust(10) + "fast".rjust(24) + "drive".rjust(24) + "extra".rjust(8) +
          "limit".rjust(8) + "bytes read".rjust(12) + "accesses".rjust(10) + "  files")
    for name in ("linux", "wine"):
        d = drive.get(name)
        if not d:
            continue
        files = ", ".join(f"{f} {n}" for f, n in d["file_bytes"].items())
        print(name.ljust(10) + fmt(d["fast_ms"]).rjust(24) + fmt(d["drive_ms"]).rjust(24) +
              f"{d['extra_ms']}".rjust(8) + f"{d['limit_ms']}".rjust(8) +
              f"{d.get('bytes_read')}".rjust(12) + f"{d.get('accesses')}".rjust(10) +
              f"  {files}")


if __name__ == "__main__":
    main()
