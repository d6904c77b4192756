#!/usr/bin/env python3
"""Times one merge of many small ".x" files beside one merge of a single file holding the same
meshes: the run over many files must stay close to the run over one.

    bench/many_files.py BUILD SCENES RUNS [COUNT]

Writes COUNT (default 10,000) one-triangle files using 8 textures, one file holding the same
COUNT meshes in the same order, and an atlas covering them into SCENES/many/ (once), then runs
BUILD/quorvix over all the files and over the one file RUNS times each, taking turns, and prints
the median wall time with the shortest and longest, the time per file and the ratio.
"""

import os
import statistics
import subprocess
import sys
import time

TEXTURES = ["t%d.png" % i for i in range(8)]
HEADER = "xof 0303txt 0032\n"
MANY_LIMIT = 1.5  # the run over many files against the run over one


def mesh_text(i):
    return ("Mesh m%d {\n 3; 0;0;0;, 1;0;0;, 0;1;0;;\n 1; 3;0,1,2;;\n"
            " MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;"
            ' TextureFilename { "%s"; } } }\n'
            " MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; }\n}\n" % (i, TEXTURES[i % 8]))


def make_scene(folder, count):
    stamp = os.path.join(folder, "complete-%d-one" % count)
    if os.path.exists(stamp):
        return
    os.makedirs(folder, exist_ok=True)
    frames = ", ".join('"%s": {"frame": {"x": %d, "y": 0}, "sourceSize": {"w": 16, "h": 16}}'
                       % (name, 16 * i) for i, name in enumerate(TEXTURES))
    with open(os.path.join(folder, "atlas.json"), "w") as f:
        f.write('{"frames": {%s}, "meta": {"image": "m.png", "size": {"w": 128, "h": 16}}}' % frames)
    with open(os.path.join(folder, "one.x"), "w") as one:
        one.write(HEADER)
        for i in range(count):
            with open(os.path.join(folder, "f%05d.x" % i), "w") as f:
                f.write(HEADER + mesh_text(i))
            one.write(mesh_text(i))
    open(stamp, "w").close()


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    build, scenes, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 10000
    folder = os.path.join(scenes, "many")
    make_scene(folder, count)
    quorvix = os.path.join(os.path.abspath(build), "quorvix")
    commands = {
        "many": [quorvix, "--no-pause", "--atlas", "atlas.json", "-o", "merged.x"] +
                ["f%05d.x" % i for i in range(count)],
        "one": [quorvix, "--no-pause", "--atlas", "atlas.json", "-o", "merged-one.x", "one.x"],
    }
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            start = time.monotonic()
            subprocess.run(command, cwd=folder, check=True, stdout=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL)
            times[name].append(time.monotonic() - start)
    many = statistics.median(times["many"])
    one = statistics.median(times["one"])
    print("%d small files: %.3f s (%.3f-%.3f), %.0f us per file; one file of the same %d meshes:"
          " %.3f s (%.3f-%.3f)" % (count, many, min(times["many"]), max(times["many"]),
                                   many / count * 1e6, count, one, min(times["one"]),
                                   max(times["one"])))
    ratio = many / one
    print("many files / one file: %.2f (target <= %.1f: %s; load average %.1f)"
          % (ratio, MANY_LIMIT, "met" if ratio <= MANY_LIMIT else "NOT MET", os.getloadavg()[0]))


if __name__ == "__main__":
    main()
