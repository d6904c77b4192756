#!/usr/bin/env python3
"""A stop signal that comes while a run puts its files in place waits for the last of them.

A --pack run of several pages, with the picture and the dependency file, replaces the files an
earlier run left. strace delivers the signal to it as it starts one of its renames (the first is the
first page's, the last the dependency file's); the run must end by that signal with every file
of the new set in place, the same bytes as an undisturbed run writes, and no temporary file left.

    commit_signal_test.py --exe PATH

Exits 77 (skipped) where strace is not installed or may not trace a program here.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
SOURCES = {"scene.x": "e2e/pack_scene.x", "textures/wall.png": "pack/small.png",
           "shared/Roof.tga": "pack/small.tga", "door.bmp": "pack/small.bmp",
           "tile.png": "pack/small.png", "stripe.png": "pack/small.png"}
# Beside the pages, in the order of their renames after the pages'.
WRITTEN_AFTER_PAGES = ["atlas.json", "out.x", "picture.svg", "out.d"]
RENAMES = "rename,renameat,renameat2"

# The signals, and where each comes: at the first rename (the first page's), at the
# description's, and at the last (the dependency file's).
SIGNALS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]


def run_args():
    # Pages of at most 12 pixels hold one 6x5 image each: a page for each image.
    return ["--no-pause", "--pack", "atlas.png", "--max-size", "12", "--textures", "shared", "--preview", "picture.svg", "--depfile", "out.d", "-o",
            "out.x", "scene.x"]


def scene(work):
    os.makedirs(work)
    for name, source in SOURCES.items():
        os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
        shutil.copyfile(os.path.join(DATA, source), os.path.join(work, name))


def dispositions():
    # A run started from a background job inherits ignored signals; these runs must not.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


def run(command, work):
    return subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, preexec_fn=dispositions, timeout=120)


def contents(work, written):
    files = {}
    for name in written:
        with open(os.path.join(work, name), "rb") as f:
            files[name] = f.read()
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="the quorvix executable")
    options = parser.parse_args()
    exe = os.path.abspath(options.exe)
    strace = shutil.which("strace")
    if not strace or subprocess.run([strace, "-o", os.devnull, "true"]).returncode != 0:
        print("skipped: strace is not installed or may not trace here")
        return 77
    root = tempfile.mkdtemp(prefix="quorvix-commit-")
    failed = 0
    try:
        reference = os.path.join(root, "reference")
        scene(reference)
        done = run([exe] + run_args(), reference)
        if done.returncode != 0:
            print("FAIL the undisturbed run: exit status %d\n%s" % (done.returncode, done.stderr))
            return 1
        pages = sorted(name for name in os.listdir(reference)
                       if name.startswith("atlas") and name.endswith(".png"))
        if len(pages) < 2:
            print("FAIL the undisturbed run made %d page(s), the test needs several" % len(pages))
            return 1
        written = pages + WRITTEN_AFTER_PAGES
        expected = contents(reference, written)
        cases = list(zip(SIGNALS, [1, len(pages) + 1, len(written)]))
        for number, at in cases:
            name = "%s at rename %d" % (signal.Signals(number).name, at)
            work = os.path.join(root, "%s-%d" % (number, at))
            scene(work)
            # The earlier run's files.
            for file in written:
                with open(os.path.join(work, file), "wb") as f:
                    f.write(b"the earlier " + file.encode())
            problems = []
            stopped = run([strace, "-f", "-qq", "-o", os.devnull, "-e", "trace=" + RENAMES, "-e",
                           "inject=%s:signal=%d:when=%d" % (RENAMES, number, at), exe] +
                          run_args(), work)
            if stopped.returncode != -number:
                problems.append("exit status %d, expected %d (ended by the signal)" %
                                (stopped.returncode, -number))
            for file, data in contents(work, written).items():
                if data != expected[file]:
                    problems.append("%s is not the new run's" % file)
            left = [entry for entry in os.listdir(work) if entry.startswith(".quorvix-")]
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
    print("%d of %d cases passed" % (len(SIGNALS) - failed, len(SIGNALS)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
