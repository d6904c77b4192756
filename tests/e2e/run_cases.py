#!/usr/bin/env python3
"""Runs the tool's end-to-end cases against a built executable.

Each case is a folder under cases/ with a case.json:
  args     the command-line arguments (files are named relative to the work folder)
  stdin    text given on standard input (optional; default empty); "{work}" in it stands for the
           work folder's absolute path, and that path in standard output is compared and
           recorded as "{work}"
  status   the expected exit status
  locale   LC_ALL for the run (optional; default "C", which gives the CP932 texts)
  encoding "cp932" or "utf-8": how standard output is expected (optional; default from locale)
  files    {"name in the work folder": "path under tests/data"} (optional)
  expected_files  {"name in the work folder": "path under tests/data"}: outputs checked exactly
           like those in expected/, kept once under tests/data for the cases that share them
           (optional)
  assimp   false to skip the read-back check of the written .x files (optional)
  assimp_meshes  the number of meshes the read-back must find in each written .x file (optional)
  posix_only  true for a case that only makes sense on POSIX (a path dropped onto a POSIX
           terminal); skipped with --windows (optional)
  dds      true for a case that writes DDS pages, which the Windows build refuses to (its
           refusal is checked by tests/windows/windows_rules.py); skipped with --windows
           (optional)
and beside it:
  stdout.txt  the expected standard output as UTF-8 text; it is compared byte for byte after
              conversion to CP932 (unless the locale is UTF-8)
  stderr.txt  the expected standard error, compared the same way (optional; without it standard
              error must be empty); "{cause}" stands for the system's own words for an error,
              which differ between systems and languages
  input/      files copied into the work folder before the run (optional)
  expected/   files that must exist after the run, byte for byte (optional)

After every run the work folder must hold exactly the input files, unchanged, and the expected
files: nothing the user had is touched and no temporary file is left behind.

--record writes each run's standard output and new or changed files into stdout.txt and
expected/, but never touches a file named in expected_files: where the run's output differs
from such a shared file it says so and leaves the file as it is.

Every case runs twice, with "--threads 1" and with "--threads 4" ahead of its arguments: the
expectations hold for both, as the output never depends on the number of threads. A case that
gives --threads itself gives it later, so its own count is the one checked and used.

With --windows the executable is the Windows build (run through --runner, e.g. wine) and the same
expectations hold but for what the system itself does differently: standard output has CR LF
line ends, the pause prompt is the command processor's own, and the fixed texts are CP932
whatever the locale unless the case asks for an encoding, and a written PNG may be deflated
differently (that build deflates with zlib): its image data must inflate to the same filtered
rows, and every other chunk must match byte for byte. A case that fails there with Wine's own
client or server error on standard error (not the tool's) is run once more, and the log says so;
it passes only if that run passes whole.
"""

import argparse
import filecmp
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
# The prompt the tool prints itself where there is no "pause" command.
OWN_PAUSE_PROMPT = "続行するには何かキーを押してください . . . \n"
# What Wine writes on a program's standard error when its own client or server fails (as
# "wine client error:258: sendmsg: Socket operation on non-socket"), and its internal "err:"
# channel lines: the program did not get the run it asked for.
WINE_OWN_ERROR = re.compile(rb"^(?:wine client error:|wineserver:|(?:[0-9a-f]+:)?err:\w+:)[^\r\n]*",
                            re.M)


def wine_own_error(stderr):
    """The first line of Wine's own error in a run's standard error, or None."""
    found = WINE_OWN_ERROR.search(stderr or b"")
    return found.group(0).decode("utf-8", "replace") if found else None


def snapshot(folder):
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def written_mesh_summary(path):
    """Faces, face corners and the bounding box of the used vertices of a file this tool wrote."""
    text = open(path, "rb").read().decode("latin-1")
    faces = corners = 0
    low = [float("inf")] * 3
    high = [float("-inf")] * 3
    for mesh in re.finditer(r"Mesh [^\r\n]* \{\r\n (-?\d+);\r\n(.*?);;\r\n\r\n (-?\d+);\r\n(.*?);;\r\n\r\n", text, re.S):
        vertices = [tuple(float(x) for x in v.split(";")[:3])
                    for v in re.findall(r" ([-\d.]+;[-\d.]+;[-\d.]+);", mesh.group(2) + ";")]
        for face in re.findall(r" (\d+);([\d,-]*);", mesh.group(4) + ";"):
            count = int(face[0])
            faces += 1
            corners += count
            for index in face[1].split(",")[:count]:
                vertex = vertices[int(index)]
                for axis in range(3):
                    low[axis] = min(low[axis], vertex[axis])
                    high[axis] = max(high[axis], vertex[axis])
    # The reader turns the left-handed file right-handed by mirroring z (the cases' scenes keep
    # their frames' transforms at identity, so nothing else moves).
    low[2], high[2] = -high[2], -low[2]
    return faces, corners, low, high


