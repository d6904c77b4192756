#!/usr/bin/env python3
"""Builds that merge through the tool with --depfile, under GNU make and under ninja: the first
build merges, the second does nothing, and touching a file the run read (an input, the atlas, a
texture image with --pack) merges again, once. A table of names with the characters make and
ninja read specially (blanks, "#", "$", ":", "%", backslashes) runs the same way, each name as an
input, the atlas, a texture image or an output. Every "touch" sets its modification time by hand,
so no build waits.

    depfile_make_test.py --exe QUORVIX --source SOURCE
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

# One build: how the tool runs and what it is given. `output` is the merged file, with its
# spelling in a make file's target written out by hand; `outputs` what else the run writes;
# `files` the inputs, by name in the build folder and where they come from; `touched` the
# files whose change must merge again, in order.
#
# The names below are ones make and ninja both read back from the tool's rule; the tool refuses
# the others (tests/driver/make_rule_test.cpp).


def scenarios(source):
    examples = os.path.join(source, "examples")
    pack = os.path.join(source, "tests", "data", "pack")
    house = os.path.join(examples, "house.x")
    atlas = os.path.join(examples, "house_atlas.json")
    images = {"wall.tga": os.path.join(pack, "small.tga"),
              "side.png": os.path.join(pack, "small.png"),
              "roof.png": os.path.join(pack, "small.png")}

    def with_atlas(label, input_name, atlas_name, output, spelled):
        return {"label": label, "args": ["--atlas", atlas_name, "-o", output, input_name],
                "output": (output, spelled), "outputs": [],
                "files": {input_name: house, atlas_name: atlas},
                "touched": [atlas_name, input_name]}

    def packed(label, side_name, atlas_name, output="merged.x", spelled="merged.x"):
        stem = atlas_name.rsplit(".", 1)[0]
        files = dict(images)
        del files["side.png"]
        files[side_name] = images["side.png"]
        return {"label": label, "args": ["--pack", atlas_name, "-o", output, "house.x"],
                "output": (output, spelled), "outputs": [atlas_name, stem + ".json"],
                "files": dict(files, **{"house.x": (house, side_name)}),
                "touched": [side_name, "wall.tga", "house.x"]}

    return [
        with_atlas("atlas", "house.x", "my atlas.json", "merged scene.x", r"merged\ scene.x"),
        packed("pack", "side.png", "my atlas.png"),
        with_atlas("signs in an atlas's name", "house.x", "#1 $cost: 100% (a,b).json",
                   "merged.x", "merged.x"),
        with_atlas("a backslash before a blank in an input", "back\\ slash.x", "atlas.json",
                   "merged.x", "merged.x"),
        with_atlas("backslashes and UTF-8 in an input", "\u65e5\u672c\\\u8a9e {1}.x",
                   "atlas.json", "merged.x", "merged.x"),
        with_atlas("signs in an output", "house.x", "atlas.json", "out #1 $x:y!@+,~.x",
                   r"out\ \#1\ $$x\:y!@+,~.x"),
        with_atlas("a backslash before a blank in an output", "house.x", "atlas.json",
                   "back\\ slash_m.x", r"back\\\ slash_m.x"),
        packed("signs in a texture image found by --pack", "side #2 $3: 40%.png", "atlas.png"),
        packed("signs in the pages", "side.png", "pages #1 $2:3.png"),
    ]


class Clock:
    """Modification times set by hand, each later than the one before: make and ninja see every
    change without the test waiting out the file systems' timestamp resolution. They start well
    in the past, so that none lies in the future of a file the tool writes."""

    def __init__(self):
        self.now = int(time.time()) - 100000

    def stamp(self, path):
        self.now += 10
        os.utime(path, (self.now, self.now))


def command_of(exe, scenario):
    return " ".join(shlex.quote(arg) for arg in
                    [exe, "--no-pause", "--lang", "en", "--depfile", "merged.d"] + scenario["args"])


def makefile_of(exe, scenario):
    # No prerequisites of its own: the rule the tool writes gives them all.
    return "%s:\n\t%s\n-include merged.d\n" % (scenario["output"][1],
                                               command_of(exe, scenario).replace("$", "$$"))


def ninja_file_of(exe, scenario):
    def spelled(name):
        return name.replace("$", "$$").replace(" ", "$ ").replace(":", "$:")
    outputs = [scenario["output"][0]] + scenario["outputs"]
    return ("rule merge\n  command = %s\n  depfile = merged.d\nbuild %s: merge\n"
            % (command_of(exe, scenario).replace("$", "$$"), " ".join(map(spelled, outputs))))


def make(work):
    return subprocess.run(["make", "--no-print-directory"], cwd=work, capture_output=True,
                          text=True, stdin=subprocess.DEVNULL)


def ninja(work):
    return subprocess.run(["ninja"], cwd=work, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)


TOOLS = [("make", "Makefile", makefile_of, make), ("ninja", "build.ninja", ninja_file_of, ninja)]


def write_input(work, name, origin):
    if isinstance(origin, tuple):
        # house.x with its side texture named otherwise.
        path, new = origin
        with open(path, encoding="ascii") as f:
            text = f.read()
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.write(text.replace('"side.png"', '"%s"' % new))
    else:
        shutil.copy(origin, os.path.join(work, name))


def run_scenario(exe, scenario, tool):
    tool_name, build_file, build_file_of, build = tool
    work = tempfile.mkdtemp(prefix="quorvix-depfile-")
    try:
        clock = Clock()
        for name, origin in scenario["files"].items():
            write_input(work, name, origin)
            clock.stamp(os.path.join(work, name))
        with open(os.path.join(work, build_file), "w", encoding="utf-8") as f:
            f.write(build_file_of(os.path.abspath(exe), scenario))
        written = [scenario["output"][0], "merged.d"] + scenario["outputs"]

        def stamp_written():
            for name in written:
                if os.path.exists(os.path.join(work, name)):
                    clock.stamp(os.path.join(work, name))

        problems = []

        def expect(merges, when):
            run = build(work)
            out = run.stdout + run.stderr
            if run.returncode != 0 or ("--depfile" in out) != merges:
                problems.append("%s %s (%d):\n%s" % (
                    when, "did not merge" if merges else "was not idle", run.returncode, out))
            stamp_written()

        expect(True, "the first build")
        expect(False, "the second build")
        for changed in scenario["touched"]:
            clock.stamp(os.path.join(work, changed))
            expect(True, "touching %s" % changed)
            expect(False, "the build after touching %s" % changed)
        return ["%s, %s: %s" % (scenario["label"], tool_name, problem) for problem in problems]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    tools = [tool for tool in TOOLS if shutil.which(tool[0])]
    for missing in sorted(set(tool[0] for tool in TOOLS) - set(tool[0] for tool in tools)):
        print("%s is not installed: its builds are skipped" % missing)
    if not tools:
        return 77
    problems = []
    for scenario in scenarios(options.source):
        for tool in tools:
            problems += run_scenario(options.exe, scenario, tool)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
