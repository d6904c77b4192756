#!/usr/bin/env python3
"""The file rules that only the Windows build has, checked by running it (under Wine):

- a file that another program holds open for writing cannot be read, and gives the two lines of
  a file that cannot be opened; one held open for reading only can still be read;
- the system ignores trailing spaces (and dots) in a path, so such a spelling opens the file;
- paths are in the ANSI code page: a preview that names the atlas in a folder with a non-ASCII
  name is refused like any other preview that names a file the run reads.

Runs quorvix.exe and quorvix_hold_open.exe from --build through --runner.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
INPUTS = ("house.x", "house_atlas.json")
CANNOT_READ_HOUSE = "[1] house.x\nError : 指定されたファイルの読み込みに失敗しました\nFile Name : house.x\n"


class Runner:
    def __init__(self, runner, build):
        self.runner = runner
        self.build = build

    def run(self, program, args, work, locale="C"):
        """Exit status, standard output as text with LF line ends, standard error."""
        run = subprocess.run(self.runner + [os.path.join(self.build, program)] + args, cwd=work,
                             stdin=subprocess.DEVNULL, capture_output=True,
                             env=dict(os.environ, LC_ALL=locale), timeout=60)
        return run.returncode, run.stdout.replace(b"\r\n", b"\n").decode("cp932", "replace"), run.stderr


def fresh_work():
    work = tempfile.mkdtemp(prefix="quorvix-windows-")
    for name in INPUTS:
        shutil.copyfile(os.path.join(EXAMPLES, name), os.path.join(work, name))
    return work


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_files(work, output, expected_bytes):
    """The work folder holds the inputs and, when expected, the output with these bytes."""
    problems = []
    names = sorted(os.listdir(work))
    wanted = sorted(INPUTS + ((output,) if expected_bytes is not None else ()))
    if names != wanted:
        problems.append("work folder holds %r, expected %r" % (names, wanted))
    elif expected_bytes is not None and read(os.path.join(work, output)) != expected_bytes:
        problems.append("%s differs from the output of a plain run" % output)
    return problems


def plain_output(tool):
    work = fresh_work()
    try:
        status, stdout, stderr = tool.run("quorvix.exe", ["--no-pause", "--atlas", "house_atlas.json", "house.x"], work)
        if status != 0 or stderr:
            raise RuntimeError("the plain run failed (%d):\n%s%r" % (status, stdout, stderr))
        return read(os.path.join(work, "house.x_m.x"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def held_elsewhere(tool, reference):
    """Another process holds house.x open while quorvix reads it."""
    cases = [
        # access held, exit status, whether the output is written
        ("write", 1, False),
        ("read", 0, True),
    ]
    results = []
    for access, status, written in cases:
        work = fresh_work()
        got_status, stdout, stderr = tool.run(
            "quorvix_hold_open.exe", [access, "house.x", "--no-pause", "--atlas", "house_atlas.json", "house.x"], work)
        problems = []
        if got_status != status:
            problems.append("exit status %d, expected %d" % (got_status, status))
        if (CANNOT_READ_HOUSE in stdout) == written:
            problems.append("the cannot-read lines are %s:\n%s" % ("shown" if written else "missing", stdout))
        if stderr:
            problems.append("standard error: %r" % stderr[:2000])
        problems += check_files(work, "house.x_m.x", reference if written else None)
        results.append(("held open for %s" % ("writing" if access == "write" else "reading"), problems))
        shutil.rmtree(work, ignore_errors=True)
    return results


def spelled_with_trailing_blanks(tool, reference):
    """Paths that the system reads as house.x and house_atlas.json open them."""
    results = []
    for source in ("house.x ", "house.x   ", "house.x."):
        work = fresh_work()
        status, stdout, stderr = tool.run(
            "quorvix.exe", ["--no-pause", "--atlas", "house_atlas.json  ", source], work)
        problems = []
        if status != 0 or "File Name" in stdout or stderr:
            problems.append("the run failed (%d):\n%s%r" % (status, stdout, stderr))
        problems += check_files(work, source + "_m.x", reference)
        results.append(("path %r" % source, problems))
        shutil.rmtree(work, ignore_errors=True)
    return results


def preview_naming_the_atlas_beyond_ascii(tool):
    """The preview may not replace the atlas, whatever letters its folder's name has: refused
    before anything is read."""
    work = fresh_work()
    folder = os.path.join(work, "t\u20acx")
    os.mkdir(folder)
    atlas = os.path.join(folder, "house_atlas.json")
    shutil.move(os.path.join(work, "house_atlas.json"), atlas)
    before = read(atlas)
    inside = "t\u20acx/house_atlas.json"
    # A UTF-8 locale makes Wine hand the name to the program in the ANSI code page (1252), where
    # the euro sign is a byte that Latin-1 reads as another character.
    status, stdout, stderr = tool.run(
        "quorvix.exe", ["--no-pause", "--atlas", inside, "--preview", inside, "house.x"], work,
        locale="C.UTF-8")
    problems = []
    if status != 1 or "Error : 書き込み先が読み込むファイルと同じです" not in stdout or stderr:
        problems.append("the preview was not refused (%d):\n%s%r" % (status, stdout, stderr))
    if read(atlas) != before:
        problems.append("the atlas description was replaced")
    names = sorted(os.listdir(work)) + sorted(os.listdir(folder))
    if names != ["house.x", "t\u20acx", "house_atlas.json"]:
        problems.append("the work folder holds %r" % names)
    shutil.rmtree(work, ignore_errors=True)
    return [("preview naming the atlas in folder t\u20acx", problems)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the folder of quorvix.exe and quorvix_hold_open.exe")
    parser.add_argument("--runner", default="", help="a command that runs Windows programs (e.g. wine)")
    options = parser.parse_args()
    tool = Runner(options.runner.split(), os.path.abspath(options.build))

    reference = plain_output(tool)
    results = (held_elsewhere(tool, reference) + spelled_with_trailing_blanks(tool, reference) +
               preview_naming_the_atlas_beyond_ascii(tool))
    failed = 0
    for name, problems in results:
        if problems:
            failed += 1
            print("FAIL %s" % name)
            for problem in problems:
                print("  " + problem.replace("\n", "\n  "))
        else:
            print("ok   %s" % name)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
