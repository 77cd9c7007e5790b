#!/usr/bin/env python3
"""Measures the service against a minimal Win32 program in the same Wine
session. Timings are reported as ratios to that floor (the machines are shared
and noisy); wake-ups, handles and objects as absolute counts."""

import argparse
import contextlib
import datetime
import json
import os
import statistics
import subprocess
import time

SERVICE = "LumoraService.exe"
SERVICE_CLASS = "LMR10_LumoraService"
FLOOR = "bench_floor.exe"
FLOOR_CLASS = "LumoraBenchFloor"
# Windows that must exist before start-up counts as done; grows as modules land.
MODULE_CLASSES = ["LMR Mirage", "LMR10_QUICKLAUNCHTRAY", "LMR10_FaceAway"]
CAMERA = "Lumora10.exe"
CAMERA_CLASS = "LMR10_LumoraDummyWndClass"


class MeasureError(RuntimeError):
    pass


def wine(bin_dir, exe, *args, timeout=120):
    result = subprocess.run(["wine", os.path.join(bin_dir, exe), *args],
                            capture_output=True, text=True, timeout=timeout)
    return result.returncode, result.stdout


def probe(bin_dir, *args):
    rc, out = wine(bin_dir, "bench_probe.exe", *args)
    if rc != 0:
        raise MeasureError(f"bench_probe {' '.join(args)} failed with {rc}")
    return json.loads(out.strip().splitlines()[-1])


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "runs": len(values)}


def in_our_prefix(entry):
    """Whether the process runs in this session's Wine prefix: other sessions on a
    shared machine run programs of the same name."""
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        return True
    with open(f"/proc/{entry}/environ", "rb") as f:
        return f"WINEPREFIX={prefix}".encode() in f.read().split(b"\0")


def find_unix_pid(exe, not_before):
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


def thread_switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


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


def idle_run(bin_dir, exe, window_class, seconds):
    launched = time.time()
    with running(bin_dir, exe, window_class):
        deadline = time.time() + 30
        while wine(bin_dir, "bench_probe.exe", "objects", window_class)[0] != 0:
            if time.time() > deadline:
                raise MeasureError(f"{exe} showed no window of class {window_class}")
            time.sleep(0.2)
        time.sleep(2)  # start-up work that follows the windows
        pid = find_unix_pid(exe, launched)
        switches, cpu = thread_switches(pid), cpu_seconds(pid)
        time.sleep(seconds)
        switches, cpu = thread_switches(pid) - switches, cpu_seconds(pid) - cpu
        objects = probe(bin_dir, "objects", window_class)
        per_minute = 60.0 / seconds
        return {"wakeups_per_min": switches * per_minute, "cpu_ms_per_min": cpu * 1000 * per_minute,
                "rss_kib": rss_kib(pid), **objects}


@contextlib.contextmanager
def camera_running(bin_dir):
    """The camera application's simulator serving its pipe; its log goes afterwards."""
    try:
        with running(bin_dir, CAMERA, CAMERA_CLASS) as process:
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
        return probe(bin_dir, "reconnects", str(rounds))


