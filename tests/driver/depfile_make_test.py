#!/usr/bin/env python3
"""A make file that merges through the tool with --depfile: the first make merges, the second
does nothing, and touching the atlas (or an input) merges again, once; with --pack, touching a
texture image merges again. Every "touch" sets its modification time by hand, so no make waits.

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


class Clock:
    """Modification times set by hand, each later than the one before: make sees every change
    without the test waiting out the file systems' timestamp resolution. They start well in the
    past, so that none lies in the future of a file the tool writes."""

    def __init__(self):
        self.now = int(time.time()) - 100000

    def stamp(self, path):
        self.now += 10
        os.utime(path, (self.now, self.now))


def run_scenario(exe, makefile, files, touched):
    work = tempfile.mkdtemp(prefix="quorvix-make-")
    try:
        clock = Clock()
        for name, path in files.items():
            shutil.copy(path, os.path.join(work, name))
            clock.stamp(os.path.join(work, name))
        with open(os.path.join(work, "Makefile"), "w") as f:
            f.write(makefile.format(exe=os.path.abspath(exe)))
        target = os.path.join(work, target_of(makefile))

        def stamp_target():
            if os.path.exists(target):
                clock.stamp(target)

        problems = []
        status, out = make(work)
        if status != 0 or "--depfile" not in out:
            problems.append("the first make did not merge (%d):\n%s" % (status, out))
        stamp_target()
        status, out = make(work)
        if status != 0 or "--depfile" in out:
            problems.append("the second make was not idle (%d):\n%s" % (status, out))
        for changed in touched:
            clock.stamp(os.path.join(work, changed))
            status, out = make(work)
            if status != 0 or "--depfile" not in out:
                problems.append("touching %s did not merge again (%d):\n%s" % (changed, status, out))
            stamp_target()
            status, out = make(work)
            if status != 0 or "--depfile" in out:
                problems.append("the make after touching %s was not idle (%d):\n%s" % (changed, status, out))
        return problems
    finally:
        shutil.rmtree(work, ignore_errors=True)


def target_of(makefile):
    """The file the make file's first rule makes, its escaped blanks read as blanks."""
    return makefile.split(":", 1)[0].replace("\\ ", " ")


if __name__ == "__main__":
    sys.exit(main())
