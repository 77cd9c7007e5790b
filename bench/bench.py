#!/usr/bin/env python3
"""Measures the service against a minimal Win32 program in the same Wine
session. Timings are reported as ratios to that floor (the machines are shared
and noisy); wake-ups, handles and objects as absolute counts."""

import argparse
import contextlib
import datetime
import glob
import json
import os
import statistics
import subprocess
import time

SERVICE = "LumoraService.exe"
SERVICE_CLASS = "LMR10_LumoraService"
FLOOR = "bench_floor.exe"
FLOOR_CLASS = "LumoraBenchFloor"
# The floor importing every DLL the service imports: what the imports cost.
FLOOR_IMPORTS = "bench_floor_imports.exe"
# The modules in the order the frame starts and stops them: name, registry
# switch (HKLM), window class that exists once the module runs.
MODULES = [("Mirage", "EnableMirage", "LMR Mirage"),
           ("tray", "EnableTray", "LMR10_QUICKLAUNCHTRAY"),
           ("face-away", "EnableFaceAway", "LMR10_FaceAway")]
ALL_MODULES = tuple(name for name, _, _ in MODULES)
# Which modules run, for attributing start-up, shut-down and idle cost; the
# first of each list is the one the goals apply to.
START_VARIANTS = [("all modules", ALL_MODULES), ("frame alone", ()), ("Mirage alone", ("Mirage",)),
                  ("tray alone", ("tray",)), ("face-away alone", ("face-away",))]
IDLE_VARIANTS = [("all modules", ALL_MODULES), ("Mirage off", ("tray", "face-away")),
                 ("policy keys present", ("tray", "face-away"))]
# What each idle variant other than the first measures.
IDLE_HOW = {"Mirage off": "the same with the Mirage module switched off",
            "policy keys present": "the same, Mirage off (its retry backs off through the first minute), with "
                                   "both policy keys present so that the frame's settings watch waits on the keys "
                                   "themselves (a policy that changes nothing: pausing allowed)"}
# Idle variants held to the first one's goal: the watch must not wake anybody.
GOAL_VARIANTS = ("policy keys present",)
# A policy that changes nothing, in both hives: the keys exist while the variant runs.
POLICY_KEYS = [r"HKLM\SOFTWARE\Policies\Veltrix\Lumora10", r"HKCU\SOFTWARE\Policies\Veltrix\Lumora10"]
CAMERA = "Lumora10.exe"
CAMERA_CLASS = "LMR10_LumoraDummyWndClass"
# The Mirage module's retry of the missing virtual camera starts at 500 ms and
# doubles to one a minute: 0.5 + 1 + 2 + ... + 32 s have passed when it gets there.
MIRAGE_BACKOFF_S = 64
# Idle goals of the Mirage rows: wake-ups a minute above the floor, log bytes an hour.
MIRAGE_WAKEUPS_ABOVE_FLOOR = 2
MIRAGE_LOG_BYTES_PER_HOUR = 1024
# How often the idle windows look at the threads' switch counts: a thread whose
# count rose since the last look woke up once. Under Wine one wake-up costs
# several voluntary switches (every wineserver request blocks on its reply), so
# the switches alone would count server round trips, not wake-ups.
WAKE_SAMPLE_S = 0.02


class MeasureError(RuntimeError):
    pass


def wine(bin_dir, exe, *args, timeout=600):
    result = subprocess.run(["wine", os.path.join(bin_dir, exe), *args],
                            capture_output=True, text=True, timeout=timeout)
    return result.returncode, result.stdout


def probe(bin_dir, *args, timeout=600):
    rc, out = wine(bin_dir, "bench_probe.exe", *args, timeout=timeout)
    if rc != 0:
        raise MeasureError(f"bench_probe {' '.join(args)} failed with {rc}")
    return json.loads(out.strip().splitlines()[-1])


def use_modules(bin_dir, modules):
    """The service's registry key reset, with only these modules switched on."""
    switches = [f"{switch}={int(name in modules)}" for name, switch, _ in MODULES]
    rc, _ = wine(bin_dir, "bench_probe.exe", "settings", *switches)
    if rc != 0:
        raise MeasureError(f"bench_probe settings failed with {rc}")


def set_policy_keys(present):
    for key in POLICY_KEYS:
        command = (["reg", "add", key, "/v", "FaceAwayAllowPause", "/t", "REG_DWORD", "/d", "1", "/f"] if present
                   else ["reg", "delete", key, "/f"])
        subprocess.run(["wine", *command], capture_output=True, timeout=600)


def module_classes(modules):
    return [window for name, _, window in MODULES if name in modules]


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "runs": len(values), "values": list(values)}


def in_our_prefix(entry):
    """Whether the process runs in this session's Wine prefix: other sessions on a
    shared machine run programs of the same name."""
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        return True
    with open(f"/proc/{entry}/environ", "rb") as f:
        return f"WINEPREFIX={prefix}".encode() in f.read().split(b"\0")


