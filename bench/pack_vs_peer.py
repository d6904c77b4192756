#!/usr/bin/env python3
"""Packs one set of photo-like textures with quorvix and with a peer packer, and quorvix at every
PNG level, and prints the tables of bench/README.md.

    bench/pack_vs_peer.py BUILD WORK RUNS

BUILD holds the Release quorvix and bench/quorvix_photo_textures; WORK receives the textures
(made once: 300 PNG images of 16 to 512 pixels a side, a scene using each once) and the runs'
outputs. The peer is free-tex-packer-core (bench/peer, installed there by npm) with its
OptimalPacker, no rotation, no trim, the same padding and the same largest page. The two take
turns RUNS times, so that a slow spell of the machine falls on both; quorvix works on every core.
Each figure is the median with the shortest and longest run beside it: wall time and peak
memory from GNU time, the pages' bytes, and the density (the images' own area over the pages'
area). Then quorvix at each --png-level, RUNS times each, in turn.
"""

import os
import shutil
import statistics
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
COUNT = 300
SEED = 300
PADDING = 2
LARGEST = 4096
# The goals against the peer.
WALL_LIMIT = 0.5
BYTES_LIMIT = 1.0
DENSITY_FLOOR = 1.0


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    return struct.unpack(">II", header[16:24])


def timed(command, time_path, cwd=None):
    """Runs a command under GNU time; returns (wall seconds, peak bytes)."""
    os.sync()
    result = subprocess.run(["/usr/bin/time", "-o", time_path, "-f", "%e %M"] + command, cwd=cwd,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("bench: %s failed (exit status %d): %s" % (" ".join(command), result.returncode,
                                                           result.stderr.strip()[-2000:]))
    with open(time_path) as report:
        wall, kilobytes = report.read().split()[-2:]
    return float(wall), int(kilobytes) * 1024


class Spread:
    def __init__(self, values):
        self.median = statistics.median(values)
        self.low = min(values)
        self.high = max(values)

    def show(self, scale=1.0, digits=2):
        return "%.*f (%.*f-%.*f)" % (digits, self.median / scale, digits, self.low / scale,
                                     digits, self.high / scale)


def pages_in(folder):
    return sorted(os.path.join(folder, name) for name in os.listdir(folder)
                  if name.endswith(".png"))


def textures(build, work):
    """The textures' folder and the images' own area; made once."""
    folder = os.path.join(work, "photos")
    if not os.path.exists(os.path.join(folder, "scene.x")):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder + ".new", exist_ok=True)
        subprocess.run([os.path.join(build, "bench", "quorvix_photo_textures"), folder + ".new",
                        str(COUNT), str(SEED)], check=True)
        os.rename(folder + ".new", folder)
    area = 0
    for path in pages_in(folder):
        width, height = png_size(path)
        area += width * height
    return folder, area


def run_tool(build, folder, out, time_path, level=None):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    command = [os.path.join(build, "quorvix"), "--no-pause", "--pack", os.path.join(out, "atlas.png"),
               "--padding", str(PADDING), "--max-size", str(LARGEST), "-o",
               os.path.join(out, "scene_m.x"), os.path.join(folder, "scene.x")]
    if level is not None:
        command[2:2] = ["--png-level", str(level)]
    return timed(command, time_path)


def run_peer(build, folder, out, time_path):
    shutil.rmtree(out, ignore_errors=True)
    return timed(["node", os.path.join(HERE, "peer", "pack.js"), folder, out, str(PADDING),
                  str(LARGEST)], time_path)


def pages_figures(out, area):
    pages = pages_in(out)
    size = sum(os.path.getsize(page) for page in pages)
    page_area = 0
    for page in pages:
        width, height = png_size(page)
        page_area += width * height
    return size, area / page_area, len(pages)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    build, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(work, exist_ok=True)
    folder, area = textures(build, work)
    time_path = os.path.join(work, "time.txt")
    results = {"quorvix": [], "peer": []}
    for _ in range(runs):
        for name, run in (("quorvix", run_tool), ("peer", run_peer)):
            out = os.path.join(work, "out-" + name)
            wall, peak = run(build, folder, out, time_path)
            results[name].append((wall, peak) + pages_figures(out, area))

    print("%d photo-like textures of 16..512 px (%.1f Mpixels, %.1f MB as PNG), padding %d, pages "
          "up to %d, median (min-max) of %d runs" % (
              COUNT, area / 1e6, sum(os.path.getsize(p) for p in pages_in(folder)) / 1e6, PADDING,
              LARGEST, runs))
    print("  %-34s %-22s %-22s %-22s %-8s %s" % ("packer", "wall s", "page MB", "peak MB",
                                                 "density", "pages"))
    spreads = {}
    for name, label in (("quorvix", "quorvix --pack (%d threads)" % (os.cpu_count() or 1)),
                        ("peer", "free-tex-packer-core 0.3.9")):
        rows = results[name]
        wall = Spread([r[0] for r in rows])
        peak = Spread([r[1] for r in rows])
        size = Spread([r[2] for r in rows])
        density = rows[0][3]
        spreads[name] = (wall, size, density)
        print("  %-34s %-22s %-22s %-22s %-8.3f %d" % (label, wall.show(), size.show(1e6),
                                                      peak.show(1e6, 0), density, rows[0][4]))
    wall_ratio = spreads["quorvix"][0].median / spreads["peer"][0].median
    bytes_ratio = spreads["quorvix"][1].median / spreads["peer"][1].median
    density_ratio = spreads["quorvix"][2] / spreads["peer"][2]
    print("\n  %-32s %-10s %-10s %s" % ("goal (quorvix / peer)", "measured", "goal", "result"))
    for label, value, goal, met in (
            ("wall time", wall_ratio, "<= %.2f" % WALL_LIMIT, wall_ratio <= WALL_LIMIT),
            ("page bytes", bytes_ratio, "<= %.2f" % BYTES_LIMIT, bytes_ratio <= BYTES_LIMIT),
            ("density", density_ratio, ">= %.2f" % DENSITY_FLOOR, density_ratio >= DENSITY_FLOOR)):
        print("  %-32s %-10.3f %-10s %s" % (label, value, goal, "met" if met else "NOT MET"))

    print("\nquorvix --pack at each --png-level on the same textures, median (min-max) of %d runs"
          % runs)
    print("  %-8s %-22s %-10s %s" % ("level", "wall s", "page MB", "x level 1 bytes"))
    levels = {level: [] for level in range(1, 10)}
    for _ in range(runs):
        for level in levels:
            out = os.path.join(work, "out-level")
            wall, _ = run_tool(build, folder, out, time_path, level)
            levels[level].append((wall, pages_figures(out, area)[0]))
    first = levels[1][0][1]
    for level, rows in levels.items():
        wall = Spread([r[0] for r in rows])
        size = rows[0][1]
        print("  %-8d %-22s %-10.2f %.3f" % (level, wall.show(), size / 1e6, size / first))


if __name__ == "__main__":
    main()
