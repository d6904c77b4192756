#!/usr/bin/env python3
"""The progress line of a pack run: shown on standard error while it is a terminal, written over
in place and cleared at the end; nothing of it where standard error is a file, a pipe or a dumb
terminal; standard output the same whatever standard error is.

Each case runs the built program on a small pack scene (four images to read, two pages to write)
with standard error on a pseudo-terminal, and again with it a pipe and a file.

    progress_line_test.py --exe PATH
"""

import argparse
import os
import pty
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
EXAMPLES = os.path.join(HERE, "..", "..", "examples")

# The pack scene of the end-to-end cases; stripe.png repeats and, tiled no more than once, stays
# out of the atlas unread. The wall, the roof and the tile are one image, packed once. With pages
# of at most 8 pixels and no padding each distinct image takes a page of its own.
PACK_FILES = {"scene.x": "e2e/pack_scene.x", "textures/wall.png": "pack/small.png",
              "shared/Roof.tga": "pack/small.tga", "door.bmp": "pack/small.bmp",
              "tile.png": "pack/small.png", "stripe.png": "pack/small.png"}
PACK = ["--pack", "atlas.png", "--textures", "shared", "--max-size", "8", "--padding", "0",
        "--max-repeat", "1", "scene.x"]
MERGE = ["--atlas", "house_atlas.json", "house.x"]

CLEAR = b"\r\x1b[K"


def shown(text):
    return b"\r" + text + b"\x1b[K"


def counts(text, upto, total):
    return b"".join(shown(b"%s %d / %d" % (text, done, total)) for done in range(upto + 1))


IMAGES, PAGES = b"Images read", b"Pages written"
IMAGES_JA, PAGES_JA = "画像の読み込み".encode("cp932"), "ページの書き出し".encode("cp932")

# (what, arguments, a file to spoil, TERM, what standard error shows on the terminal)
CASES = [
    # The note on the kept-out texture, printed while the images are read, clears the line first.
    ("a pack run", ["--lang", "en"] + PACK, None, "xterm",
     counts(IMAGES, 4, 4) + CLEAR + counts(PAGES, 2, 2) + CLEAR),
    ("a pack run in Japanese", PACK, None, "xterm",
     counts(IMAGES_JA, 4, 4) + CLEAR + counts(PAGES_JA, 2, 2) + CLEAR),
    # tile.png is the fourth image: the error that ends the run clears the line.
    ("a pack run that cannot read an image", ["--lang", "en"] + PACK, "tile.png", "xterm",
     counts(IMAGES, 3, 4) + CLEAR),
    ("a pack run on a dumb terminal", ["--lang", "en"] + PACK, None, "dumb", b""),
    ("a run with an atlas: nothing to show", ["--lang", "en"] + MERGE, None, "xterm", b""),
]


def make_scene(work, spoiled):
    for name, source in PACK_FILES.items():
        os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
        shutil.copyfile(os.path.join(DATA, source), os.path.join(work, name))
    for name in ("house.x", "house_atlas.json"):
        shutil.copyfile(os.path.join(EXAMPLES, name), os.path.join(work, name))
    if spoiled:
        with open(os.path.join(work, spoiled), "wb") as f:
            f.write(b"not an image")


def run(exe, arguments, spoiled, term, stderr_kind):
    """(status, standard output, standard error) of a run in a fresh scene."""
    work = tempfile.mkdtemp(prefix="quorvix-progress-")
    try:
        make_scene(work, spoiled)
        command = [exe, "--no-pause"] + arguments
        env = dict(os.environ, LC_ALL="C", TERM=term)
        if stderr_kind == "terminal":
            master, slave = pty.openpty()
            process = subprocess.Popen(command, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=slave)
            os.close(slave)
            error = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal's other end is closed
                    break
                if not chunk:
                    break
                error += chunk
            os.close(master)
            output = process.stdout.read()
            process.stdout.close()
            status = process.wait(timeout=60)
        elif stderr_kind == "file":
            with tempfile.TemporaryFile() as f:
                done = subprocess.run(command, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=f, timeout=60)
                f.seek(0)
                error = f.read()
            status, output = done.returncode, done.stdout
        else:
            done = subprocess.run(command, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=60)
            status, output, error = done.returncode, done.stdout, done.stderr
        return status, output, error
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="the quorvix executable")
    exe = os.path.abspath(parser.parse_args().exe)
    problems = []
    for what, arguments, spoiled, term, wanted in CASES:
        # The same lines whatever the number of threads.
        for threads in ("1", "4"):
            given = ["--threads", threads] + arguments
            status, output, error = run(exe, given, spoiled, term, "terminal")
            if error != wanted:
                problems.append("%s, %s threads: standard error on a terminal\n  got      %r\n  expected %r"
                                % (what, threads, error, wanted))
            for kind in ("pipe", "file"):
                other_status, other_output, other_error = run(exe, given, spoiled, term, kind)
                if other_error:
                    problems.append("%s, %s threads: standard error a %s got %r" % (what, threads, kind, other_error))
                if (other_status, other_output) != (status, output):
                    problems.append("%s, %s threads: standard output or status differ with standard error a %s"
                                    % (what, threads, kind))
    for problem in problems:
        print("FAIL " + problem)
    print("progress line: %s" % ("failed" if problems else "passed"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
