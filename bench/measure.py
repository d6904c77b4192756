#!/usr/bin/env python3
"""Runs the measurements of bench/run and prints its tables.

    bench/measure.py BUILD SCENES RUNS

BUILD holds the Release quorvix, bench/quorvix_phases and bench/quorvix_floor; SCENES holds
gridN.x and gridN.json for N = 100000, 1000000 and 5000000. Every program runs RUNS times, the
programs of a scene taking turns, so that a slow spell of the machine falls on all of them; each
figure is the median with the shortest and longest run beside it. Wall time, processor time and
peak resident memory come from GNU time. Before each run its output from the run before is
removed and the disk synced, so that no run pays for another's writes.

The programs: quorvix on 1, 2, 4 and every thread; the floor (bench/floor.cpp, the least work
any tool that reads every number and writes one back must do) on as many; `assimp export` (a
reader and writer of the same format) and `assimp info -r` (its import alone).
"""

import os
import statistics
import subprocess
import sys

SIZES = (100000, 1000000, 5000000)
ALL = os.cpu_count() or 1
THREADS = tuple(sorted({1, 2, 4, ALL}))

# The targets on the 1M scene, every thread at work.
FLOOR_LIMIT = 1.5  # whole tool's time over the floor's
EXPORT_SPEEDUP = 40.0  # whole tool against the peer's read-and-write
MEMORY_PER_INPUT = 2.0  # peak resident memory over the input file's size
GROWTH_LIMIT = 1.3  # between scenes, growth of time and memory over growth of the input