def find_unix_pid(exe, not_before=0.0):
    """The Linux process Wine runs the program in (the newest one with that name)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().decode(errors="replace").split("\0")
            started = os.stat(f"/proc/{entry}").st_mtime
            launcher = os.path.basename(argv[0]).startswith("wine")
            if exe in argv[0] and not launcher and started >= not_before - 1 and in_our_prefix(entry):
                found.append(int(entry))
        except OSError:
            continue
    if not found:
        raise MeasureError(f"no Linux process runs {exe}")
    return max(found)


def threads_of(pid):
    """Every thread of the process: name, start time, voluntary context switches
    and CPU time (ns, from schedstat where the kernel keeps it)."""
    threads = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{task}"
        try:
            with open(f"{base}/comm") as f:
                comm = f.read().strip()
            with open(f"{base}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"{base}/status") as f:
                switches = next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
            try:
                with open(f"{base}/schedstat") as f:
                    cpu_ns = int(f.read().split()[0])
            except OSError:
                cpu_ns = (int(fields[11]) + int(fields[12])) * 1e9 / os.sysconf("SC_CLK_TCK")
        except (OSError, StopIteration, IndexError, ValueError):
            continue  # a thread that ended meanwhile
        threads[int(task)] = {"comm": comm, "start": int(fields[19]), "switches": switches, "cpu_ns": cpu_ns}
    return threads


def switch_counts(pid):
    """Voluntary context switches of every thread of the process, by thread id."""
    counts = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                counts[int(task)] = next(int(line.split()[1]) for line in f
                                         if line.startswith("voluntary_ctxt_switches"))
        except (OSError, StopIteration, ValueError):
            continue  # a thread that ended meanwhile
    return counts


def count_wakes(pid, seconds):
    """Wake-ups of each thread over seconds: the looks, WAKE_SAMPLE_S apart, at
    which its voluntary switch count had risen."""
    wakes = {}
    last = switch_counts(pid)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(WAKE_SAMPLE_S)
        now = switch_counts(pid)
        for tid, count in now.items():
            if count > last.get(tid, 0):
                wakes[tid] = wakes.get(tid, 0) + 1
        last = now
    return wakes


def label_threads(pid, threads, exe, modules):
    """Names the threads: the main thread is the process's own; the program's
    unnamed threads in the order they started are the frame's settings watch,
    then one per module in the order Mirage, tray, face-away; Wine names its own."""
    own = exe[:15]  # the kernel keeps 15 characters of the name
    unnamed = sorted((tid for tid, t in threads.items() if tid != pid and t["comm"] == own),
                     key=lambda tid: (threads[tid]["start"], tid))
    labels = {pid: "main thread"}
    named = ["settings watch thread", *(f"{module} module thread" for module in modules)]
    for index, tid in enumerate(unnamed):
        labels[tid] = named[index] if index < len(named) else f"further thread {index - len(named) + 1}"
    for tid, thread in threads.items():
        labels.setdefault(tid, f"Wine's {thread['comm']}")
    return labels


def server_cpu_ns():
    """CPU time of this session's wineserver, which answers the programs' requests;
    None when it is not found."""
    for entry in os.listdir("/proc"):
        try:
            if (entry.isdigit() and os.path.basename(os.readlink(f"/proc/{entry}/exe")).startswith("wineserver")
                    and in_our_prefix(entry)):
                return sum(t["cpu_ns"] for t in threads_of(int(entry)).values())
        except OSError:
            continue
    return None


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS"):
                return int(line.split()[1])
    return 0


@contextlib.contextmanager
def running(bin_dir, exe, window_class):
    """Runs a program of the build; closes it through its window afterwards."""
    process = subprocess.Popen(["wine", os.path.join(bin_dir, exe)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield process
    finally:
        wine(bin_dir, "bench_probe.exe", "close", window_class)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()


def mirage_log_folder():
    """The Mirage log folder of the session's prefix, made when missing (the log makes only its last folder)."""
    users = glob.glob(os.path.join(os.environ.get("WINEPREFIX", ""), "drive_c", "users", "*", "AppData", "Local"))
    users = [u for u in users if "/users/Public/" not in u]
    if not users:
        raise MeasureError("no user folder in the Wine prefix")
    folder = os.path.join(users[0], "Veltrix", "Lumora10", "Log")
    os.makedirs(folder, exist_ok=True)
    return folder


def newest_log_bytes(folder):
    logs = sorted(glob.glob(os.path.join(folder, "*-Mirage.txt")), key=os.path.getmtime)
    return os.path.getsize(logs[-1]) if logs else None


def wait_for_window(bin_dir, exe, window_class):
    deadline = time.time() + 30
    while wine(bin_dir, "bench_probe.exe", "objects", window_class)[0] != 0:
        if time.time() > deadline:
            raise MeasureError(f"{exe} showed no window of class {window_class}")
        time.sleep(0.2)


def idle_run(bin_dir, exe, window_class, seconds, modules=(), settle=2.0):
    """Wake-ups, CPU and objects of exe over seconds, settle seconds after its windows exist."""
    log_folder = mirage_log_folder()
    launched = time.time()
    with running(bin_dir, exe, window_class):
        wait_for_window(bin_dir, exe, window_class)
        time.sleep(settle)  # start-up work that follows the windows
        pid = find_unix_pid(exe, launched)
        before, server_before = threads_of(pid), server_cpu_ns()
        log_before = newest_log_bytes(log_folder)
        wakes = count_wakes(pid, seconds)
        after, server_after = threads_of(pid), server_cpu_ns()
        log_after = newest_log_bytes(log_folder)
        objects = probe(bin_dir, "objects", window_class)
        per_minute = 60.0 / seconds
        labels = label_threads(pid, after, exe, list(modules))
        threads = []
        for tid, thread in sorted(after.items()):
            start = before.get(tid, {"switches": 0, "cpu_ns": 0})  # a thread started meanwhile counts from 0
            threads.append({"thread": labels[tid], "tid": tid, "comm": thread["comm"],
                            "wakeups_per_min": wakes.get(tid, 0) * per_minute,
                            "switches_per_min": (thread["switches"] - start["switches"]) * per_minute,
                            "cpu_ms_per_min": (thread["cpu_ns"] - start["cpu_ns"]) / 1e6 * per_minute})
        server = (None if server_before is None or server_after is None
                  else (server_after - server_before) / 1e6 * per_minute)
        return {"wakeups_per_min": sum(t["wakeups_per_min"] for t in threads),
                "switches_per_min": sum(t["switches_per_min"] for t in threads),
                "cpu_ms_per_min": sum(t["cpu_ms_per_min"] for t in threads),
                "ended_threads": len(set(before) - set(after)), "server_cpu_ms_per_min": server,
                "log_bytes_per_hour": (None if log_before is None or log_after is None
                                       else (log_after - log_before) * 3600.0 / seconds),
                "rss_kib": rss_kib(pid), "threads": threads, **objects}