def assimp_check(path, meshes=None):
    """The file must load in a real .x reader with the faces, corners and bounds written, and
    with `meshes` meshes where that is given."""
    if not shutil.which("assimp"):
        return "assimp is not installed (scripts/setup installs assimp-utils)"
    run = subprocess.run(["assimp", "info", path, "-r"], capture_output=True, encoding="utf-8",
                         errors="replace")
    if run.returncode != 0 or "Importing file ...                   OK" not in run.stdout:
        return "assimp cannot read %s:\n%s%s" % (path, run.stdout, run.stderr)
    if meshes is not None:
        reported_meshes = int(re.search(r"^Meshes:\s+(\d+)", run.stdout, re.M).group(1))
        if reported_meshes != meshes:
            return "assimp reads %d meshes in %s, expected %d" % (reported_meshes, path, meshes)
    faces, corners, low, high = written_mesh_summary(path)
    reported_faces = int(re.search(r"^Faces:\s+(\d+)", run.stdout, re.M).group(1))
    reported_vertices = int(re.search(r"^Vertices:\s+(\d+)", run.stdout, re.M).group(1))
    if (reported_faces, reported_vertices) != (faces, corners):
        return "assimp reads %d faces / %d vertices in %s, written %d / %d" % (
            reported_faces, reported_vertices, path, faces, corners)
    if faces:
        for label, expected in (("Minimum", low), ("Maximum", high)):
            found = re.search(label + r" point\s+\(([-\d.]+) ([-\d.]+) ([-\d.]+)\)", run.stdout)
            values = [float(found.group(i)) for i in (1, 2, 3)]
            if any(abs(a - b) > 1e-5 for a, b in zip(values, expected)):
                return "assimp's %s point %s differs from the written %s" % (label, values, expected)
    return None


def shared_expectations(case):
    """The case's expected_files: name in the work folder -> (bytes, where they are kept)."""
    shared = {}
    for name, source in case.get("expected_files", {}).items():
        with open(os.path.join(DATA, source), "rb") as f:
            shared[os.path.normpath(name)] = (f.read(), "tests/data/" + source)
    return shared


def record(case_dir, run, work, before, utf8, shared):
    """Writes what a run produced as the case's expectation, for review before it is committed.

    A shared expected file serves other cases too, so a differing output is only reported."""
    with open(os.path.join(case_dir, "stdout.txt"), "w", encoding="utf-8", newline="") as f:
        f.write(run.stdout.decode("utf-8" if utf8 else "cp932"))
    stderr_path = os.path.join(case_dir, "stderr.txt")
    if run.stderr:
        with open(stderr_path, "w", encoding="utf-8", newline="") as f:
            f.write(run.stderr.decode("utf-8" if utf8 else "cp932"))
    elif os.path.exists(stderr_path):
        os.remove(stderr_path)
    after = snapshot(work)
    for name, (content, source) in shared.items():
        if after.get(name) != content:
            if name in after:
                note = "%s differs from the shared %s, which is left as it is"
            else:
                note = "%s was not written; the shared %s is left as it is"
            print("NOT RECORDED %s: %s" % (os.path.basename(case_dir), note % (name, source)))
    expected_dir = os.path.join(case_dir, "expected")
    shutil.rmtree(expected_dir, ignore_errors=True)
    for name, content in after.items():
        if before.get(name) != content and name not in shared:
            os.makedirs(os.path.dirname(os.path.join(expected_dir, name)), exist_ok=True)
            with open(os.path.join(expected_dir, name), "wb") as f:
                f.write(content)


