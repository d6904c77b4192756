#!/usr/bin/env python3
"""Runs the measurements of bench/run and prints its one table.

    bench/measure.py BUILD SCENES RUNS

BUILD holds the Release quorvix and bench/quorvix_phases; SCENES holds gridN.x and gridN.json for
N = 100000 and 1000000. Every program runs RUNS times, the three of a scene taking turns, so that
a slow spell of the machine falls on all of them; each figure is the median with the shortest and
longest run beside it. Wall time, processor time and peak resident memory come from GNU time.
"""

import os
import statistics
import subprocess
import sys

SIZES = (100000, 1000000)

# The targets on the larger scene.
EXPORT_SPEEDUP = 15.0  # whole tool against the peer's read-and-write
IMPORT_SPEEDUP = 1.0  # whole tool against the peer's read alone
MEMORY_PER_INPUT = 2.5  # peak resident memory over the input file's size
GROWTH_LIMIT = 1.3  # 100k to 1M, growth of time and memory over growth of the input


def timed(command, stdin_path, time_path):
    """Runs a command under GNU time; returns (wall seconds, processor seconds, peak bytes)."""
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
                             str(runs)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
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
    peer_output = os.path.join(scenes, "peer%d.x" % n)
    programs = {
        "quorvix": ([os.path.join(build, "quorvix"), "--no-pause", "--output", tool_output,
                     scene], answer),
        "assimp export": (["assimp", "export", scene, peer_output], os.devnull),
        "assimp info -r": (["assimp", "info", scene, "-r"], os.devnull),
    }
    samples = {name: ([], [], []) for name in programs}
    for _ in range(runs):
        for name, (command, stdin_path) in programs.items():
            for values, value in zip(samples[name], timed(command, stdin_path, time_path)):
                values.append(value)
    for path in (tool_output, peer_output, time_path):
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
    return "%d cores, %s, %.0f GB memory (load average %.1f when the table was printed)" % (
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
    row = "%-7s %-9s %-20s %-20s %-20s %-16s %s"

    def print_row(*columns):
        print((row % columns).rstrip())

    print_row("scene", "input MB", "program", "wall s", "processor s", "peak MB", "quorvix faster by")
    for n in SIZES:
        result = results[n]
        tool_time = result["programs"]["quorvix"][0].median
        first = True
        for name, (seconds, processor, peak) in result["programs"].items():
            ratio = "" if name == "quorvix" else "%.1fx" % (seconds.median / tool_time)
            print_row(label(n) if first else "", "%.1f" % (result["input"] / mb) if first else "",
                      name, seconds.show(), processor.show(), peak.show(mb, 0), ratio)
            first = False
        for name, median, low, high in result["phases"]:
            print_row("", "", "  " + name, "%.3f (%.3f-%.3f)" % (median, low, high), "", "", "")
    print()

    small, large = results[SIZES[0]], results[SIZES[1]]
    tool = large["programs"]["quorvix"]
    export_speedup = large["programs"]["assimp export"][0].median / tool[0].median
    import_speedup = large["programs"]["assimp info -r"][0].median / tool[0].median
    memory_ratio = tool[2].median / large["input"]
    input_growth = large["input"] / small["input"]
    small_tool = small["programs"]["quorvix"]
    time_growth = tool[0].median / small_tool[0].median / input_growth
    memory_growth = tool[2].median / small_tool[2].median / input_growth
    # Speed-ups must reach their lower bound; growth must be no worse than linear (below 1, the
    # fixed costs of a run, such as starting and the flush to disk, weigh more on the small
    # scene).
    targets = [
        ("whole tool vs assimp export", "%.1fx faster" % export_speedup,
         ">= %.0fx" % EXPORT_SPEEDUP, export_speedup, EXPORT_SPEEDUP, None),
        ("whole tool vs assimp info -r", "%.1fx faster" % import_speedup, "> 1x",
         import_speedup, IMPORT_SPEEDUP, None),
        ("peak memory / input size", "%.2f" % memory_ratio, "<= %.1f" % MEMORY_PER_INPUT,
         memory_ratio, None, MEMORY_PER_INPUT),
        ("100k->1M time growth / input growth", "%.2f" % time_growth,
         "<= %.1f" % GROWTH_LIMIT, time_growth, None, GROWTH_LIMIT),
        ("100k->1M memory growth / input growth", "%.2f" % memory_growth,
         "<= %.1f" % GROWTH_LIMIT, memory_growth, None, GROWTH_LIMIT),
    ]
    row = "%-38s %-14s %-10s %s"
    print(row % ("target (1M scene, this run)", "measured", "target", "result"))
    for name, shown, wanted, measured, low, high in targets:
        print(row % (name, shown, wanted, verdict(measured, low, high)))
    print()
    print("machine: " + machine())


if __name__ == "__main__":
    main()