@contextlib.contextmanager
def camera_running(bin_dir):
    """The camera application's simulator serving its pipe; its log goes afterwards."""
    try:
        with running(bin_dir, CAMERA, CAMERA_CLASS) as process:
            wait_for_window(bin_dir, CAMERA, CAMERA_CLASS)
            yield process
    finally:
        try:
            os.remove(os.path.join(bin_dir, "Lumora10.sim.log"))
        except OSError:
            pass


def pipe_samples(bin_dir, rounds):
    """The tray's QueryCurrentStates (three exchanges) and one raw exchange,
    interleaved, against the camera application's simulator."""
    with camera_running(bin_dir):
        return probe(bin_dir, "pipe", str(rounds))


def reconnect_objects(bin_dir, rounds):
    """What the service holds before and after its tray was disconnected and
    connected again rounds times, the icon hidden and shown each time."""
    with camera_running(bin_dir), running(bin_dir, SERVICE, SERVICE_CLASS):
        return probe(bin_dir, "reconnects", str(rounds), timeout=120 + rounds)


def imports_of(bin_dir, exe):
    """The DLLs a program imports, from its PE header; None without objdump."""
    try:
        out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", os.path.join(bin_dir, exe)],
                             capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return sorted({line.split(":", 1)[1].strip().lower() for line in out.splitlines() if "DLL Name:" in line})


