#!/usr/bin/env python3
"""Times --pack over many textures that each fill a page of their own: the time per page must
stay about the same however many pages there are.

    bench/many_pages.py BUILD SCENES RUNS [OTHER_BUILD]

Writes models of 500, 1,000 and 2,000 triangles, each triangle naming a 4x4 PNG of its own, into
SCENES/pages/ (once), then runs BUILD/quorvix with --pack and a page size that holds one image
RUNS times for each count and prints the median wall time with the shortest and longest, the time
per page and its growth from the smallest count (the target: at most 1.5). With OTHER_BUILD (an
older build, say) it runs that build's quorvix too, in turns with the first, and prints its
figures beside them.
"""

import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zlib

COUNTS = [500, 1000, 2000]
GROWTH_TARGET = 1.5


def png(side, serial):
    """A side x side image whose colour tells `serial` apart from every other below 2^24, so
    that no two textures pack as one image."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    row = b"\0" + bytes([serial & 255, (serial >> 8) & 255, (serial >> 16) & 255, 255]) * side
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * side)) + chunk(b"IEND", b""))


def make_scene(folder, count):
    """One model of `count` triangles, each with a material and a 4x4 PNG of its own: one model,
    as every mesh of the output lists every material, so that many models would make the output
    itself grow with their number times the pages."""
    stamp = os.path.join(folder, "distinct-%d" % count)
    if os.path.exists(stamp):
        return
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with open(os.path.join(folder, "t%05d.png" % i), "wb") as f:
            f.write(png(4, i))
    vertices = ",\n".join(" %d;0;0;, %d;1;0;, %d;0;1;" % (i, i, i) for i in range(count))
    faces = ",\n".join(" 3;%d,%d,%d;" % (3 * i, 3 * i + 1, 3 * i + 2) for i in range(count))
    materials = "\n".join(" Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;"
                           ' TextureFilename { "t%05d.png"; } }' % i for i in range(count))
    coordinates = ",\n".join(" 0;0;, 1;0;, 0;1;" for _ in range(count))
    with open(os.path.join(folder, "m%d.x" % count), "w") as f:
        f.write("xof 0303txt 0032\nMesh m {\n %d;\n%s;\n %d;\n%s;\n"
                " MeshMaterialList { %d; %d; %s;;\n%s\n }\n"
                " MeshTextureCoords { %d;\n%s;\n }\n}\n"
                % (3 * count, vertices, count, faces, count, count,
                   ", ".join(str(i) for i in range(count)), materials, 3 * count, coordinates))
    open(stamp, "w").close()


def run_once(exe, folder, count, serial):
    # A fresh folder each time: the file system takes longer to make files where many were just
    # removed, which would be measured as the tool's time.
    out = os.path.join(folder, "out-%d-%d" % (count, serial))
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    # 4x4 images with 2 pixels of padding fill an 8x8 page: one page per texture.
    command = [exe, "--no-pause", "--pack", os.path.join(out, "atlas.png"), "--max-size", "8",
               "-o", os.path.join(out, "merged.x"), "--depfile", os.path.join(out, "merged.d"),
               "m%d.x" % count]
    start = time.monotonic()
    run = subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         stdin=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    if run.returncode != 0:
        sys.exit("%s failed on %d pages (%d): %s" % (exe, count, run.returncode,
                                                     run.stderr.decode(errors="replace")))
    pages = [name for name in os.listdir(out) if name.startswith("atlas") and name.endswith(".png")]
    if len(pages) != count:
        sys.exit("%s wrote %d pages for %d textures" % (exe, len(pages), count))
    return out, elapsed


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    builds = [sys.argv[1]] + sys.argv[4:5]
    folder = os.path.join(os.path.abspath(sys.argv[2]), "pages")
    runs = int(sys.argv[3])
    for count in COUNTS:
        make_scene(folder, count)
    exes = [os.path.join(os.path.abspath(build), "quorvix") for build in builds]
    times = {(exe, count): [] for exe in exes for count in COUNTS}
    written = []
    for _ in range(runs):
        for count in COUNTS:
            for exe in exes:
                out, elapsed = run_once(exe, folder, count, len(written))
                written.append(out)
                times[(exe, count)].append(elapsed)
    for out in written:
        shutil.rmtree(out, ignore_errors=True)
    print("Many pages (--pack, one 4x4 texture a page), median wall s (min-max), ms per page")
    print("pages  " + "".join("%-46s" % build for build in builds))
    at_fewest = {}  # the time per page of the fewest pages, per build
    for count in COUNTS:
        line = "%-7d" % count
        for exe in exes:
            measured = times[(exe, count)]
            median = statistics.median(measured)
            per_page = median / count * 1e3
            at_fewest.setdefault(exe, per_page)
            line += "%-46s" % ("%.2f (%.2f-%.2f) %.2f ms/page x%.2f"
                               % (median, min(measured), max(measured), per_page,
                                  per_page / at_fewest[exe]))
        print(line)
    first = exes[0]
    largest = statistics.median(times[(first, COUNTS[-1])]) / COUNTS[-1] * 1e3
    growth = largest / at_fewest[first]
    print("time per page at %d / at %d pages: %.2f (target <= %.1f) %s"
          % (COUNTS[-1], COUNTS[0], growth, GROWTH_TARGET,
             "met" if growth <= GROWTH_TARGET else "NOT met"))


if __name__ == "__main__":
    main()
