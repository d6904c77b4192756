#!/usr/bin/env python3
"""Runs the measurements of bench/run and prints its tables.

    bench/measure.py BUILD SCENES RUNS [--floor LEAN_FLOOR] [--baseline QUORVIX]
                     [--peer-runs N] [--sizes N,N,...]

BUILD holds the Release quorvix and bench/quorvix_phases; SCENES holds gridN.x and gridN.json
for N = 100000, 1000000 and 5000000 (or those --sizes names). LEAN_FLOOR is the lean floor
program (built by bench/run from ../shared/perf/lean): the least work any program can do to read
a text ".x" scene and write an output of a given size; without it the floor columns stay empty.
QUORVIX is an earlier build of the tool, measured beside this one on one thread.

Each measurement is RUNS runs, the programs of one scene and thread count taking turns run by
run (tool, floor, tool, floor, ...), so that a slow spell of the machine falls on all of them;
each figure is the median with the shortest and longest run beside it. The wall time is taken
around the run; processor time (user and system), peak memory and minor page faults are what
wait4 reports of it, as GNU time reports them. Before each run its output from the run before
is removed and the disk synced, so that no run pays for another's writes. The floor is given
the tool's output size, so both write the same number of bytes.

Peak memory is the maximum resident set size (GNU time's %M): it counts the pages of the mapped
input the process has touched and still holds, beside its own memory, so a program that maps
its input whole and keeps it (the floor's MAP_POPULATE) counts all of it.

The peer (`assimp export`, a reader and writer of the same format) is slow: it runs --peer-runs
times per scene (default 3; 0 leaves it out).
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

SIZES = (100000, 1000000, 5000000)
ALL = os.cpu_count() or 1
THREADS = tuple(sorted({1, 2, 4, ALL}))

# The goals, every core at work: whole tool over the lean floor per scene, peak memory over the
# input's size, one thread against the earlier build, and growth between scenes.
FLOOR_LIMIT = {100000: 1.5, 1000000: 1.3, 5000000: 1.3}
MEMORY_PER_INPUT = 1.3  # on the 1M and 5M scenes
BASELINE_LIMIT = 1.0
EXPORT_SPEEDUP = 40.0  # on the 1M scene
GROWTH_LIMIT = 1.3


class Sample:
    """One run's figures."""

    def __init__(self, wall, user, system, peak, faults):
        self.wall = wall
        self.cpu = user + system
        self.system = system
        self.peak = peak
        self.faults = faults


def timed(command, stdin_path, output):
    """Runs a command and waits for it with wait4; returns its Sample."""
    if output and os.path.exists(output):
        os.remove(output)
    os.sync()
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("bench: %s failed (exit status %d)" % (" ".join(command), process.returncode))
    # ru_maxrss is in KiB on Linux.
    return Sample(wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss * 1024, usage.ru_minflt)


class Spread:
    def __init__(self, values):
        self.median = statistics.median(values)
        self.low = min(values)
        self.high = max(values)

    def show(self, scale=1.0, digits=2):
        return "%.*f (%.*f-%.*f)" % (digits, self.median / scale, digits, self.low / scale,
                                     digits, self.high / scale)


class Figures:
    """The spreads of a program's runs."""

    def __init__(self, samples):
        self.wall = Spread([s.wall for s in samples])
        self.cpu = Spread([s.cpu for s in samples])
        self.system = Spread([s.system for s in samples])
        self.peak = Spread([s.peak for s in samples])
        self.faults = Spread([s.faults for s in samples])


def alternate(programs, runs):
    """Runs each of `programs` (name: (command, stdin, output)) `runs` times, taking turns."""
    samples = {name: [] for name in programs}
    for _ in range(runs):
        for name, (command, stdin_path, output) in programs.items():
            samples[name].append(timed(command, stdin_path, output))
    return {name: Figures(values) for name, values in samples.items()}


