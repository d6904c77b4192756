#!/usr/bin/env python3
"""Lays out the seed corpora of the fuzz targets in OUT/xread, OUT/atlas, OUT/run and OUT/pack.

Usage: seeds.py OUT [TARGET ...] (default all four)

xread takes every ".x" file and atlas every atlas description of the test data, the examples,
the end-to-end cases' inputs and the shared corpus of real files (where it is present); run
takes each end-to-end case as one input in the layout fuzz_run.cpp reads; pack takes every
image of those.
"""

import glob
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CASES = os.path.join(ROOT, "tests", "e2e", "cases")
DATA = os.path.join(ROOT, "tests", "data")
SEPARATOR = b"\n@@\n"
IMAGES = (".png", ".jpg", ".jpeg", ".tga", ".bmp", ".dds")
FLAGS = {"--atlas": 1, "--check": 2, "--preview": 4, "-o": 8, "--output": 8}


def source_files():
    patterns = [os.path.join(DATA, "**", "*"), os.path.join(ROOT, "examples", "*"),
                os.path.join(CASES, "*", "input", "**", "*"),
                os.path.join(ROOT, "..", "shared", "corpus", "*")]
    for pattern in patterns:
        for path in sorted(glob.glob(pattern, recursive=True)):
            if os.path.isfile(path):
                yield path


def case_inputs(case_dir, case):
    """The case's files as the work folder would hold them: name -> bytes."""
    files = {}
    input_dir = os.path.join(case_dir, "input")
    for path in glob.glob(os.path.join(input_dir, "**", "*"), recursive=True):
        if os.path.isfile(path):
            files[os.path.relpath(path, input_dir)] = open(path, "rb").read()
    for name, source in case.get("files", {}).items():
        files[name] = open(os.path.join(DATA, source), "rb").read()
    return files


def run_seed(case_dir):
    case = json.load(open(os.path.join(case_dir, "case.json"), encoding="utf-8"))
    files = case_inputs(case_dir, case)
    args = case["args"]
    meshes = [a for a in args if a in files and a.lower().endswith(".x")]
    if not meshes:
        return None
    flags = sum(value for option, value in FLAGS.items() if option in args)
    atlas = b""
    stdin = case.get("stdin", "").encode("utf-8")
    if "--atlas" in args:
        atlas = files.get(args[args.index("--atlas") + 1], b"")
    else:
        typed, _, rest = stdin.partition(b"\n")
        name = typed.decode("utf-8", "replace").strip('" ')
        if name in files:
            atlas = files[name]
            stdin = b"atlas.json\n" + rest
    return bytes([flags]) + files[meshes[0]] + SEPARATOR + atlas + SEPARATOR + stdin


def main():
    out = sys.argv[1]
    targets = sys.argv[2:] or ["xread", "atlas", "run", "pack"]
    for target in targets:
        shutil.rmtree(os.path.join(out, target), ignore_errors=True)
        os.makedirs(os.path.join(out, target))
    count = {"xread": 0, "atlas": 0, "run": 0, "pack": 0}
    for path in source_files():
        lower = path.lower()
        target = ("xread" if lower.endswith(".x") else "atlas" if lower.endswith(".json")
                  else "pack" if lower.endswith(IMAGES) else None)
        if target in targets and os.path.basename(path) != "case.json":
            count[target] += 1
            shutil.copyfile(path, os.path.join(out, target, "%04d-%s" % (count[target], os.path.basename(path))))
    for name in sorted(os.listdir(CASES)) if "run" in targets else []:
        seed = run_seed(os.path.join(CASES, name))
        if seed is not None:
            count["run"] += 1
            with open(os.path.join(out, "run", name), "wb") as f:
                f.write(seed)
    print("seeds: " + ", ".join("%s %d" % (t, count[t]) for t in targets))


if __name__ == "__main__":
    main()
