#!/usr/bin/env python3
"""Checks that the manual page and --help name the same options.

    manual_page_test.py --exe QUORVIX --page docs/quorvix.1
"""

import argparse
import os
import re
import subprocess
import sys


def help_options(exe):
    run = subprocess.run([exe, "--help"], capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    text = run.stdout.decode("utf-8")
    options = set()
    for line in text.splitlines():
        # Option lines are indented and begin with the option itself.
        if line.startswith("  -"):
            options.update(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*|--)(?![\w-])", line.split("  ", 2)[1]))
    return options


def page_options(page):
    options = set()
    lines = open(page, encoding="utf-8").read().splitlines()
    for i, line in enumerate(lines):
        if line == ".TP" and i + 1 < len(lines):
            entry = lines[i + 1].replace("\\-", "-")
            options.update(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*|--)(?![\w-])", entry))
    return options


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--page", required=True)
    options = parser.parse_args()
    in_help = help_options(options.exe)
    in_page = page_options(options.page)
    if not in_help:
        print("no options found in --help")
        return 1
    problems = ["%s is in --help but not in the manual page" % o for o in sorted(in_help - in_page)]
    problems += ["%s is in the manual page but not in --help" % o for o in sorted(in_page - in_help)]
    for problem in problems:
        print(problem)
    print("%d options in both" % len(in_help & in_page))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