def ratio(value, floor):
    if floor == 0:
        return 1.0 if value == 0 else float("inf")
    return value / floor


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--command", default="bench/run")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--idle-seconds", type=float, default=20)
    parser.add_argument("--mirage-idle-runs", type=int, default=2)
    parser.add_argument("--mirage-idle-seconds", type=float, default=120)
    parser.add_argument("--mirage-runs", type=int, default=20)
    parser.add_argument("--faceaway-runs", type=int, default=20)
    parser.add_argument("--pipe-rounds", type=int, default=200)
    parser.add_argument("--reconnects", type=int, default=1000)
    parser.add_argument("--countdowns", type=int, default=100)
    args = parser.parse_args()

    def cycle(exe, window_class, *modules):
        return probe(args.bin, "cycle", os.path.join(args.bin, exe), window_class, *modules)

    def in_process(exe, *arguments):
        rc, out = wine(args.bin, exe, *map(str, arguments))
        if rc != 0:
            raise MeasureError(f"{exe} failed with {rc}")
        return json.loads(out.strip().splitlines()[-1])

    # Interleaved, so that drift in the machine's load hits every variant alike;
    # the first round only warms up what the session loads once.
    cycles = {"floor": [], "floor with imports": [], **{name: [] for name, _ in START_VARIANTS}}
    step_runs = []
    for _ in range(args.runs + 1):
        cycles["floor"].append(cycle(FLOOR, FLOOR_CLASS))
        cycles["floor with imports"].append(cycle(FLOOR_IMPORTS, FLOOR_CLASS))
        for name, modules in START_VARIANTS:
            use_modules(args.bin, modules)
            cycles[name].append(cycle(SERVICE, SERVICE_CLASS, *module_classes(modules)))
        step_runs.append(in_process("bench_startup_steps.exe"))
    idle = {"floor": [], **{name: [] for name, _ in IDLE_VARIANTS}}
    for _ in range(3):
        idle["floor"].append(idle_run(args.bin, FLOOR, FLOOR_CLASS, args.idle_seconds))
        for name, modules in IDLE_VARIANTS:
            use_modules(args.bin, modules)
            set_policy_keys(name == "policy keys present")
            idle[name].append(idle_run(args.bin, SERVICE, SERVICE_CLASS, args.idle_seconds, modules))
        set_policy_keys(False)
    # The Mirage module's idle states, each once it has settled: the driver
    # missing (no virtual camera in Wine) after the retry has backed off, and
    # the camera application running at start-up (its end is awaited).
    use_modules(args.bin, ALL_MODULES)
    mirage_idle = {"floor": [], "driver missing": [], "camera application running": []}
    for _ in range(args.mirage_idle_runs):
        mirage_idle["floor"].append(idle_run(args.bin, FLOOR, FLOOR_CLASS, args.mirage_idle_seconds))
        mirage_idle["driver missing"].append(idle_run(args.bin, SERVICE, SERVICE_CLASS, args.mirage_idle_seconds,
                                                      ALL_MODULES, settle=MIRAGE_BACKOFF_S + 2))
        with camera_running(args.bin):
            mirage_idle["camera application running"].append(
                idle_run(args.bin, SERVICE, SERVICE_CLASS, args.mirage_idle_seconds, ALL_MODULES, settle=5))
    for runs in cycles.values():
        del runs[0]
    del step_runs[0]

    def pick(runs, key):
        return summary([r[key] for r in runs])

    figures = []
    imports = {exe: imports_of(args.bin, exe) for exe in (SERVICE, FLOOR_IMPORTS, FLOOR)}
    imports_note = ""
    if imports[SERVICE] != imports[FLOOR_IMPORTS]:
        imports_note = f" (imports differ: service {imports[SERVICE]}, floor copy {imports[FLOOR_IMPORTS]})"

    def timed(key, label, variant, goal_ratio, how):
        service, floor = pick(cycles[variant], key), pick(cycles["floor"], key)
        r = ratio(service["median"], floor["median"])
        name = {"startup_ms": "start-up", "shutdown_ms": "shut-down"}[key]
        figures.append({"key": f"{name}/{variant}", "figure": f"{name}{label}", "how": how, "unit": "ms",
                        "service": service, "floor": floor, "ratio": r,
                        "goal": f"<= {goal_ratio} x floor" if goal_ratio else "report",
                        "met": r <= goal_ratio if goal_ratio else None})

    for key, goal, how in (("startup_ms", 1.5, "process start until the frame and every enabled module window exist"),
                           ("shutdown_ms", 1.2, "WM_CLOSE to the frame until the process has ended")):
        for index, (variant, modules) in enumerate(START_VARIANTS):
            timed(key, "" if index == 0 else f": {variant}", variant, goal if index == 0 else None,
                  how if index == 0 else f"the same, {', '.join(modules) or 'no module'} switched on")
        timed(key, ": floor with the service's DLL imports", "floor with imports", None,
              f"the floor program importing every DLL the service imports{imports_note}")

    def idle_rows(key, name, unit, how, goal, met):
        floor = pick(idle["floor"], key)
        for index, (variant, _) in enumerate(IDLE_VARIANTS):
            service = pick(idle[variant], key)
            figures.append({"key": f"{name}/{variant}", "figure": name if index == 0 else f"{name}: {variant}",
                            "unit": unit, "how": how if index == 0 else IDLE_HOW[variant],
                            "service": service, "floor": floor, "ratio": ratio(service["median"], floor["median"]),
                            "goal": goal if index == 0 or variant in GOAL_VARIANTS else "report",
                            "met": (met(service["median"], floor["median"])
                                    if index == 0 or variant in GOAL_VARIANTS else None)})

    idle_rows("wakeups_per_min", "idle wake-ups", "per minute",
              f"times a thread of the Wine process woke (its voluntary switch count rose between looks "
              f"{WAKE_SAMPLE_S * 1000:.0f} ms apart), nothing happening, from 2 s after start-up (the Mirage retry "
              "still backs off: see the rows 'Mirage idle' for its settled state)",
              "floor + 0", lambda s, f: s <= f)
    idle_rows("switches_per_min", "idle context switches", "per minute",
              "voluntary context switches of every thread in the same windows: under Wine each wineserver request "
              "adds one, so one wake-up counts several", "report", lambda s, f: None)
    idle_rows("cpu_ms_per_min", "idle CPU", "ms per minute", "CPU time of every thread (schedstat) while idle, "
              "the same windows", "<= 1.1 x floor", lambda s, f: ratio(s, f) <= 1.1)
    mirage_floor = {key: pick(mirage_idle["floor"], key)
                    for key in ("wakeups_per_min", "switches_per_min", "cpu_ms_per_min")}
    for state, how in (("driver missing", f"all modules, no virtual camera driver, from {MIRAGE_BACKOFF_S + 2} s "
                        "after start-up (the retry has backed off to once a minute)"),
                       ("camera application running", "all modules, the camera application's simulator running "
                        "before the service starts, from 5 s after start-up")):
        runs = mirage_idle[state]
        wakeups, cpu = pick(runs, "wakeups_per_min"), pick(runs, "cpu_ms_per_min")
        switches = pick(runs, "switches_per_min")
        goal_wakeups = mirage_floor["wakeups_per_min"]["median"] + MIRAGE_WAKEUPS_ABOVE_FLOOR
        figures.append({"key": f"Mirage idle wake-ups/{state}", "figure": f"Mirage idle wake-ups: {state}",
                        "unit": "per minute", "how": f"{how}; windows of {fmt(args.mirage_idle_seconds)} s",
                        "service": wakeups, "floor": mirage_floor["wakeups_per_min"],
                        "ratio": ratio(wakeups["median"], mirage_floor["wakeups_per_min"]["median"]),
                        "goal": f"<= floor + {MIRAGE_WAKEUPS_ABOVE_FLOOR}",
                        "met": wakeups["median"] <= goal_wakeups})
        figures.append({"key": f"Mirage idle context switches/{state}",
                        "figure": f"Mirage idle context switches: {state}", "unit": "per minute",
                        "how": "the same windows", "service": switches, "floor": mirage_floor["switches_per_min"],
                        "ratio": ratio(switches["median"], mirage_floor["switches_per_min"]["median"]),
                        "goal": "report", "met": None})
        figures.append({"key": f"Mirage idle CPU/{state}", "figure": f"Mirage idle CPU: {state}",
                        "unit": "ms per minute", "how": "the same windows", "service": cpu,
                        "floor": mirage_floor["cpu_ms_per_min"],
                        "ratio": ratio(cpu["median"], mirage_floor["cpu_ms_per_min"]["median"]),
                        "goal": "report", "met": None})
    grown = [r["log_bytes_per_hour"] for r in mirage_idle["driver missing"] if r["log_bytes_per_hour"] is not None]
    if not grown:
        raise MeasureError("the service wrote no Mirage log file")
    growth = summary(grown)
    figures.append({"key": "Mirage log growth/driver missing", "figure": "Mirage log growth: driver missing",
                    "unit": "bytes per hour", "how": "growth of the service's Mirage log file over the 'driver "
                    "missing' windows, scaled to an hour (floor: no growth)", "service": growth,
                    "floor": summary([0]), "ratio": ratio(growth["median"], 0),
                    "goal": f"<= {MIRAGE_LOG_BYTES_PER_HOUR}", "met": growth["max"] <= MIRAGE_LOG_BYTES_PER_HOUR})
    for key, unit, how in (("rss_kib", "KiB", "resident memory of the Wine process (VmRSS)"),
                           ("handles", "handles", "from outside, the system handle table"),
                           ("gdi_objects", "GDI objects", "from outside, the process's GDI handle table"),
                           ("windows", "windows", "top-level, child and message-only windows of the process")):
        service, floor = pick(idle["all modules"], key), pick(idle["floor"], key)
        figures.append({"key": f"after start-up/{key}", "figure": f"after start-up: {unit}", "unit": unit,
                        "how": how,
                        "service": service, "floor": floor, "ratio": ratio(service["median"], floor["median"]),
                        "goal": "report", "met": None})

    def sampled(name, how, samples, service_key, floor_key, goal, met):
        service, floor = summary(samples[service_key]), summary(samples[floor_key])
        figures.append({"key": name, "figure": name, "unit": "ms", "how": how, "service": service, "floor": floor,
                        "ratio": ratio(service["median"], floor["median"]), "goal": goal, "met": met(service)})

    # The Mirage module stopped by the host while its two driver threads wait, against
    # the same stop of a module that started no thread.
    stops = in_process("bench_mirage_stop.exe", args.mirage_runs)
    sampled("mirage stop", "Abort until the module is deleted, both driver threads waiting (floor: no thread started)",
            stops, "stop_watching_ms", "stop_not_watching_ms", "< 100 ms", lambda s: s["max"] < 100)

    # The face-away module on the benchmark's own thread with the simulated component.
    face = in_process("bench_faceaway.exe", args.faceaway_runs)
    sampled("reaction", "component event that crosses the detect time until the countdown window is visible "
            "(floor: showing a plain hidden popup of the same styles)",
            face, "reaction_ms", "reaction_floor_ms", "median < 50 ms (within the tick)",
            lambda s: s["median"] < 50)
    sampled("countdown paint", "one countdown tick with its full repaint (floor: one BitBlt of the window's size)",
            face, "paint_ms", "paint_floor_ms", "< 16 ms (one frame)", lambda s: s["median"] < 16)

    # The tray's query of the camera application's states, against one plain exchange.
    pipe = pipe_samples(args.bin, args.pipe_rounds)
    raw = summary(pipe["raw_exchange_ms"])
    sampled("pipe", "QueryCurrentStates with both lists (three exchanges) against the camera simulator "
            "(floor: one raw request and reply on the same pipe)",
            pipe, "query_states_ms", "raw_exchange_ms", "<= 3.5 x floor", lambda s: s["median"] <= 3.5 * raw["median"])

    # Nothing the service holds may grow with tray reconnections or countdowns.
    def held_rows(name, how, held):
        for key, unit in (("handles", "handles"), ("threads", "threads"), ("gdi_objects", "GDI objects"),
                          ("windows", "windows")):
            after, before = held["after"][key], held["before"][key]
            figures.append({"key": f"{name}/{key}", "figure": f"{name}: {unit}", "unit": unit, "how": how,
                            "service": summary([after]), "floor": summary([before]), "ratio": ratio(after, before),
                            "goal": "flat (± 2)", "met": 0 <= before and after - before <= 2})

    held_rows(f"after {args.reconnects} tray reconnects",
              "disconnect-and-hide then connect-and-show sent to the tray window "
              "(floor: the same service before them)", reconnect_objects(args.bin, args.reconnects))
    countdowns = probe(args.bin, "countdowns", os.path.join(args.bin, SERVICE), SERVICE_CLASS, str(args.countdowns),
                       timeout=120 + 10 * args.countdowns)
    held_rows(f"after {countdowns['countdowns']} countdowns",
              "the real service, the face-login simulator letting the face go (the countdown window shows) and "
              "come back (it hides); measured while hidden (floor: the same service after 3 warm-up countdowns)",
              countdowns)

    report = {"command": args.command.strip(), "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
              "runs": args.runs, "idle_seconds": args.idle_seconds, "cpus": os.cpu_count(),
              "figures": figures,
              "idle_threads": {**{variant: thread_table(runs) for variant, runs in idle.items()},
                               **{f"Mirage, {state}": thread_table(runs) for state, runs in mirage_idle.items()
                                  if state != "floor"}},
              "wineserver_cpu_ms_per_min": {variant: summary([r["server_cpu_ms_per_min"] for r in runs])
                                            for variant, runs in idle.items()
                                            if all(r["server_cpu_ms_per_min"] is not None for r in runs)},
              "frame_steps": {part: step_table(step_runs, part) for part in ("start", "stop")},
              "imports": imports}
    report["analysis"] = analysis(report)
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(report, f, indent=2)
        f.write("\n")
    write_markdown(report, os.path.join(args.out, "results.md"))
    print(open(os.path.join(args.out, "results.md")).read())


