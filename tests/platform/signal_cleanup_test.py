#!/usr/bin/env python3
"""A signal that ends a run while it writes its output leaves no temporary file behind.

Each case runs the built program over a large generated scene, holds it stopped (SIGSTOP) once
its temporary `.quorvix-*` file has data in it, sends the signal and lets it go on. The run must
end with that signal's status, the temporary file must be gone and the output that was there
before must be as it was.

    signal_cleanup_test.py --exe PATH [--also-disabled]

Cases whose name starts with DISABLED_ show a known fault; they run with --also-disabled only.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GENMESH = os.path.join(HERE, "..", "..", "bench", "genmesh")
EARLIER = b"an earlier output\n"

# (name, signal, whether the run starts with the signal ignored)
CASES = [
    ("SIGTERM", signal.SIGTERM, False),
    ("SIGINT", signal.SIGINT, False),
    ("SIGHUP", signal.SIGHUP, False),
    # A run started with SIGHUP ignored, as nohup starts it, goes on through a hangup that comes
    # while it writes, and writes the output.
    ("SIGHUP ignored from the start, as under nohup", signal.SIGHUP, True),
]


def state(pid):
    with open("/proc/%d/stat" % pid) as f:
        text = f.read()
    return text[text.rindex(")") + 2]


def stop(pid):
    """Stops the process and waits until it is stopped; False once it has exited."""
    os.kill(pid, signal.SIGSTOP)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        now = state(pid)
        if now in "Tt":
            return True
        if now in "ZX":
            return False
        time.sleep(0.0002)
    raise RuntimeError("process %d did not stop" % pid)


def temporary_with_data(work):
    for name in os.listdir(work):
        if name.startswith(".quorvix-") and os.path.getsize(os.path.join(work, name)) > 0:
            return name
    return None


def hold_while_writing(process, work):
    """Lets the run go on in small steps; True when it is held stopped with its temporary file
    holding data (so its write has begun), False when it ended before that was seen."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        if not stop(process.pid):
            return False
        if temporary_with_data(work):
            return True
        os.kill(process.pid, signal.SIGCONT)
        time.sleep(0.001)
    raise RuntimeError("the run was never seen writing within 120 s")


def run_case(exe, scene, work, sent, ignored):
    """The problems of one case run in the fresh folder `work`; None when the run ended before
    it was seen writing."""
    os.mkdir(work)
    for name in ("scene.x", "atlas.json"):
        os.link(os.path.join(scene, name), os.path.join(work, name))
    output = os.path.join(work, "out.x")
    with open(output, "wb") as f:
        f.write(EARLIER)

    def dispositions():
        # A run started from a background job inherits ignored signals; these runs must not.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)
        if ignored:
            signal.signal(sent, signal.SIG_IGN)

    process = subprocess.Popen([exe, "--no-pause", "--atlas", "atlas.json", "-o", "out.x", "scene.x"],
                               cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, preexec_fn=dispositions)
    try:
        if not hold_while_writing(process, work):
            process.wait(timeout=60)
            return None
        os.kill(process.pid, sent)
        os.kill(process.pid, signal.SIGCONT)
        status = process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    problems = []
    left = sorted(set(os.listdir(work)) - {"scene.x", "atlas.json", "out.x"})
    if left:
        problems.append("left behind: %s" % ", ".join(left))
    with open(output, "rb") as f:
        written = f.read()
    if ignored:
        if status != 0:
            problems.append("exit status %d, expected 0" % status)
        if not written.startswith(b"xof "):
            problems.append("out.x was not written")
    else:
        if status != -sent:
            problems.append("exit status %d, expected %d (ended by the signal)" % (status, -sent))
        if written != EARLIER:
            problems.append("out.x was changed")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="the quorvix executable")
    parser.add_argument("--also-disabled", action="store_true", help="run the DISABLED_ cases too")
    options = parser.parse_args()
    exe = os.path.abspath(options.exe)
    work = tempfile.mkdtemp(prefix="quorvix-signals-")
    scene = os.path.join(work, "scene")
    os.mkdir(scene)
    failed = ran = runs = 0
    try:
        subprocess.run([sys.executable, GENMESH, "300000", "8", os.path.join(scene, "scene.x"),
                        os.path.join(scene, "atlas.json")], check=True)
        for name, sent, ignored in CASES:
            if name.startswith("DISABLED_") and not options.also_disabled:
                print("disabled %s" % name)
                continue
            ran += 1
            # A run that ends before it is seen writing says nothing; it is tried again.
            for _ in range(5):
                runs += 1
                problems = run_case(exe, scene, os.path.join(work, str(runs)), sent, ignored)
                if problems is not None:
                    break
            else:
                problems = ["the run was never held while writing its output"]
            if problems:
                failed += 1
                print("FAIL %s" % name)
                for problem in problems:
                    print("  " + problem)
            else:
                print("ok   %s" % name)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d of %d cases passed" % (ran - failed, ran))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