def command_processor_pause(runner, env, known={}):
    """What the command processor prints for "pause" in this environment, with input at its end."""
    key = env.get("LC_ALL")
    if key not in known:
        for attempt in range(2):
            run = subprocess.run(runner + ["cmd", "/c", "pause"], stdin=subprocess.DEVNULL,
                                 capture_output=True, env=env, timeout=60)
            if run.returncode == 0 and run.stdout:
                break
            wine_error = wine_own_error(run.stderr)
            if attempt or not wine_error:
                raise RuntimeError("cmd /c pause failed: %r %r" % (run.stdout, run.stderr))
            print("rerun cmd /c pause after Wine's own error: %s" % wine_error)
        known[key] = run.stdout.replace(b"\r\n", b"\n")
    return known[key]


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_parts(content):
    """A PNG's chunks other than its image data, in order, and its image data inflated; None for
    anything that is not a whole PNG."""
    if not content.startswith(PNG_SIGNATURE):
        return None
    chunks, deflated, at = [], b"", len(PNG_SIGNATURE)
    while at + 12 <= len(content):
        length, kind = struct.unpack(">I4s", content[at:at + 8])
        chunk = content[at:at + 12 + length]
        if len(chunk) != 12 + length:
            return None
        if kind == b"IDAT":
            deflated += chunk[8:-4]
        else:
            chunks.append(chunk)
        at += 12 + length
    try:
        return chunks, zlib.decompress(deflated)
    except zlib.error:
        return None


def same_output(name, got, expected, windows):
    """Whether a written file is what was expected: byte for byte, or with --windows a PNG whose
    image data inflates to the same rows."""
    if got == expected:
        return True
    if not (windows and name.lower().endswith(".png")):
        return False
    parts = png_parts(got)
    return parts is not None and parts == png_parts(expected)


def not_on_windows(case_dir):
    """Why a case is not run with --windows, or None."""
    with open(os.path.join(case_dir, "case.json"), encoding="utf-8") as f:
        case = json.load(f)
    if case.get("posix_only", False):
        return "POSIX only"
    if case.get("dds", False):
        return "the Windows build writes no DDS"
    return None


# Each case runs once per count, the count given ahead of the case's own arguments.
THREAD_COUNTS = ("1", "4")


