#!/usr/bin/env python3
"""A run whose standard output cannot take what it prints: a full device, or a pipe already
closed (which would end a process by SIGPIPE). The files are written as they would have been,
the run ends with exit status 4 and says why on standard error, and no temporary file is left;
a run that ends early still ends with status 1.

    standard_output_test.py --exe PATH --source SOURCE
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SOURCES = ("house.x", "house_atlas.json")


def full_device():
    return open("/dev/full", "wb")


def closed_pipe():
    reading, writing = os.pipe()
    # Closed before the run starts, so that its first write already fails.
    os.close(reading)
    return os.fdopen(writing, "wb")


# (name, what standard output is, the arguments after the atlas, the exit status)
CASES = [
    ("a full device", full_device, ["-o", "out.x", "house.x"], 4),
    ("a closed pipe", closed_pipe, ["-o", "out.x", "house.x"], 4),
    ("a closed pipe, the run ending early", closed_pipe, ["-o", "out.x", "missing.x"], 1),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    exe = os.path.abspath(options.exe)
    root = tempfile.mkdtemp(prefix="quorvix-stdout-")
    failed = 0
    try:
        reference = os.path.join(root, "reference")
        os.mkdir(reference)
        for name in SOURCES:
            shutil.copyfile(os.path.join(options.source, "examples", name), os.path.join(reference, name))
        subprocess.run([exe, "--no-pause", "--atlas", "house_atlas.json", "-o", "out.x", "house.x"],
                       cwd=reference, stdout=subprocess.DEVNULL, check=True)
        with open(os.path.join(reference, "out.x"), "rb") as f:
            expected = f.read()
        for index, (name, stdout, args, status) in enumerate(CASES):
            work = os.path.join(root, str(index))
            os.mkdir(work)
            for source in SOURCES:
                shutil.copyfile(os.path.join(reference, source), os.path.join(work, source))
            with stdout() as out:
                run = subprocess.run([exe, "--no-pause", "--lang", "en", "--atlas", "house_atlas.json"] + args,
                                     cwd=work, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.PIPE, timeout=60)
            problems = []
            if run.returncode != status:
                problems.append("exit status %d, expected %d" % (run.returncode, status))
            written = os.path.join(work, "out.x")
            if status == 4:
                if not run.stderr.startswith(b"Error : standard output could not be written\nCause : "):
                    problems.append("standard error: %r" % run.stderr)
                if not os.path.exists(written) or open(written, "rb").read() != expected:
                    problems.append("out.x is not the written file")
            elif os.path.exists(written):
                problems.append("out.x was written")
            left = sorted(set(os.listdir(work)) - set(SOURCES) - {"out.x"})
            if left:
                problems.append("left behind: %s" % ", ".join(left))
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
