#!/usr/bin/env python3
"""The Windows stage's rule for Wine's own failures, with a stand-in for wine that runs the Linux
build and adds what Wine would: a case whose run meets Wine's own client error runs once more and
passes when that run passes; a real difference in the tool's output still fails, and so does the
tool's own crash as Wine reports it; no case gets more than one more run.

    wine_rerun_test.py --exe QUORVIX
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_CASES = os.path.join(HERE, "..", "e2e", "run_cases.py")
CASE = "options_threads_past_1024"

# Runs the program it is given, then adds to its output what the mode asks for; "cmd /c pause"
# prints the tool's own prompt.
STAND_IN = r'''
import os, subprocess, sys
mode, counter = os.environ["STAND_IN_MODE"].split(","), os.environ["STAND_IN_COUNTER"]
if sys.argv[1:3] == ["cmd", "/c"]:
    sys.stdout.buffer.write("続行するには何かキーを押してください . . . \n".encode("cp932"))
    sys.exit(0)
with open(counter, "a") as f:
    f.write("run\n")
first = open(counter).read().count("run") == 1
run = subprocess.run(sys.argv[1:], capture_output=True)
stdout, stderr, status = run.stdout, run.stderr, run.returncode
if "client error always" in mode or ("client error once" in mode and first):
    stderr += b"wine client error:258: sendmsg: Socket operation on non-socket\n"
if "different output" in mode:
    stdout += b"one line more\n"
if "tool crash" in mode:
    stderr += b"wine: Unhandled page fault on read access to 0000000000000000 at address 000000014000100A (thread 0024), starting debugger...\n"
    status = 5
sys.stdout.buffer.write(stdout)
sys.stderr.buffer.write(stderr)
sys.exit(status)
'''


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quorvix-rerun-")
    stand_in = os.path.join(work, "wine_stand_in.py")
    with open(stand_in, "w", encoding="utf-8") as f:
        f.write(STAND_IN)
    scenarios = [
        # mode, exit status of the runner, reruns, runs of the tool (the case runs with two
        # thread counts)
        ("client error once", 0, 1, 3),
        ("client error once,different output", 1, 1, 3),
        ("client error always", 1, 2, 4),
        ("tool crash", 1, 0, 2),
    ]
    problems = []
    try:
        problems = run_scenarios(options.exe, work, stand_in, scenarios)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(problem)
    print("%d passed, %d failed" % (len(scenarios) - len(problems), len(problems)))
    return 1 if problems else 0


def run_scenarios(exe, work, stand_in, scenarios):
    problems = []
    for number, (mode, status, reruns, runs) in enumerate(scenarios):
        counter = os.path.join(work, "runs%d" % number)
        open(counter, "w").close()
        run = subprocess.run(
            [sys.executable, RUN_CASES, "--windows", "--runner", sys.executable + " " + stand_in,
             "--exe", exe, "--only", CASE],
            capture_output=True, text=True, encoding="utf-8", errors="replace",
            env=dict(os.environ, STAND_IN_MODE=mode, STAND_IN_COUNTER=counter))
        log = run.stdout + run.stderr
        rerun_lines = re.findall(r"^rerun %s \(--threads \d\) after Wine's own error: wine client "
                                 r"error:258: sendmsg: Socket operation on non-socket$" % CASE, log, re.M)
        got_runs = open(counter).read().count("run")
        if (run.returncode, len(rerun_lines), got_runs) != (status, reruns, runs):
            problems.append("%s: exit status %d, %d reruns, %d runs; expected %d, %d, %d:\n%s" % (
                mode, run.returncode, len(rerun_lines), got_runs, status, reruns, runs, log))
    return problems


if __name__ == "__main__":
    sys.exit(main())