def thread_table(runs):
    """Per thread label, over the idle runs: wake-ups and CPU per minute (0 in a
    run where no thread had that label)."""
    labels = []
    for run in runs:
        for thread in run["threads"]:
            if thread["thread"] not in labels:
                labels.append(thread["thread"])

    def per_run(label, key):
        return [sum(t[key] for t in run["threads"] if t["thread"] == label) for run in runs]

    return [{"thread": label, "wakeups_per_min": summary(per_run(label, "wakeups_per_min")),
             "switches_per_min": summary(per_run(label, "switches_per_min")),
             "cpu_ms_per_min": summary(per_run(label, "cpu_ms_per_min"))} for label in labels]


def step_table(step_runs, part):
    names = [name for name, _ in step_runs[0][part]]
    return [{"step": name, "ms": summary([dict(run[part])[name] for run in step_runs])} for name in names]


def fmt(value):
    if not isinstance(value, float):
        return str(value)
    return f"{value:.3f}" if abs(value) < 1 else f"{value:.1f}"


def cell(stat):
    return f"{fmt(stat['median'])} ({fmt(stat['min'])} - {fmt(stat['max'])})"


def ms(value):
    return f"{value:.1f} ms"


def start_stop_analysis(report, name, figs, goal_ratio):
    """Where the service's start-up or shut-down goes, from the rows that switch
    modules off, the floor that imports the service's DLLs and the frame's steps."""
    def median(variant):
        return figs[f"{name}/{variant}"]["service"]["median"]

    all_ = figs[f"{name}/all modules"]
    floor, total = all_["floor"]["median"], all_["service"]["median"]
    frame, imports = median("frame alone"), median("floor with imports")
    goal = goal_ratio * floor
    alone = {module: median(f"{module} alone") - frame for module in ALL_MODULES}
    modules_cost = total - frame
    starting = name == "start-up"
    part = "start" if starting else "stop"
    # The first window of a process is Wine's set-up, which the floor pays too.
    steps = [step for step in report["frame_steps"][part] if not step["step"].startswith("first window")]
    first_window = sum(step["ms"]["median"] for step in report["frame_steps"][part]
                       if step["step"].startswith("first window"))
    own = sum(step["ms"]["median"] for step in steps)
    largest_steps = sorted(steps, key=lambda step: -step["ms"]["median"])[:3]
    biggest = max(alone, key=alone.get)
    dlls = report["imports"].get(SERVICE) or []

    lines = [f"### {name}: {ms(total)}, {total / floor:.2f} x the floor of {ms(floor)} (goal <= {goal_ratio} x = "
             f"{ms(goal)})", "",
             f"Starting and ending Wine processes is noisy here: over {all_['floor']['runs']} runs the floor alone took "
             f"{ms(all_['floor']['min'])} to {ms(all_['floor']['max'])}. Read the differences between the medians "
             "below with that in mind.", ""]
    cause = (f"- Cause. The frame alone, every module switched off, takes {ms(frame)} ({frame / floor:.2f} x floor, "
             f"{frame - floor:+.1f} ms; row '{name}: frame alone'), against {total - floor:+.1f} ms for the service "
             f"with all three. The floor importing the service's {len(dlls)} DLLs (the floor itself imports "
             f"{len(report['imports'].get(FLOOR) or [])}) takes {ms(imports)} (row '{name}: floor with the "
             f"service's DLL imports'): the imports alone cost {imports - floor:+.1f} ms"
             + (" of loading at start. " if starting else " of unloading at exit. ")
             + f"The host's own {part} steps, timed in-process, take {ms(own)} together; the largest are "
             + ", ".join(f"{step['step']} {ms(step['ms']['median'])}" for step in largest_steps) + ". ")
    if starting and first_window:
        cause += (f"Before the frame window, Wine's set-up of the first window of a process takes {ms(first_window)}; "
                  "the floor pays that as well. ")
    residual = frame - imports - own
    cause += (f"That leaves {residual:+.1f} ms of the frame alone that no row accounts for: the rest of "
              + ("starting" if starting else "ending") + " a larger program, and noise (compare the spreads). ")
    cause += ("Each module alone adds to the frame alone: "
              + ", ".join(f"{module} {alone[module]:+.1f} ms" for module in ALL_MODULES)
              + f"; all three together add {modules_cost:+.1f} ms")
    if starting:
        together = sum(alone.values())
        if modules_cost > together:
            cause += (f", {modules_cost - together:.1f} ms more than the three alone add up to: they start at once on "
                      f"threads of their own, which here share {report['cpus']} processors and one wineserver.")
        else:
            cause += (f", against {together:+.1f} ms for the three alone added up: they start at once on threads of "
                      "their own, so their costs overlap.")
    else:
        cause += (f" (the frame stops them one by one, each thread joined before the next module is asked, as it "
                  f"must; the three alone add up to {sum(alone.values()):+.1f} ms).")
        mirage_stop = report_figure(report, "mirage stop")
        if mirage_stop and alone["Mirage"] > mirage_stop["service"]["median"]:
            cause += (f" The Mirage module's own stop, timed in-process with both driver threads waiting, takes "
                      f"{ms(mirage_stop['service']['median'])} (row 'mirage stop'); the rest of the "
                      f"{alone['Mirage']:+.1f} ms the service pays for Mirage lies outside the module's stop, in the "
                      "end of its thread and of the process.")
    lines.append(cause)

    parts = {"imports": imports - floor, "steps": own, "modules": modules_cost, "residual": residual}
    reach = (f"- What would reach it. The goal leaves {ms(goal - floor)} above the floor; of the service's "
             f"{ms(total - floor)}, the DLL imports account for {ms(max(0.0, parts['imports']))}, the host's own "
             f"steps for {ms(own)}, the modules for {ms(max(0.0, modules_cost))}. ")
    if frame > goal:
        reach += (f"Even with every module switched off the frame misses the goal by {ms(frame - goal)}, so no change "
                  "to the modules alone can reach it. ")
    else:
        reach += (f"The frame alone leaves {ms(goal - frame)} for the modules, which take {ms(modules_cost)}: "
                  f"they would have to shed {ms(total - goal)}; the largest share is {biggest}'s "
                  f"({alone[biggest]:+.1f} ms alone). ")
    largest = max(parts, key=parts.get)
    if starting and parts["imports"] > 0:
        reach += ("Under Wine the imports cost more than mapping files: before the entry point, the loader runs the "
                  "imported DLLs' start-up, which loads the display driver (winex11.drv) and theming (uxtheme) and, "
                  "for secur32, starts the security packages (Kerberos, and NTLM, which looks for ntlm_auth), loading and "
                  "unloading ws2_32, dnsapi, netapi32 and more (seen with WINEDEBUG=+loaddll). ")
    if largest == "residual":
        reach += ("The largest part is the one no row accounts for; while the spreads are wider than the "
                  "differences between the rows, re-run on a quiet machine before drawing more from them.")
    elif largest == "imports" and starting:
        reach += ("The largest part is loading the DLLs, and they are those the required steps call into: ole32 and "
                  "oleaut32 (OLE and COM), shell32 (IsUserAnAdmin), comctl32 (common controls), gdiplus (GDI+ "
                  "before the frame), and the modules' session notification (wtsapi32) and user name (secur32). "
                  "Reaching the goal under Wine would mean loading fewer of them at start, that is dropping required "
                  "steps, which is not ours to change. Loading them later (delay-loading) would only move their cost "
                  "onto the module threads after the windows exist: the figure would drop without the service being "
                  "ready sooner, so it is not proposed.")
    elif largest == "imports":
        reach += ("The largest part is ending a process that holds those DLLs (and what the modules loaded through "
                  "them); they are those the required steps need, so it is not ours to leave out.")
    elif largest == "steps":
        reach += (f"The largest part is the host's own steps, above all {largest_steps[0]['step']} "
                  f"({ms(largest_steps[0]['ms']['median'])}); each is a required {part} step, so it is not ours to "
                  "drop.")
    elif starting:
        reach += (f"The largest part is the modules', above all {biggest}'s: before its window exists, each module is "
                  "constructed on the main thread, its executor thread starts (with the required Sleep(1)) and, for "
                  "Mirage and face-away, joins a COM apartment; all of these are required steps.")
    else:
        reach += "The largest part is the modules': the stop order and the joins are required, so their stops add up"
        smallest = min(alone, key=alone.get)
        if alone[smallest] > goal - floor:
            reach += (f", and each module alone already costs more than the {ms(goal - floor)} the goal leaves "
                      f"(the cheapest, {smallest}, {alone[smallest]:+.1f} ms)")
        reach += (". Each stop is what the module's Part prescribes (its window closed on its own thread, its COM "
                  "apartment left, its thread joined); these rows do not split it further, except Mirage's (row "
                  "'mirage stop').")
    lines += [reach, ""]
    return lines


