#!/usr/bin/env python3
"""A make file that merges through the tool with --depfile: the first make merges, the second
does nothing, and touching the atlas (or an input) merges again.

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
    work = tempfile.mkdtemp(prefix="quorvix-make-")
    try:
        shutil.copy(os.path.join(options.source, "examples", "house.x"), work)
        shutil.copy(os.path.join(options.source, "examples", "house_atlas.json"),
                    os.path.join(work, "my atlas.json"))
        with open(os.path.join(work, "Makefile"), "w") as f:
            f.write(MAKEFILE.format(exe=os.path.abspath(options.exe)))
        problems = []
        status, out = make(work)
        if status != 0 or "--depfile" not in out:
            problems.append("the first make did not merge (%d):\n%s" % (status, out))
        status, out = make(work)
        if status != 0 or "--depfile" in out:
            problems.append("the second make was not idle (%d):\n%s" % (status, out))
        for changed in ("my atlas.json", "house.x"):
            time.sleep(1.1)  # past the file systems' timestamp resolution
            os.utime(os.path.join(work, changed))
            status, out = make(work)
            if status != 0 or "--depfile" not in out:
                problems.append("touching %s did not merge again (%d):\n%s" % (changed, status, out))
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
