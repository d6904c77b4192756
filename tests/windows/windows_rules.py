#!/usr/bin/env python3
"""The file rules that only the Windows build has, checked by running it (under Wine):

- a file that another program holds open for writing cannot be read, and gives the two lines of
  a file that cannot be opened; one held open for reading only can still be read;
- the system ignores trailing spaces (and dots) in a path, so such a spelling opens the file;
- paths are in the ANSI code page: a preview that names the atlas in a folder with a non-ASCII
  name is refused like any other preview that names a file the run reads;
- the paths the run writes may be longer than MAX_PATH;
- the build has no block encoder: DDS pages are refused as a bad command line, nothing written.

Runs quorvix.exe and quorvix_hold_open.exe from --build through --runner. A check that fails
with Wine's own client or server error on a program's standard error is run once more, and the
log says so; it passes only if that run passes whole.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from run_cases import wine_own_error  # noqa: E402

EXAMPLES = os.path.join(HERE, "..", "..", "examples")
INPUTS = ("house.x", "house_atlas.json")
CANNOT_READ_HOUSE = "[1] house.x\nError : 指定されたファイルの読み込みに失敗しました\nFile Name : house.x\n"
NO_DDS = ("Error : この版は DDS のページを書き出せません (--page-format dds)\n"
          "使い方 : quorvix [オプション] xFile [xFile ...]\n")


class Runner:
    def __init__(self, runner, build):
        self.runner = runner
        self.build = build
        self.wine_errors = []  # the first line of Wine's own error of each run that had one

    def run(self, program, args, work, locale="C"):
        """Exit status, standard output as text with LF line ends, standard error."""
        try:
            run = subprocess.run(self.runner + [os.path.join(self.build, program)] + args, cwd=work,
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 env=dict(os.environ, LC_ALL=locale), timeout=60)
            status, stdout, stderr = run.returncode, run.stdout, run.stderr
        except subprocess.TimeoutExpired as timeout:
            status, stdout = -1, timeout.stdout or b""
            stderr = (timeout.stderr or b"") + b"\n(the run did not end within 60 s)"
        wine_error = wine_own_error(stderr)
        if wine_error:
            self.wine_errors.append(wine_error)
        return status, stdout.replace(b"\r\n", b"\n").decode("cp932", "replace"), stderr

    def once_more_after_wine_error(self, name, check, failed=bool):
        """Runs `check`; where `failed` says its result is a failure and Wine's own error came up,
        runs it once more. A check's result is its list of problems unless `failed` says other."""
        self.wine_errors = []
        result = check()
        if failed(result) and self.wine_errors:
            print("rerun %s after Wine's own error: %s" % (name, self.wine_errors[0]))
            self.wine_errors = []
            result = check()
        return result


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
    """The output of a plain run, or None where the run failed, saying why."""
    work = fresh_work()
    try:
        status, stdout, stderr = tool.run("quorvix.exe", ["--no-pause", "--atlas", "house_atlas.json", "house.x"], work)
        if status != 0 or stderr:
            print("the plain run failed (%d):\n%s%r" % (status, stdout, stderr))
            return None
        return read(os.path.join(work, "house.x_m.x"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def held_elsewhere(tool, reference, access, status, written):
    """Another process holds house.x open (for "read" or "write") while quorvix reads it: the
    exit status, and whether the output is written."""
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
    shutil.rmtree(work, ignore_errors=True)
    return problems


def spelled_with_trailing_blanks(tool, reference, source):
    """A path that the system reads as house.x opens it, and so does the atlas's."""
    work = fresh_work()
    status, stdout, stderr = tool.run(
        "quorvix.exe", ["--no-pause", "--atlas", "house_atlas.json  ", source], work)
    problems = []
    if status != 0 or "File Name" in stdout or stderr:
        problems.append("the run failed (%d):\n%s%r" % (status, stdout, stderr))
    problems += check_files(work, source + "_m.x", reference)
    shutil.rmtree(work, ignore_errors=True)
    return problems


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
    return problems


def written_beyond_max_path(tool, reference):
    """A merged file and a picture whose paths are longer than MAX_PATH are written, through
    temporary files beside them."""
    work = fresh_work()
    folder = "/".join(["f" * 100] * 3)
    os.makedirs(os.path.join(work, folder))
    output = folder + "/" + "m" * 40 + ".x"
    status, stdout, stderr = tool.run(
        "quorvix.exe", ["--no-pause", "--atlas", "house_atlas.json", "-o", output, "--preview",
                        folder + "/picture.svg", "house.x"], work)
    problems = []
    if status != 0 or "Error" in stdout or stderr:
        problems.append("the run failed (%d):\n%s%r" % (status, stdout, stderr))
    written = os.path.join(work, output)
    if not os.path.exists(written) or read(written) != reference:
        problems.append("the merged file differs from the output of a plain run")
    names = sorted(os.listdir(os.path.join(work, folder)))
    if names != sorted(["m" * 40 + ".x", "picture.svg"]):
        problems.append("the deepest folder holds %r" % names)
    shutil.rmtree(work, ignore_errors=True)
    return problems


def dds_pages_refused(tool):
    """--page-format dds ends the run as a bad command line, before anything is read."""
    work = fresh_work()
    status, stdout, stderr = tool.run(
        "quorvix.exe", ["--no-pause", "--page-format", "dds", "--pack", "atlas.png", "house.x"], work)
    problems = []
    if status != 2 or stdout != NO_DDS or stderr:
        problems.append("DDS pages were not refused (%d):\n%s%r" % (status, stdout, stderr))
    problems += check_files(work, None, None)
    shutil.rmtree(work, ignore_errors=True)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the folder of quorvix.exe and quorvix_hold_open.exe")
    parser.add_argument("--runner", default="", help="a command that runs Windows programs (e.g. wine)")
    options = parser.parse_args()
    tool = Runner(options.runner.split(), os.path.abspath(options.build))

    reference = tool.once_more_after_wine_error("the plain run", lambda: plain_output(tool),
                                                failed=lambda output: output is None)
    if reference is None:
        return 1
    # Each check: its name, and what it finds wrong.
    checks = [
        ("held open for writing", lambda: held_elsewhere(tool, reference, "write", 1, False)),
        ("held open for reading", lambda: held_elsewhere(tool, reference, "read", 0, True)),
    ]
    for source in ("house.x ", "house.x   ", "house.x."):
        checks.append(("path %r" % source,
                       lambda source=source: spelled_with_trailing_blanks(tool, reference, source)))
    checks.append(("preview naming the atlas in folder t\u20acx",
                   lambda: preview_naming_the_atlas_beyond_ascii(tool)))
    checks.append(("paths longer than MAX_PATH", lambda: written_beyond_max_path(tool, reference)))
    checks.append(("DDS pages refused", lambda: dds_pages_refused(tool)))
    results = [(name, tool.once_more_after_wine_error(name, check)) for name, check in checks]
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