def idle_analysis(report, name, key, unit, figs):
    row = figs[f"{name}/all modules"]
    off = figs[f"{name}/Mirage off"]
    threads = {t["thread"]: t[key]["median"] for t in report["idle_threads"]["all modules"]}
    total, floor = row["service"]["median"], row["floor"]["median"]
    mirage = threads.get("Mirage module thread", 0.0)
    others = ", ".join(f"{thread} {fmt(value)}" for thread, value in threads.items()
                       if thread != "Mirage module thread")
    window = report["idle_seconds"]
    lines = [f"### {name}: {fmt(total)} {unit} against a floor of {fmt(floor)} (goal {row['goal']})", ""]
    cause = (f"- Cause. {fmt(mirage)} of the {fmt(total)} {unit} ({mirage / total if total else 0:.0%}) are the "
             "Mirage module's thread (table 'Idle wake-ups by thread'): with no virtual camera driver it retries "
             "opening it, 500 ms after start-up and then after periods that double to one minute, so the window "
             f"from 2 s to {fmt(2 + window)} s after start-up still holds the retries at 3.5, 7.5 and 15.5 s; "
             "each opens the camera application's mutex and enumerates the video input devices through DirectShow. "
             f"The other threads: {others}. With the Mirage module switched off the service makes "
             f"{fmt(off['service']['median'])} {unit} (row '{name}: Mirage off').")
    lines.append(cause)
    lines += ["- What would reach it. Nothing needs to: this window lies in the first minute, while the retry "
              "backs off. The settled idle states are the rows 'Mirage idle wake-ups' and 'Mirage idle CPU' (driver "
              "missing, camera application running), with the goal of the Mirage log's growth beside them.", ""]
    return lines


