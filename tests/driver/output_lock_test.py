#!/usr/bin/env python3
"""A run whose files go into a folder another run holds locked waits, says so once on standard
error, and replaces nothing until that run lets go; then it writes as it would have.

Each case holds the lock on one folder the run writes into (as a run putting its files there
would), starts the run, reads its note, checks that nothing was replaced, lets go and checks the
finished run.

    output_lock_test.py --exe PATH --source SOURCE
"""

import argparse
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile

# (name, the arguments, the folder held, the files the run writes)
CASES = [
    ("the model's folder", ["--atlas", "house_atlas.json", "-o", "out/house.x", "house.x"], "out",
     ["out/house.x"]),
    ("the pages' folder, not the model's",
     ["--pack", "pages/atlas.png", "-o", "out/house.x", "house.x"], "pages",
     ["out/house.x", "pages/atlas.png", "pages/atlas.json"]),
]
EARLIER = b"an earlier file\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    exe = os.path.abspath(options.exe)
    pack = os.path.join(options.source, "tests", "data", "pack")
    sources = {"house.x": os.path.join(options.source, "examples", "house.x"),
               "house_atlas.json": os.path.join(options.source, "examples", "house_atlas.json"),
               "wall.tga": os.path.join(pack, "small.tga"), "side.png": os.path.join(pack, "small.png"),
               "roof.png": os.path.join(pack, "small.png")}
    root = tempfile.mkdtemp(prefix="quorvix-lock-")
    failed = 0
    try:
        for index, (name, args, held, written) in enumerate(CASES):
            work = os.path.join(root, str(index))
            for folder in ("", "out", "pages"):
                os.makedirs(os.path.join(work, folder), exist_ok=True)
            for file, source in sources.items():
                shutil.copyfile(source, os.path.join(work, file))
            for file in written:
                with open(os.path.join(work, file), "wb") as f:
                    f.write(EARLIER)
            problems = []
            lock = os.open(os.path.join(work, held), os.O_RDONLY)
            fcntl.flock(lock, fcntl.LOCK_EX)
            run = subprocess.Popen([exe, "--no-pause", "--lang", "en"] + args, cwd=work,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
            try:
                said = run.stderr.readline()
                expected = b"Note : waiting for another run that writes to the same place [%s/]\n" % held.encode()
                if said != expected:
                    problems.append("said %r, expected %r" % (said, expected))
                if run.poll() is not None:
                    problems.append("ended while the folder was held")
                for file in written:
                    with open(os.path.join(work, file), "rb") as f:
                        if f.read() != EARLIER:
                            problems.append("%s was replaced while the folder was held" % file)
            finally:
                os.close(lock)
                rest = run.communicate(timeout=60)[1]
            if run.returncode != 0:
                problems.append("exit status %d, standard error %r" % (run.returncode, rest))
            if rest:
                problems.append("said more: %r" % rest)
            for file in written:
                with open(os.path.join(work, file), "rb") as f:
                    if f.read() == EARLIER:
                        problems.append("%s was not written" % file)
            for folder in ("", "out", "pages"):
                left = [entry for entry in os.listdir(os.path.join(work, folder))
                        if entry.startswith(".quorvix-")]
                if left:
                    problems.append("left behind: %s" % ", ".join(sorted(left)))
            if problems:
                failed += 1
                print("FAIL %s" % name)
                for problem in problems:
                    print("  " + problem)
            else:
                print("ok   %s" % name)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d of %d cases passed" % (len(CASES) - failed, len(CASES)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