def ratio(value, floor):
    if floor == 0:
        return 1.0 if value == 0 else float("inf")
    return value / floor


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--command", default="bench/run")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle-seconds", type=float, default=20)
    parser.add_argument("--mirage-runs", type=int, default=20)
    parser.add_argument("--faceaway-runs", type=int, default=20)
    parser.add_argument("--pipe-rounds", type=int, default=200)
    parser.add_argument("--reconnects", type=int, default=1000)
    args = parser.parse_args()

    cycles = {"service": [], "floor": []}
    for _ in range(args.runs):  # interleaved, so drift in machine load hits both alike
        cycles["floor"].append(probe(args.bin, "cycle", os.path.join(args.bin, FLOOR), FLOOR_CLASS))
        cycles["service"].append(probe(args.bin, "cycle", os.path.join(args.bin, SERVICE), SERVICE_CLASS,
                                       *MODULE_CLASSES))
    idle = {"service": [], "floor": []}
    for _ in range(3):
        idle["floor"].append(idle_run(args.bin, FLOOR, FLOOR_CLASS, args.idle_seconds))
        idle["service"].append(idle_run(args.bin, SERVICE, SERVICE_CLASS, args.idle_seconds))

    def pick(runs, key):
        return summary([r[key] for r in runs])

    figures = []

    def timed(name, key, source, goal_ratio, how):
        service, floor = pick(source["service"], key), pick(source["floor"], key)
        r = ratio(service["median"], floor["median"])
        figures.append({"figure": name, "how": how, "unit": "ms", "service": service, "floor": floor,
                        "ratio": r, "goal": f"<= {goal_ratio} x floor", "met": r <= goal_ratio})

    timed("start-up", "startup_ms", cycles, 1.5,
          "process start until the frame and every enabled module window exist")
    timed("shut-down", "shutdown_ms", cycles, 1.2, "WM_CLOSE to the frame until the process has ended")

    wake_s, wake_f = pick(idle["service"], "wakeups_per_min"), pick(idle["floor"], "wakeups_per_min")
    figures.append({"figure": "idle wake-ups", "unit": "per minute", "how":
                    "voluntary context switches of every thread of the Wine process, nothing happening",
                    "service": wake_s, "floor": wake_f, "ratio": ratio(wake_s["median"], wake_f["median"]),
                    "goal": "floor + 0", "met": wake_s["median"] <= wake_f["median"]})
    cpu_s, cpu_f = pick(idle["service"], "cpu_ms_per_min"), pick(idle["floor"], "cpu_ms_per_min")
    cpu_ratio = ratio(cpu_s["median"], cpu_f["median"])
    figures.append({"figure": "idle CPU", "unit": "ms per minute", "how": "user + system time while idle",
                    "service": cpu_s, "floor": cpu_f, "ratio": cpu_ratio, "goal": "<= 1.1 x floor",
                    "met": cpu_ratio <= 1.1})
    for key, unit in (("rss_kib", "KiB"), ("handles", "handles"), ("gdi_objects", "GDI objects"),
                      ("windows", "windows")):
        service, floor = pick(idle["service"], key), pick(idle["floor"], key)
        figures.append({"figure": f"after start-up: {unit}", "unit": unit, "how": "from inside the session",
                        "service": service, "floor": floor, "ratio": ratio(service["median"], floor["median"]),
                        "goal": "report", "met": None})

    def sampled(name, how, samples, service_key, floor_key, goal, met):
        service, floor = summary(samples[service_key]), summary(samples[floor_key])
        figures.append({"figure": name, "unit": "ms", "how": how, "service": service, "floor": floor,
                        "ratio": ratio(service["median"], floor["median"]), "goal": goal, "met": met(service)})

    def in_process(exe, runs):
        rc, out = wine(args.bin, exe, str(runs))
        if rc != 0:
            raise MeasureError(f"{exe} failed with {rc}")
        return json.loads(out.strip().splitlines()[-1])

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

    # Nothing the tray holds may grow with reconnections.
    held = reconnect_objects(args.bin, args.reconnects)
    for key, unit in (("handles", "handles"), ("threads", "threads"), ("gdi_objects", "GDI objects"),
                      ("windows", "windows")):
        after, before = held["after"][key], held["before"][key]
        figures.append({"figure": f"after {args.reconnects} tray reconnects: {unit}", "unit": unit,
                        "how": "disconnect-and-hide then connect-and-show sent to the tray window "
                               "(floor: the same service before them)",
                        "service": summary([after]), "floor": summary([before]), "ratio": ratio(after, before),
                        "goal": "flat", "met": after <= before})

    pending = ["handles and GDI objects flat after 100 countdowns"]
    report = {"command": args.command, "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
              "runs": args.runs, "idle_seconds": args.idle_seconds, "cpus": os.cpu_count(),
              "figures": figures, "not_yet_measured": pending}
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(report, f, indent=2)
        f.write("\n")
    write_markdown(report, os.path.join(args.out, "results.md"))
    print(open(os.path.join(args.out, "results.md")).read())


def fmt(value):
    if not isinstance(value, float):
        return str(value)
    return f"{value:.3f}" if abs(value) < 1 else f"{value:.1f}"


def write_markdown(report, path):
    lines = ["# Benchmark results", "",
             f"Produced by `{report['command']}` on {report['date']} ({report['cpus']} CPUs, "
             f"{report['runs']} start/stop cycles, idle windows of {fmt(report['idle_seconds'])} s x 3). "
             "Service and floor (a minimal Win32 program with one hidden window) run interleaved in the same "
             "Wine session; each cell is the median with the spread (min - max).", "",
             "| figure | how | service | floor | ratio | goal | met |", "|---|---|---|---|---|---|---|"]
    for fig in report["figures"]:
        s, f = fig["service"], fig["floor"]
        met = "report" if fig["met"] is None else ("yes" if fig["met"] else "**no**")
        lines.append(f"| {fig['figure']} ({fig['unit']}) | {fig['how']} | {fmt(s['median'])} "
                     f"({fmt(s['min'])} - {fmt(s['max'])}) | {fmt(f['median'])} ({fmt(f['min'])} - {fmt(f['max'])}) "
                     f"| {fig['ratio']:.2f} | {fig['goal']} | {met} |")
    lines += ["", "Not yet measured (the modules they need have not landed):", ""]
    lines += [f"- {item}" for item in report["not_yet_measured"]]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    try:
        main()
    except (MeasureError, subprocess.SubprocessError, OSError) as error:
        raise SystemExit(f"bench: could not measure: {error}")
