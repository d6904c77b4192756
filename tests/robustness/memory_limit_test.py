#!/usr/bin/env python3
"""Memory running out anywhere in a run ends it with a message, never with a crash.

The program runs over a generated scene, with the picture, under an address space limit that
grows step by step from too little to read the scene to enough for the whole run, on one thread
and on many (whose stacks take much of the room); each step runs out at another allocation. Every
run either completes or ends early with status 1, saying it ran out of memory; a run that ends
early leaves the earlier output and picture as they were; no run leaves a temporary file.

    memory_limit_test.py --exe PATH

Exits 77 (skipped) where the program cannot start under a limit at all (a sanitizer build
reserves its shadow memory at the start).
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GENMESH = os.path.join(HERE, "..", "..", "bench", "genmesh")
EARLIER = {"out.x": b"an earlier output\n", "picture.svg": b"an earlier picture\n"}
OUT_OF_MEMORY = b"Error : out of memory; the run ends\n"


def limited(kib):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))
    return apply


def run(exe, work, threads, kib):
    return subprocess.run([exe, "--no-pause", "--lang", "en", "--threads", str(threads), "--atlas",
                           "atlas.json", "--preview", "picture.svg", "-o", "out.x", "scene.x"],
                          cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, preexec_fn=limited(kib), timeout=120)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True)
    options = parser.parse_args()
    exe = os.path.abspath(options.exe)
    # The least room the program starts in at all, found from its version line.
    start = 4096
    while start < 1 << 22 and subprocess.run([exe, "--version"], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL,
                                             preexec_fn=limited(start)).returncode != 0:
        start += start // 4
    if start >= 1 << 22:
        print("skipped: the program does not start under an address space limit")
        return 77
    work = tempfile.mkdtemp(prefix="quorvix-memory-")
    problems = []
    try:
        subprocess.run([sys.executable, GENMESH, "100000", "4", os.path.join(work, "scene.x"),
                        os.path.join(work, "atlas.json")], check=True)
        with open(os.path.join(work, "scene.x"), "rb") as f:
            scene = f.read()
        for threads in (1, 16):
            ran_out = completed = False
            kib = start
            while not completed and kib < 1 << 22:
                for name, data in EARLIER.items():
                    with open(os.path.join(work, name), "wb") as f:
                        f.write(data)
                done = run(exe, work, threads, kib)
                at = "%d threads, %d KiB: " % (threads, kib)
                if done.returncode not in (0, 1):
                    problems.append(at + "exit status %d, standard error %r" % (done.returncode, done.stderr[-300:]))
                completed = done.returncode == 0
                if done.returncode == 1:
                    ran_out = True
                    if OUT_OF_MEMORY not in done.stderr:
                        problems.append(at + "ended early without saying it ran out of memory: %r" %
                                        done.stderr[-300:])
                for name, data in EARLIER.items():
                    with open(os.path.join(work, name), "rb") as f:
                        if (f.read() == data) == completed:
                            problems.append(at + name + (" was not written" if completed else " was changed"))
                left = sorted(set(os.listdir(work)) - {"scene.x", "atlas.json"} - set(EARLIER))
                if left:
                    problems.append(at + "left behind: " + ", ".join(left))
                kib += kib // 16
            if not completed:
                problems.append("%d threads: no run completed" % threads)
            if not ran_out:
                problems.append("%d threads: no run said it ran out of memory" % threads)
        with open(os.path.join(work, "scene.x"), "rb") as f:
            if f.read() != scene:
                problems.append("scene.x was changed")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem)
    if not problems:
        print("ok   every run completed or ended early with its message")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
