#!/usr/bin/env python3
"""Checks that the rooms of src/ include one another one way only.

Each room may include its own headers and those of the rooms below it:

    base <- platform <- xread, atlas <- remap, pack <- preview, xwrite <- pipeline <- driver

Rooms on one level do not include each other. Exits 1 and names every include that breaks this.
"""

import os
import re
import sys

LEVELS = [["base"], ["platform"], ["xread", "atlas"], ["remap", "pack"], ["preview", "xwrite"],
          ["pipeline"], ["driver"]]
LEVEL = {room: level for level, rooms in enumerate(LEVELS) for room in rooms}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    problems = []
    for room in sorted(os.listdir(src)):
        if room not in LEVEL:
            problems.append("src/%s is a room of no level" % room)
            continue
        for name in sorted(os.listdir(os.path.join(src, room))):
            path = os.path.join(src, room, name)
            for included in INCLUDE.findall(open(path, encoding="utf-8").read()):
                parts = os.path.normpath(os.path.join(room, included)).split(os.sep)
                other = parts[0] if len(parts) > 1 else room
                if other == room:
                    continue
                if other not in LEVEL or LEVEL[other] >= LEVEL[room]:
                    problems.append("src/%s/%s includes %s" % (room, name, included))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