def timed(command, stdin_path, time_path, output):
    """Runs a command under GNU time; returns (wall seconds, processor seconds, peak bytes)."""
    if output and os.path.exists(output):
        os.remove(output)
    os.sync()
    with open(stdin_path, "rb") as stdin:
        result = subprocess.run(["/usr/bin/time", "-o", time_path, "-f", "%e %U %S %M"] + command,
                                stdin=stdin, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    if result.returncode != 0:
        sys.exit("bench: %s failed (exit status %d)" % (" ".join(command), result.returncode))
    with open(time_path) as report:
        wall, user, system, kilobytes = report.read().split()[-4:]
    return float(wall), float(user) + float(system), int(kilobytes) * 1024


class Spread:
    def __init__(self, values):
        self.median = statistics.median(values)
        self.low = min(values)
        self.high = max(values)

    def show(self, scale=1.0, digits=2):
        return "%.*f (%.*f-%.*f)" % (digits, self.median / scale, digits, self.low / scale,
                                     digits, self.high / scale)


def phase_times(build, scene, atlas, runs):
    result = subprocess.run([os.path.join(build, "bench", "quorvix_phases"), scene, atlas,
                             str(runs), str(ALL)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("bench: quorvix_phases failed: " + result.stderr.strip())
    phases = []
    for line in result.stderr.splitlines():
        name, median, low, high = line.split()
        phases.append((name, float(median), float(low), float(high)))
    return phases


def measure_scene(build, scenes, n, runs):
    scene = os.path.join(scenes, "grid%d.x" % n)
    atlas = os.path.join(scenes, "grid%d.json" % n)
    answer = os.path.join(scenes, "answer%d.txt" % n)
    with open(answer, "w") as out:
        out.write(atlas + "\n")
    time_path = os.path.join(scenes, "time.txt")
    tool_output = os.path.join(scenes, "grid%d_merged.x" % n)
    floor_output = os.path.join(scenes, "floor%d.x" % n)
    peer_output = os.path.join(scenes, "peer%d.x" % n)
    programs = {}
    for threads in THREADS:
        programs[("quorvix", threads)] = (
            [os.path.join(build, "quorvix"), "--threads", str(threads), "--no-pause", "--output",
             tool_output, scene], answer, tool_output)
        programs[("floor", threads)] = (
            [os.path.join(build, "bench", "quorvix_floor"), scene, floor_output, str(threads)],
            os.devnull, floor_output)
    programs[("assimp export", None)] = (["assimp", "export", scene, peer_output], os.devnull,
                                         peer_output)
    programs[("assimp info -r", None)] = (["assimp", "info", scene, "-r"], os.devnull, None)
    samples = {name: ([], [], []) for name in programs}
    for _ in range(runs):
        for name, (command, stdin_path, output) in programs.items():
            for values, value in zip(samples[name], timed(command, stdin_path, time_path, output)):
                values.append(value)
    for path in (tool_output, floor_output, peer_output, time_path):
        if os.path.exists(path):
            os.remove(path)
    return {
        "input": os.path.getsize(scene),
        "programs": {name: tuple(Spread(values) for values in sample)
                     for name, sample in samples.items()},
        "phases": phase_times(build, scene, atlas, runs),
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
    load = os.getloadavg()[0]
    return "%d cores, %s, %.0f GB memory (load average %.1f when the tables were printed)" % (
        os.cpu_count(), model, memory / 1e9, load)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    build, scenes, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    results = {n: measure_scene(build, scenes, n, runs) for n in SIZES}

    mb = 1e6
    print("%d runs each: median (min-max) of the wall time, the processor time (user and system)"
          " and the peak resident memory; MB = 10^6 bytes" % runs)
    print()
    row = "%-6s %-8s %-15s %-7s %-19s %-20s %-16s %-6s %-8s %s"

    def print_row(*columns):
        print((row % columns).rstrip())

    print_row("scene", "input MB", "program", "threads", "wall s", "processor s", "peak MB",
              "/input", "/floor", "export slower by")
    for n in SIZES:
        result = results[n]
        programs = result["programs"]
        export = programs[("assimp export", None)][0].median
        first = True
        for (name, threads), (seconds, processor, peak) in programs.items():
            floor = ""
            slower = ""
            if name == "quorvix":
                floor = "%.2f" % (seconds.median / programs[("floor", threads)][0].median)
                slower = "%.1fx" % (export / seconds.median)
            print_row(label(n) if first else "", "%.1f" % (result["input"] / mb) if first else "",
                      name, "" if threads is None else str(threads), seconds.show(),
                      processor.show(), peak.show(mb, 0), "%.2f" % (peak.median / result["input"]),
                      floor, slower)
            first = False
        print()
    print("Thread scaling: the median wall time in seconds (quorvix / floor)")
    print()
    print("threads " + "".join("%-18s" % label(n) for n in SIZES))
    for threads in THREADS:
        cells = []
        for n in SIZES:
            programs = results[n]["programs"]
            cells.append("%.3f / %.3f" % (programs[("quorvix", threads)][0].median,
                                          programs[("floor", threads)][0].median))
        print("%-8s" % threads + "".join("%-18s" % cell for cell in cells))
    print()
    print("The tool's phases on %d threads (bench/quorvix_phases, in one process), seconds" % ALL)
    print()
    print("phase               " + "".join("%-22s" % label(n) for n in SIZES))
    names = [name for name, _, _, _ in results[SIZES[0]]["phases"]]
    for i, name in enumerate(names):
        cells = ["%.3f (%.3f-%.3f)" % results[n]["phases"][i][1:] for n in SIZES]
        print("%-20s" % name + "".join("%-22s" % cell for cell in cells))
    print()

    def tool(n):
        return results[n]["programs"][("quorvix", ALL)]

    large = results[1000000]
    floor_ratio = tool(1000000)[0].median / large["programs"][("floor", ALL)][0].median
    export_speedup = large["programs"][("assimp export", None)][0].median / tool(1000000)[0].median
    memory_ratio = tool(1000000)[2].median / large["input"]
    targets = [
        ("whole tool / floor", "%.2f" % floor_ratio, "<= %.1f" % FLOOR_LIMIT, floor_ratio, None,
         FLOOR_LIMIT),
        ("whole tool vs assimp export", "%.1fx faster" % export_speedup,
         ">= %.0fx" % EXPORT_SPEEDUP, export_speedup, EXPORT_SPEEDUP, None),
        ("peak memory / input size", "%.2f" % memory_ratio, "<= %.1f" % MEMORY_PER_INPUT,
         memory_ratio, None, MEMORY_PER_INPUT),
    ]
    # Growth no worse than linear (below 1, the fixed costs of a run, such as starting and the
    # flush to disk, weigh more on the smaller scene).
    for small, big in zip(SIZES, SIZES[1:]):
        input_growth = results[big]["input"] / results[small]["input"]
        for what, index in (("time", 0), ("memory", 2)):
            growth = tool(big)[index].median / tool(small)[index].median / input_growth
            targets.append(("%s->%s %s growth / input growth" % (label(small), label(big), what),
                            "%.2f" % growth, "<= %.1f" % GROWTH_LIMIT, growth, None,
                            GROWTH_LIMIT))
    row = "%-38s %-14s %-10s %s"
    print(row % ("target (1M scene, %d threads, this run)" % ALL, "measured", "target", "result"))
    for name, shown, wanted, measured, low, high in targets:
        print(row % (name, shown, wanted, verdict(measured, low, high)))
    print()
    print("machine: " + machine())


if __name__ == "__main__":
    main()