def run_case(case_dir, executable, runner, recording=False, windows=False, threads="1"):
    """The case's problems, its work folder and the first line of Wine's own error on the run's
    standard error (None where there is none)."""
    with open(os.path.join(case_dir, "case.json"), encoding="utf-8") as f:
        case = json.load(f)
    work = tempfile.mkdtemp(prefix="quorvix-e2e-")
    try:
        if os.path.isdir(os.path.join(case_dir, "input")):
            shutil.copytree(os.path.join(case_dir, "input"), work, dirs_exist_ok=True)
        for name, source in case.get("files", {}).items():
            os.makedirs(os.path.dirname(os.path.join(work, name)) or work, exist_ok=True)
            shutil.copyfile(os.path.join(DATA, source), os.path.join(work, name))
        before = snapshot(work)
        shared = shared_expectations(case)

        locale = case.get("locale", "C")
        env = dict(os.environ, LC_ALL=locale)
        stdin = case.get("stdin", "").replace("{work}", work).encode("utf-8")
        run = subprocess.run(runner + [executable, "--threads", threads] + case["args"], cwd=work, input=stdin,
                             capture_output=True, env=env, timeout=120)
        if "{work}" in case.get("stdin", ""):
            run.stdout = run.stdout.replace(work.encode("utf-8"), b"{work}")

        # Windows has no locale rule for the fixed texts.
        default_encoding = "utf-8" if "utf" in locale.lower() and not windows else "cp932"
        utf8 = case.get("encoding", default_encoding) == "utf-8"
        if recording:
            record(case_dir, run, work, before, utf8, shared)
        problems = []
        expected_text = open(os.path.join(case_dir, "stdout.txt"), encoding="utf-8").read()
        expected_stdout = expected_text.encode("utf-8" if utf8 else "cp932")
        stdout = run.stdout
        if windows:
            stdout = stdout.replace(b"\r\n", b"\n")
            expected_stdout = expected_stdout.replace(
                OWN_PAUSE_PROMPT.encode("utf-8" if utf8 else "cp932"), command_processor_pause(runner, env))
        if stdout != expected_stdout:
            codec = "utf-8" if utf8 else "cp932"
            shown = stdout.decode(codec, errors="replace")
            if windows:
                expected_text = expected_stdout.decode(codec, errors="replace")
            problems.append("standard output differs:\n--- expected\n%s--- got\n%s" % (expected_text, shown))
        if run.returncode != case["status"]:
            problems.append("exit status %d, expected %d" % (run.returncode, case["status"]))
        stderr_path = os.path.join(case_dir, "stderr.txt")
        expected_stderr = b""
        if os.path.exists(stderr_path):
            expected_stderr = open(stderr_path, encoding="utf-8").read().encode("utf-8" if utf8 else "cp932")
        stderr = run.stderr.replace(b"\r\n", b"\n") if windows else run.stderr
        pattern = re.escape(expected_stderr).replace(re.escape(b"{cause}"), b"[^\n]*")
        if not re.fullmatch(pattern, stderr):
            problems.append("standard error %r, expected %r" % (run.stderr[:2000], expected_stderr[:2000]))

        after = snapshot(work)
        expected_dir = os.path.join(case_dir, "expected")
        expected_files = snapshot(expected_dir) if os.path.isdir(expected_dir) else {}
        sources = {name: "expected/" + name for name in expected_files}
        for name, (content, source) in shared.items():
            if name in expected_files:
                problems.append("%s is expected both in expected/ and in expected_files" % name)
            expected_files[name] = content
            sources[name] = source
        for name, content in before.items():
            if name not in expected_files and after.get(name) != content:
                problems.append("input file %s was changed or removed" % name)
        for name, content in expected_files.items():
            if name not in after:
                problems.append("expected output %s was not written" % name)
            elif not same_output(name, after[name], content, windows):
                problems.append("output %s differs from %s (got it in %s)" % (name, sources[name], work))
        for name in after:
            if name not in before and name not in expected_files:
                problems.append("unexpected file left behind: %s" % name)
        if case.get("assimp", True):
            for name in expected_files:
                if name.lower().endswith(".x") and name in after:
                    problem = assimp_check(os.path.join(work, name), case.get("assimp_meshes"))
                    if problem:
                        problems.append(problem)
        return problems, work, wine_own_error(run.stderr)
    except subprocess.TimeoutExpired as timeout:
        return ["the run did not end within 120 s"], work, wine_own_error(timeout.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="the quorvix executable")
    parser.add_argument("--runner", default="", help="a command that runs the executable (e.g. wine)")
    parser.add_argument("--windows", action="store_true",
                        help="the executable is the Windows build (see above for what differs)")
    parser.add_argument("--cases", default=os.path.join(HERE, "cases"))
    parser.add_argument("--only", action="append", help="run only these cases")
    parser.add_argument("--keep", action="store_true", help="keep the work folders of failed cases")
    parser.add_argument("--record", action="store_true",
                        help="write each run's output as its expectation (review before committing)")
    options = parser.parse_args()
    if options.windows and options.record:
        parser.error("expectations are recorded from the Linux build only")

    names = sorted(os.listdir(options.cases))
    if options.only:
        names = [n for n in names if n in options.only]
    runner = options.runner.split() if options.runner else []
    failed = skipped = reruns = 0
    for name in names:
        why = not_on_windows(os.path.join(options.cases, name)) if options.windows else None
        if why:
            skipped += 1
            print("skip %s (%s)" % (name, why))
            continue
        # A recording is made once, on one thread.
        for threads in THREAD_COUNTS[:1] if options.record else THREAD_COUNTS:
            arguments = (os.path.join(options.cases, name), os.path.abspath(options.exe), runner,
                         options.record, options.windows, threads)
            problems, work, wine_error = run_case(*arguments)
            if problems and options.windows and wine_error:
                # Wine failed, not the tool: the case gets one more run, which decides.
                print("rerun %s (--threads %s) after Wine's own error: %s" % (name, threads, wine_error))
                reruns += 1
                shutil.rmtree(work, ignore_errors=True)
                problems, work, wine_error = run_case(*arguments)
            if problems:
                failed += 1
                print("FAIL %s (--threads %s)" % (name, threads))
                for problem in problems:
                    print("  " + problem.replace("\n", "\n  "))
            else:
                print("ok   %s (--threads %s)" % (name, threads))
            if not (problems and options.keep):
                shutil.rmtree(work, ignore_errors=True)
    ran = (len(names) - skipped) * (1 if options.record else len(THREAD_COUNTS))
    print("%d of %d case runs passed" % (ran - failed, ran) + (", %d skipped" % skipped if skipped else "") +
          (", %d rerun after Wine's own error" % reruns if reruns else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
