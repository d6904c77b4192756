#!/usr/bin/env python3
"""Checks that the manual page and --help, in both languages, name exactly the options of the
tool's table of options, each with the value the table gives it (the page may write the value's
name in lower case).

    manual_page_test.py --exe QUORVIX --table OPTION_TABLE --page docs/quorvix.1

OPTION_TABLE prints the table, one option a line: long name, short name, value name, by tabs.
"""

import argparse
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[a-z][a-z-]*|--)(?![\w-])")


def table_options(program):
    text = subprocess.run([program], capture_output=True, check=True).stdout.decode("ascii")
    options = {}
    for line in text.splitlines():
        long_name, short_name, value = line.split("\t")
        options[long_name] = value
        if short_name:
            options[short_name] = value
    return options


def help_options(exe, language):
    run = subprocess.run([exe, "--help", "--lang", language], capture_output=True,
                         env=dict(os.environ, LC_ALL="C.UTF-8"))
    options = {}
    for line in run.stdout.decode("utf-8").splitlines():
        # Option lines begin with the option: its names, then its value, fill the first column.
        if line.startswith("  -"):
            names = line[2:26].strip().split(", ")
            last, _, value = names.pop().partition(" ")
            for name in names + [last]:
                options[name] = value
    return options


def page_options(page):
    options = {}
    lines = open(page, encoding="utf-8").read().splitlines()
    for i, line in enumerate(lines):
        if line != ".TP" or i + 1 >= len(lines):
            continue
        entry = lines[i + 1].replace("\\-", "-")
        found = list(OPTION.finditer(entry))
        for n, match in enumerate(found):
            # The value is what stands between the option and the next, less the macro's quotes,
            # font changes and the comma between names.
            end = found[n + 1].start() if n + 1 < len(found) else len(entry)
            value = re.sub(r"\\f[BIRP]", "", entry[match.end():end]).strip(' ",')
            options[match.group(1)] = value
    return options


def compare(what, found, table, ignore_case=False):
    problems = ["%s is in the table of options but not in %s" % (o, what)
                for o in sorted(set(table) - set(found))]
    problems += ["%s is in %s but not in the table of options" % (o, what)
                 for o in sorted(set(found) - set(table))]
    for option in sorted(set(found) & set(table)):
        shown, wanted = found[option], table[option]
        same = shown.lower() == wanted.lower() if ignore_case else shown == wanted
        if not same:
            problems.append("%s shows %s's value as %r, the table as %r" % (what, option, shown, wanted))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--page", required=True)
    options = parser.parse_args()
    table = table_options(options.table)
    if not table:
        print("the table of options is empty")
        return 1
    problems = compare("the Japanese --help", help_options(options.exe, "ja"), table)
    problems += compare("the English --help", help_options(options.exe, "en"), table)
    problems += compare("the manual page", page_options(options.page), table, ignore_case=True)
    for problem in problems:
        print(problem)
    print("%d options checked" % len(table))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