def watch_analysis(report, fig):
    """The idle variant with the policy keys present: which threads woke."""
    key = "wakeups_per_min" if fig["key"].startswith("idle wake-ups") else "cpu_ms_per_min"
    threads = {t["thread"]: t[key]["median"] for t in report["idle_threads"]["policy keys present"]}
    watch = threads.get("settings watch thread", 0.0)
    woke = ", ".join(f"{thread} {fmt(value)}" for thread, value in threads.items()
                     if value and thread != "settings watch thread") or "no other thread"
    return [f"### {fig['figure']}: {fmt(fig['service']['median'])} {fig['unit']} against a floor of "
            f"{fmt(fig['floor']['median'])} (goal {fig['goal']})", "",
            f"- Cause. By thread (table 'Idle wake-ups by thread', variant 'policy keys present'): {woke}; the "
            f"settings watch thread {fmt(watch)}. The watch only waits on its registry notifications, so a figure "
            "of its own means something wrote under a watched key during the window.",
            "- What would reach it: finding the thread that woke; re-run on a quiet machine first.", ""]


def report_figure(report, key):
    return next((f for f in report["figures"] if f["key"] == key), None)


def analysis(report):
    """For every goal missed: its cause, from the attribution rows, and what would reach it."""
    figs = {f["key"]: f for f in report["figures"]}
    lines = []
    for fig in report["figures"]:
        if fig["met"] is not False:
            continue
        key = fig["key"]
        if key == "start-up/all modules":
            lines += start_stop_analysis(report, "start-up", figs, 1.5)
        elif key == "shut-down/all modules":
            lines += start_stop_analysis(report, "shut-down", figs, 1.2)
        elif key == "idle wake-ups/all modules":
            lines += idle_analysis(report, "idle wake-ups", "wakeups_per_min", "wake-ups per minute", figs)
        elif key == "idle CPU/all modules":
            lines += idle_analysis(report, "idle CPU", "cpu_ms_per_min", "ms per minute", figs)
        elif key.endswith("/policy keys present"):
            lines += watch_analysis(report, fig)
        elif fig["goal"].startswith("flat"):
            grown = fig["service"]["median"] - fig["floor"]["median"]
            lines += [f"### {fig['figure']}: {fmt(fig['floor']['median'])} before, {fmt(fig['service']['median'])} "
                      "after", "", f"- Cause. {grown:+} {fig['unit']} over the run: something made in every cycle is "
                      "not released. No attribution row narrows it down; the robustness suite's soak tests count the "
                      "same objects inside the cycle.", "- What would reach it: finding and releasing that object; "
                      "re-run first to rule out a count taken while one cycle was still under way.", ""]
        else:
            lines += [f"### {fig['figure']}: {fmt(fig['service']['median'])} {fig['unit']} against a floor of "
                      f"{fmt(fig['floor']['median'])} (goal {fig['goal']})", "",
                      "- Cause. Not attributed: no row splits this figure. A busy machine moves it (compare the "
                      "spread), so re-run on a quiet machine before looking further.", ""]
    return lines or ["Every goal is met."]


