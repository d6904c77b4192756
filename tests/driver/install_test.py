#!/usr/bin/env python3
"""Installs the build into a temporary prefix and runs the installed tool on the example.

    install_test.py --build BUILD --source SOURCE
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    prefix = tempfile.mkdtemp(prefix="quorvix-install-")
    work = tempfile.mkdtemp(prefix="quorvix-installed-run-")
    try:
        subprocess.run(["cmake", "--install", options.build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        tool = os.path.join(prefix, "bin", "quorvix")
        page = os.path.join(prefix, "share", "man", "man1", "quorvix.1")
        problems = []
        for path in (tool, page):
            if not os.path.exists(path):
                problems.append("not installed: %s" % os.path.relpath(path, prefix))
        if not problems:
            for name in ("house.x", "house_atlas.json"):
                shutil.copy(os.path.join(options.source, "examples", name), work)
            run = subprocess.run([tool, "--no-pause", "--atlas", "house_atlas.json", "house.x"],
                                 cwd=work, capture_output=True, stdin=subprocess.DEVNULL)
            if run.returncode != 0 or not os.path.exists(os.path.join(work, "house.x_m.x")):
                problems.append("the installed tool did not merge the example (%d): %r"
                                % (run.returncode, run.stdout[-400:]))
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
