#!/usr/bin/env python3
"""Times one merge of many small ".x" files: the run must stay linear in the number of files.

    bench/many_files.py BUILD SCENES RUNS [COUNT]

Writes COUNT (default 10,000) one-triangle files using 8 textures and an atlas covering them
into SCENES/many/ (once), then runs BUILD/quorvix over all of them RUNS times and prints the
median wall time with the shortest and longest, and the time per file.
"""

import os
import statistics
import subprocess
import sys
import time

TEXTURES = ["t%d.png" % i for i in range(8)]


def make_scene(folder, count):
    stamp = os.path.join(folder, "complete-%d" % count)
    if os.path.exists(stamp):
        return
    os.makedirs(folder, exist_ok=True)
    frames = ", ".join('"%s": {"frame": {"x": %d, "y": 0}, "sourceSize": {"w": 16, "h": 16}}'
                       % (name, 16 * i) for i, name in enumerate(TEXTURES))
    with open(os.path.join(folder, "atlas.json"), "w") as f:
        f.write('{"frames": {%s}, "meta": {"image": "m.png", "size": {"w": 128, "h": 16}}}' % frames)
    for i in range(count):
        with open(os.path.join(folder, "f%05d.x" % i), "w") as f:
            f.write("xof 0303txt 0032\nMesh m%d {\n 3; 0;0;0;, 1;0;0;, 0;1;0;;\n 1; 3;0,1,2;;\n"
                    " MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;"
                    ' TextureFilename { "%s"; } } }\n'
                    " MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; }\n}\n" % (i, TEXTURES[i % 8]))
    open(stamp, "w").close()


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    build, scenes, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 10000
    folder = os.path.join(scenes, "many")
    make_scene(folder, count)
    files = ["f%05d.x" % i for i in range(count)]
    times = []
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run([os.path.join(os.path.abspath(build), "quorvix"), "--no-pause", "--atlas",
                        "atlas.json", "-o", "merged.x"] + files, cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        times.append(time.monotonic() - start)
    median = statistics.median(times)
    print("%d small files: %.2f s (%.2f-%.2f), %.0f us per file"
          % (count, median, min(times), max(times), median / count * 1e6))


if __name__ == "__main__":
    main()