def write_markdown(report, path):
    lines = ["# Benchmark results", "",
             f"Produced by `{report['command']}` on {report['date']} ({report['cpus']} CPUs, "
             f"{report['runs']} start/stop cycles of each variant, idle windows of {fmt(report['idle_seconds'])} s "
             "x 3). Service and floor (a minimal Win32 program with one hidden window) run interleaved in the same "
             "Wine session; each cell is the median with the spread (min - max). Rows whose goal is 'report' "
             "attribute the goal rows above them: the same service with modules switched off "
             "(\"EnableMirage\", \"EnableTray\", \"EnableFaceAway\" = 0 under HKLM), or the floor importing the "
             "service's DLLs.", "",
             "| figure | how | service | floor | ratio | goal | met |", "|---|---|---|---|---|---|---|"]
    for fig in report["figures"]:
        met = "report" if fig["met"] is None else ("yes" if fig["met"] else "**no**")
        lines.append(f"| {fig['figure']} ({fig['unit']}) | {fig['how']} | {cell(fig['service'])} "
                     f"| {cell(fig['floor'])} | {fig['ratio']:.2f} | {fig['goal']} | {met} |")

    variants = list(report["idle_threads"])
    labels = []
    for variant in variants:
        labels += [t["thread"] for t in report["idle_threads"][variant] if t["thread"] not in labels]

    def thread_rows(key, unit):
        rows = ["| thread | " + " | ".join(f"{v}: {unit} | {v}: CPU ms" for v in variants) + " |",
                "|---|" + "---|---|" * len(variants)]
        for label in labels:
            row = [label]
            for variant in variants:
                found = next((t for t in report["idle_threads"][variant] if t["thread"] == label), None)
                row += [cell(found[key]), cell(found["cpu_ms_per_min"])] if found else ["-", "-"]
            rows.append("| " + " | ".join(row) + " |")
        server = report.get("wineserver_cpu_ms_per_min", {})
        if server:
            rows.append("| wineserver (whole session) | " + " | ".join(
                f"- | {cell(server[v])}" if v in server else "- | -" for v in variants) + " |")
        return rows

    lines += ["", "## Idle wake-ups by thread", "",
              "Per minute while idle, median of the idle windows (spread in brackets). The main thread is the "
              "process's own; the program's unnamed threads in the order they started are the frame's settings "
              "watch, then one per module in the order Mirage, tray, face-away; Wine names the threads it starts "
              "itself. The wineserver's CPU is the whole session's, not counted in the idle figures.", ""]
    lines += thread_rows("wakeups_per_min", "wake-ups")
    lines += ["", "The same windows counted in voluntary context switches, which under Wine include every "
              "wineserver request a wake-up makes:", ""]
    lines += thread_rows("switches_per_min", "switches")

    lines += ["", "## The frame alone, step by step", "",
              "The host's start-up and shut-down steps in the service's order, timed in-process in a fresh process "
              "(median and spread over the runs), the frame started without modules. Loading the DLLs the service "
              "imports comes before them (see the row 'start-up: floor with the service's DLL imports'): "
              + ", ".join(report["imports"].get(SERVICE) or ["(objdump not found)"]) + ".", "",
              "| part | step | ms |", "|---|---|---|"]
    for part in ("start", "stop"):
        for step in report["frame_steps"][part]:
            lines.append(f"| {part} | {step['step']} | {cell(step['ms'])} |")

    lines += ["", "## Analysis", "",
              "Written by bench/bench.py from this run's figures, for every goal that is missed.", ""]
    lines += report["analysis"]
    with open(path, "w") as f:
        f.write("\n".join(lines).rstrip("\n") + "\n")


if __name__ == "__main__":
    try:
        main()
    except (MeasureError, subprocess.SubprocessError, OSError) as error:
        raise SystemExit(f"bench: could not measure: {error}")
