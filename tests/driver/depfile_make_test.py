#!/usr/bin/env python3
"""A make file that merges through the tool with --depfile: the first make merges, the second
does nothing, and touching the atlas (or an input) merges again; with --pack, touching a texture
image merges again.

    depfile_make_test.py --exe QUORVIX --source SOURCE
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

MAKEFILE = """merged\\ scene.x: house.x
\t{exe} --no-pause --atlas "my atlas.json" -o "merged scene.x" --depfile merged.d house.x
-include merged.d
"""

PACK_MAKEFILE = """merged.x: house.x
\t{exe} --no-pause --pack "my atlas.png" -o merged.x --depfile merged.d house.x
-include merged.d
"""


def make(work):
    run = subprocess.run(["make", "--no-print-directory"], cwd=work, capture_output=True, text=True,
                         stdin=subprocess.DEVNULL)
    return run.returncode, run.stdout + run.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    if not shutil.which("make"):
        print("make is not installed")
        return 77
    source = options.source
    pack = os.path.join(source, "tests", "data", "pack")
    scenarios = [
        ("atlas", MAKEFILE,
         {"house.x": os.path.join(source, "examples", "house.x"),
          "my atlas.json": os.path.join(source, "examples", "house_atlas.json")},
         ("my atlas.json", "house.x")),
        ("pack", PACK_MAKEFILE,
         {"house.x": os.path.join(source, "examples", "house.x"),
          "wall.tga": os.path.join(pack, "small.tga"),
          "side.png": os.path.join(pack, "small.png"),
          "roof.png": os.path.join(pack, "small.png")},
         ("side.png", "wall.tga", "house.x")),
    ]
    problems = []
    for name, makefile, files, touched in scenarios:
        problems += [name + ": " + problem
                     for problem in run_scenario(options.exe, makefile, files, touched)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def run_scenario(exe, makefile, files, touched):
    work = tempfile.mkdtemp(prefix="quorvix-make-")
    try:
        for name, path in files.items():
            shutil.copy(path, os.path.join(work, name))
        with open(os.path.join(work, "Makefile"), "w") as f:
            f.write(makefile.format(exe=os.path.abspath(exe)))
        problems = []
        status, out = make(work)
        if status != 0 or "--depfile" not in out:
            problems.append("the first make did not merge (%d):\n%s" % (status, out))
        status, out = make(work)
        if status != 0 or "--depfile" in out:
            problems.append("the second make was not idle (%d):\n%s" % (status, out))
        for changed in touched:
            time.sleep(1.1)  # past the file systems' timestamp resolution
            os.utime(os.path.join(work, changed))
            status, out = make(work)
            if status != 0 or "--depfile" not in out:
                problems.append("touching %s did not merge again (%d):\n%s" % (changed, status, out))
        return problems
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