def phase_times(build, scene, atlas, runs):
    result = subprocess.run([os.path.join(build, "bench", "quorvix_phases"), scene, atlas,
                             str(runs), str(ALL)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("bench: quorvix_phases failed: " + result.stderr.strip())
    phases = []
    for line in result.stderr.splitlines():
        name, median, low, high, faults = line.split()
        phases.append((name, float(median), float(low), float(high), int(faults)))
    return phases


def measure_scene(args, n):
    scenes = args.scenes
    scene = os.path.join(scenes, "grid%d.x" % n)
    atlas = os.path.join(scenes, "grid%d.json" % n)
    answer = os.path.join(scenes, "answer%d.txt" % n)
    with open(answer, "w") as out:
        out.write(atlas + "\n")
    tool_output = os.path.join(scenes, "grid%d_merged.x" % n)
    floor_output = os.path.join(scenes, "floor%d.x" % n)
    peer_output = os.path.join(scenes, "peer%d.x" % n)

    def tool(binary, threads):
        return ([binary, "--threads", str(threads), "--no-pause", "--output", tool_output, scene],
                answer, tool_output)

    quorvix = os.path.join(args.build, "quorvix")
    # One run first, for the size the floor is to write.
    timed(tool(quorvix, ALL)[0], answer, tool_output)
    output_size = os.path.getsize(tool_output)
    load_before = os.getloadavg()[0]
    by_threads = {}
    for threads in THREADS:
        programs = {"quorvix": tool(quorvix, threads)}
        if args.floor:
            programs["floor"] = ([args.floor, scene, floor_output, str(output_size),
                                  str(threads), "sync"], os.devnull, floor_output)
        if args.baseline and threads == 1:
            programs["baseline"] = tool(args.baseline, threads)
        by_threads[threads] = alternate(programs, args.runs)
    peer = None
    if args.peer_runs > 0:
        peer = alternate({"assimp export": (["assimp", "export", scene, peer_output], os.devnull,
                                            peer_output)}, args.peer_runs)
    load_after = os.getloadavg()[0]
    for path in (tool_output, floor_output, peer_output):
        if os.path.exists(path):
            os.remove(path)
    return {
        "input": os.path.getsize(scene),
        "output": output_size,
        "threads": by_threads,
        "peer": peer,
        "load": (load_before, load_after),
        "phases": phase_times(args.build, scene, atlas, args.runs),
    }


def verdict(measured, low, high):
    """'met', or how far the measured value is outside [low, high] (either may be None)."""
    if low is not None and measured < low:
        return "NOT MET (off by %.0f%%)" % (100 * (low / measured - 1))
    if high is not None and measured > high:
        return "NOT MET (off by %.0f%%)" % (100 * (measured / high - 1))
    return "met"


def label(n):
    return "%dM" % (n // 1000000) if n % 1000000 == 0 else "%dk" % (n // 1000)


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as info:
        memory = int(info.readline().split()[1]) * 1024
    return "%d cores, %s, %.0f GB memory" % (os.cpu_count(), model, memory / 1e9)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("build")
    parser.add_argument("scenes")
    parser.add_argument("runs", type=int)
    parser.add_argument("--floor")
    parser.add_argument("--baseline")
    parser.add_argument("--peer-runs", type=int, default=3)
    parser.add_argument("--sizes", default=",".join(str(n) for n in SIZES))
    args = parser.parse_args()
    sizes = tuple(int(n) for n in args.sizes.split(","))
    results = {n: measure_scene(args, n) for n in sizes}

    mb = 1e6
    print("%d runs each, tool and floor taking turns: median (min-max) of the wall time, the"
          " processor time (user and system), the system time and the peak resident memory"
          " (mapped pages counted); MB = 10^6 bytes" % args.runs)
    print()
    row = "%-6s %-8s %-8s %-7s %-22s %-22s %-22s %-16s %-6s %s"

    def print_row(*columns):
        print((row % columns).rstrip())

    print_row("scene", "input MB", "program", "threads", "wall s", "processor s", "system s",
              "peak MB", "/input", "/floor")
    for n in sizes:
        result = results[n]
        first = True
        for threads, programs in result["threads"].items():
            for name, figures in programs.items():
                ratio = ""
                if name != "floor" and "floor" in programs:
                    ratio = "%.2f" % (figures.wall.median / programs["floor"].wall.median)
                print_row(label(n) if first else "", "%.1f" % (result["input"] / mb)
                          if first else "", name, str(threads), figures.wall.show(digits=3),
                          figures.cpu.show(digits=3), figures.system.show(digits=3),
                          figures.peak.show(mb, 0),
                          "%.2f" % (figures.peak.median / result["input"]), ratio)
                first = False
        if result["peer"]:
            figures = result["peer"]["assimp export"]
            print_row("", "", "assimp", "1", figures.wall.show(), figures.cpu.show(),
                      figures.system.show(), figures.peak.show(mb, 0),
                      "%.2f" % (figures.peak.median / result["input"]), "")
        print("       (output %.1f MB; load average %.1f before, %.1f after)"
              % (result["output"] / mb, result["load"][0], result["load"][1]))
        print()

    print("Minor page faults, median (quorvix / floor)")
    print()
    print("threads " + "".join("%-22s" % label(n) for n in sizes))
    for threads in THREADS:
        cells = []
        for n in sizes:
            programs = results[n]["threads"][threads]
            floor = programs.get("floor")
            cells.append("%d / %s" % (programs["quorvix"].faults.median,
                                      "%d" % floor.faults.median if floor else "-"))
        print("%-8s" % threads + "".join("%-22s" % cell for cell in cells))
    print()

    print("The tool's phases on %d threads (bench/quorvix_phases, in one process), seconds and"
          " minor page faults" % ALL)
    print()
    print("phase               " + "".join("%-30s" % label(n) for n in sizes))
    names = [phase[0] for phase in results[sizes[0]]["phases"]]
    for i, name in enumerate(names):
        cells = ["%.3f (%.3f-%.3f) %d" % results[n]["phases"][i][1:] for n in sizes]
        print("%-20s" % name + "".join("%-30s" % cell for cell in cells))
    print()

    targets = []
    for n in sizes:
        programs = results[n]["threads"][ALL]
        if "floor" in programs and n in FLOOR_LIMIT:
            ratio = programs["quorvix"].wall.median / programs["floor"].wall.median
            targets.append(("%s whole tool / floor, %d threads" % (label(n), ALL), "%.2f" % ratio,
                            "<= %.1f" % FLOOR_LIMIT[n], verdict(ratio, None, FLOOR_LIMIT[n])))
    # On the small scene the program's own pages (code, libraries) weigh as much as the input.
    for n in sizes:
        if n < 1000000:
            continue
        ratio = results[n]["threads"][ALL]["quorvix"].peak.median / results[n]["input"]
        targets.append(("%s peak memory / input, %d threads" % (label(n), ALL), "%.2f" % ratio,
                        "<= %.1f" % MEMORY_PER_INPUT, verdict(ratio, None, MEMORY_PER_INPUT)))
    for n in sizes:
        programs = results[n]["threads"][1]
        if "baseline" in programs:
            ratio = programs["quorvix"].wall.median / programs["baseline"].wall.median
            targets.append(("%s one thread / earlier build" % label(n), "%.2f" % ratio,
                            "<= %.1f" % BASELINE_LIMIT, verdict(ratio, None, BASELINE_LIMIT)))
    for n in sizes:
        if n == 1000000 and results[n]["peer"]:
            speedup = (results[n]["peer"]["assimp export"].wall.median /
                       results[n]["threads"][ALL]["quorvix"].wall.median)
            targets.append(("%s whole tool vs assimp export" % label(n), "%.1fx faster" % speedup,
                            ">= %.0fx" % EXPORT_SPEEDUP, verdict(speedup, EXPORT_SPEEDUP, None)))
    # Growth no worse than linear (below 1, the fixed costs of a run, such as starting and the
    # flush to disk, weigh more on the smaller scene).
    for small, big in zip(sizes, sizes[1:]):
        input_growth = results[big]["input"] / results[small]["input"]
        for what in ("wall", "peak"):
            growth = (getattr(results[big]["threads"][ALL]["quorvix"], what).median /
                      getattr(results[small]["threads"][ALL]["quorvix"], what).median /
                      input_growth)
            targets.append(("%s->%s %s growth / input growth" %
                            (label(small), label(big), "time" if what == "wall" else "memory"),
                            "%.2f" % growth, "<= %.1f" % GROWTH_LIMIT,
                            verdict(growth, None, GROWTH_LIMIT)))
    row = "%-42s %-14s %-10s %s"
    print(row % ("target (medians of this run)", "measured", "target", "result"))
    for target in targets:
        print(row % target)
    print()
    print("machine: " + machine())


if __name__ == "__main__":
    main()
