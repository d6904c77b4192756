#!/usr/bin/env python3
"""Checks the UV layout previews that real runs of the tool write for tests/data/preview/: the
tiles scene; the turned scene, whose one frame is packed turned clockwise and trimmed; and the
labels scene, whose frames have names too long for them or no room for a name; and the pages
scene, whose atlas has three pages of different sizes.

    svg_preview_test.py --exe QUORVIX structure
        well-formed XML, the picture's size, one path per placed texture and one dashed path
        for faces without a place, every face's corners, the frames and their labels, the link
        to the merged image; the turned frame's outline and face in its packed rectangle; labels
        cut with an ellipsis, whole on hover, and none where a frame has no room for one; every
        page of a multi-page atlas in its own place in a grid, under its image's name, with its
        own faces, frames and image, the faces without a place on the first page only;
    svg_preview_test.py --exe QUORVIX browser
        renders the pictures with headless Chromium and checks that pixels inside faces carry
        their texture's colour over the merged image, and that the merged image shows through;
        that the turned frame's face and outline are drawn in its packed rectangle and not in the
        rectangle it would have unturned; that a label cut to its frame ends inside it; that
        each page shows its faces over its own image, apart from the others. Exits with status
        77 (skipped) when chromium is not installed.
"""

import argparse
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data", "preview")
SVG = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}"
SKIPPED = 77

WALL = "\ufffd\ufffd.png"  # the CP932 name, its two bytes replaced
IMAGE_COLOUR = (255, 255, 0)
FACE_OPACITY = 0.25


def png_bytes(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def decode_png(data):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG without interlacing."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("PNG depth %d colour type %d interlace %d not handled" % (depth, colour, interlace))
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else upper_left)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def run_preview(work, scene, pages=1):
    """Runs the tool on SCENE.x with SCENE_atlas.json over plain merged images (SCENE_atlas.png,
    then SCENE_atlas_1.png ... for more pages); the preview's path."""
    for name in (scene + ".x", scene + "_atlas.json"):
        shutil.copyfile(os.path.join(DATA, name), os.path.join(work, name))
    for page in range(pages):
        with open(os.path.join(work, scene + "_atlas" + ("_%d" % page if page else "") + ".png"), "wb") as f:
            f.write(png_bytes(1, 1, IMAGE_COLOUR))
    run = subprocess.run([EXE, "--no-pause", "--encoding", "utf-8", "--atlas", scene + "_atlas.json",
                          "--preview", scene + "_preview.svg", scene + ".x"], cwd=work, capture_output=True, timeout=60)
    if run.returncode != 0:
        sys.exit("the run failed (%d):\n%s" % (run.returncode, run.stdout.decode("utf-8", "replace")))
    return os.path.join(work, scene + "_preview.svg")


def faces_of(path):
    """The corner sets of the faces of a path (the order of corners is the drawing's business)."""
    faces = []
    for part in path.get("d").split("Z")[:-1]:
        assert part.startswith("M"), part
        numbers = [float(n) for n in part[1:].split()]
        faces.append(frozenset(zip(numbers[0::2], numbers[1::2])))
    return faces


def quad(x0, y0, x1, y1):
    return frozenset([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


def expectations():
    """A list of problems, and the check that adds one where a value is not the one wanted."""
    problems = []

    def expect(what, got, wanted):
        if got != wanted:
            problems.append("%s: got %r, expected %r" % (what, got, wanted))
    return problems, expect


def frame_rects(root):
    return [r for r in root.iter(SVG + "rect") if r.get("x") is not None]


def check_structure(svg_path):
    root = ET.parse(svg_path).getroot()  # raises unless well-formed
    problems, expect = expectations()

    expect("root", root.tag, SVG + "svg")
    # 256 x 128 merged pixels, shown with the longer side at 1024.
    expect("size", (root.get("width"), root.get("height"), root.get("viewBox")), ("1024", "512", "0 0 256 128"))

    paths = list(root.iter(SVG + "path"))
    placed = [p for p in paths if p.get("stroke-dasharray") is None]
    dashed = [p for p in paths if p.get("stroke-dasharray") is not None]
    # Two materials name brick.png: still one path.
    expect("textures", [p.find(SVG + "title").text for p in placed], ["brick.png", "grass&moss.png", WALL])
    colours = [p.get("stroke") for p in placed]
    expect("distinct colours", len(set(colours)), 3)
    expect("fill in the stroke's colour", [p.get("fill") for p in placed], colours)
    expect("faces of brick.png", faces_of(placed[0]),
           # The Sign mesh's corners take the coordinates its normal indices name.
           [quad(12.8, 12.8, 115.2, 115.2), frozenset([(0, 0), (128, 128), (128, 0)])])
    expect("faces of grass&moss.png", faces_of(placed[1]), [quad(134.4, 6.4, 185.6, 57.6)])
    expect("faces of the CP932 name", faces_of(placed[2]), [frozenset([(198.4, 6.4), (249.6, 6.4), (198.4, 57.6)])])
    expect("dashed paths", len(dashed), 1)
    if dashed:
        # Left in its own texture's space: 0..0.5 of the merged texture.
        expect("faces without a place", faces_of(dashed[0]), [frozenset([(0, 64), (128, 64), (128, 128)])])
        expect("their colour", (dashed[0].get("stroke"), dashed[0].get("fill")), ("#d62728", "none"))

    frames = frame_rects(root)
    expect("frames", [tuple(r.get(k) for k in ("x", "y", "width", "height")) for r in frames],
           [("0", "0", "128", "128"), ("128", "0", "64", "64"), ("128", "64", "128", "64"), ("192", "0", "64", "64")])
    # A frame is drawn in its faces' colour; spare.png has none.
    expect("frame colours", [r.get("stroke") for r in frames], [colours[0], colours[1], "#888888", colours[2]])
    expect("labels", [t.text for t in root.iter(SVG + "text")], ["brick.png", "grass&moss.png", "spare.png", WALL])

    images = list(root.iter(SVG + "image"))
    expect("images", [i.get(XLINK + "href") for i in images], ["tiles_atlas.png"])
    if images and not os.path.isfile(os.path.join(os.path.dirname(svg_path), images[0].get(XLINK + "href"))):
        problems.append("the image link does not reach the merged image")
    return problems


def check_turned_structure(svg_path):
    root = ET.parse(svg_path).getroot()
    problems, expect = expectations()
    expect("size", (root.get("width"), root.get("height"), root.get("viewBox")), ("1024", "512", "0 0 256 128"))
    paths = list(root.iter(SVG + "path"))
    expect("paths", [(p.find(SVG + "title").text, p.get("stroke-dasharray")) for p in paths], [("banner.png", None)])
    frames = frame_rects(root)
    # The 112 x 40 kept pixels, turned, are packed 40 wide and 112 tall.
    expect("frames", [tuple(r.get(k) for k in ("x", "y", "width", "height")) for r in frames],
           [("16", "8", "40", "112")])
    if paths:
        # u 0.125..0.75 runs down from y 16 to 96, v 0.125..0.5 right to left from x 54 to 36.
        expect("faces of banner.png", faces_of(paths[0]), [quad(36, 16, 54, 96)])
        expect("frame colour", [r.get("stroke") for r in frames], [paths[0].get("stroke")])
    expect("labels", [t.text for t in root.iter(SVG + "text")], ["banner.png"])
    return problems


def labels_of(root):
    """(text shown, whole name on hover or None) of each label."""
    shown = []
    for text in root.iter(SVG + "text"):
        title = text.find(SVG + "title")
        shown.append((title.tail if title is not None else text.text, title.text if title is not None else None))
    return shown


def check_labels_structure(svg_path):
    root = ET.parse(svg_path).getroot()
    problems, expect = expectations()
    expect("size", (root.get("width"), root.get("height"), root.get("viewBox")), ("1024", "256", "0 0 256 64"))
    long_name = "a_long_name_that_does_not_fit_its_frame.png"
    # Cut where the rest and the ellipsis would no longer fit: 250 of the frame's 256 screen pixels
    # for the first, and for the last what of its frame lies on the page. The frame 16 screen
    # pixels high and the one 8 wide have none.
    expect("labels", labels_of(root), [
        ("a_long_name_that_does_not_fit_its_fra\u2026", long_name),
        ("past_the_edge_of\u2026", "past_the_edge_of_the_page.png"),
        ("short.png", None),
    ])
    return problems


def check_pages_structure(svg_path):
    root = ET.parse(svg_path).getroot()
    problems, expect = expectations()
    # Pages of 256 x 64, 128 x 64 and 64 x 32 in two columns of cells of 256 x 64, 4 merged
    # pixels apart and each under a band of 5 for its caption: 16 and 20 screen pixels.
    expect("size", (root.get("width"), root.get("height"), root.get("viewBox")), ("2064", "568", "0 0 516 142"))
    pages = root.findall(SVG + "svg")
    expect("pages", [tuple(p.get(k) for k in ("x", "y", "width", "height")) for p in pages],
           [("0", "5", "256", "64"), ("260", "5", "128", "64"), ("0", "78", "64", "32")])
    captions = [(t.get("x"), t.get("y"), t.text) for t in root.findall(SVG + "g/" + SVG + "text")]
    expect("captions", captions, [("0", "3.5", "pages_atlas.png"), ("260", "3.5", "pages_atlas_1.png"),
                                  ("0", "76.5", "pages_atlas_2.png")])
    wanted = [
        # Faces in the page's own pixels; those without a place on the first page only.
        {"paths": [("wall.png", None, [quad(16, 16, 48, 48)]),
                   (None, "1 0.5", [frozenset([(320, 16), (320, 48), (64, 16)])])],
         "frames": [("64", "0", "64", "64"), ("0", "0", "64", "64")],
         "labels": [("roof.png", None), ("wall.png", None)],
         "image": "pages_atlas.png"},
        {"paths": [("door.png", None, [frozenset([(16, 16), (48, 16), (16, 48)])])],
         "frames": [("64", "0", "32", "64"), ("0", "0", "64", "64")],
         "labels": [("a_name_well_past\u2026", "a_name_well_past_its_width.png"), ("door.png", None)],
         "image": "pages_atlas_1.png"},
        {"paths": [("step.png", None, [quad(16, 8, 48, 24)])],
         "frames": [("0", "0", "64", "32")],
         "labels": [("step.png", None)],
         "image": "pages_atlas_2.png"},
    ]
    for number, (page, want) in enumerate(zip(pages, wanted)):
        paths = [(p.find(SVG + "title").text if p.get("stroke-dasharray") is None else None,
                  p.get("stroke-dasharray"), faces_of(p)) for p in page.iter(SVG + "path")]
        expect("page %d faces" % number, paths, want["paths"])
        expect("page %d frames" % number,
               [tuple(r.get(k) for k in ("x", "y", "width", "height")) for r in frame_rects(page)], want["frames"])
        expect("page %d labels" % number, labels_of(page), want["labels"])
        expect("page %d image" % number, [i.get(XLINK + "href") for i in page.iter(SVG + "image")], [want["image"]])
    return problems


def chromium_screenshot(chromium, svg_path, png_path, size, profile):
    command = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
               "--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=%d,%d" % size,
               "--screenshot=" + png_path, pathlib.Path(svg_path).as_uri()]
    if getattr(os, "geteuid", lambda: 1)() == 0:
        # Chromium's sandbox refuses to start as root.
        command.insert(1, "--no-sandbox")
    return subprocess.run(command, capture_output=True, timeout=120)


def render(svg_path, work, size=(1024, 512)):
    """The rows of a screenshot of the picture and the problems met on the way there."""
    chromium = shutil.which("chromium")
    if not chromium:
        print("SKIPPED: chromium is not installed (scripts/setup installs it where it can); "
              "the preview was not rendered")
        sys.exit(SKIPPED)
    png_path = os.path.splitext(svg_path)[0] + ".png"
    run = chromium_screenshot(chromium, svg_path, png_path, size, os.path.join(work, "profile"))
    if run.returncode != 0 or not os.path.isfile(png_path) or os.path.getsize(png_path) == 0:
        return None, ["chromium did not render the preview (%d):\n%s" % (run.returncode, run.stderr.decode("utf-8", "replace"))]
    width, height, rows = decode_png(open(png_path, "rb").read())
    if (width, height) != size:
        return None, ["the screenshot is %dx%d, expected %dx%d" % (width, height, size[0], size[1])]
    return rows, []


def face_colours(svg_path):
    return {p.find(SVG + "title").text: p.get("fill") for p in ET.parse(svg_path).getroot().iter(SVG + "path")}


def over_image(hex_colour):
    rgb = [int(hex_colour[i:i + 2], 16) for i in (1, 3, 5)]
    return tuple(round(FACE_OPACITY * c + (1 - FACE_OPACITY) * b) for c, b in zip(rgb, IMAGE_COLOUR))


def sample_problems(rows, samples):
    """Samples are points in merged texture pixels, 4 screen pixels each."""
    problems = []
    for what, (x, y), wanted in samples:
        got = rows[y * 4][x * 4]
        if any(abs(a - b) > 6 for a, b in zip(got, wanted)):
            problems.append("pixel %s at (%d, %d): got %r, expected %r" % (what, x * 4, y * 4, got, wanted))
    return problems


def drawn_along(rows, x0, y0, x1, y1, background=IMAGE_COLOUR):
    """Whether anything but the background shows within 2 screen pixels of a line in merged pixels."""
    for y in range(y0 * 4 - 2, y1 * 4 + 3):
        for x in range(x0 * 4 - 2, x1 * 4 + 3):
            if any(abs(a - b) > 40 for a, b in zip(rows[y][x], background)):
                return True
    return False


def check_rendering(svg_path, work):
    rows, problems = render(svg_path, work)
    if problems:
        return problems
    colours = face_colours(svg_path)

    # Points in merged texture pixels (4 screen pixels each), clear of edges and labels.
    samples = [
        ("inside the brick.png quad only", (30, 100), over_image(colours["brick.png"])),
        # The mirrored Sign face lies over the quad: one layer of colour, not a hole.
        ("where two brick.png faces overlap", (100, 40), over_image(colours["brick.png"])),
        ("inside the grass&moss.png quad", (160, 32), over_image(colours["grass&moss.png"])),
        ("inside the CP932-named triangle", (215, 23), over_image(colours[WALL])),
        ("on the merged image, away from faces", (200, 100), IMAGE_COLOUR),
    ]
    return sample_problems(rows, samples)


def check_turned_rendering(svg_path, work):
    rows, problems = render(svg_path, work)
    if problems:
        return problems
    colour = face_colours(svg_path)["banner.png"]
    # The packed rectangle is x 16..56, y 8..120; unturned it would be x 16..128, y 8..48.
    problems = sample_problems(rows, [
        ("inside the face", (45, 56), over_image(colour)),
        ("in the packed rectangle where a turn the other way would draw", (26, 100), IMAGE_COLOUR),
        ("in the unturned rectangle, outside the packed one", (90, 20), IMAGE_COLOUR),
    ])
    edges = [
        ("the packed rectangle's right edge", (56, 52, 56, 116), True),
        ("the packed rectangle's bottom edge", (20, 120, 52, 120), True),
        ("the unturned rectangle's right edge", (128, 12, 128, 44), False),
        ("the unturned rectangle's bottom edge", (60, 48, 124, 48), False),
    ]
    for what, line, wanted in edges:
        if drawn_along(rows, *line) != wanted:
            problems.append("the outline is %s along %s" % ("missing" if wanted else "drawn", what))
    return problems


def inked(rows, x0, y0, x1, y1):
    """Whether a label's black shows anywhere in the screen pixels x0..x1, y0..y1."""
    return any(max(rows[y][x]) < 60 for y in range(y0, y1 + 1) for x in range(x0, x1 + 1))


def check_labels_rendering(svg_path, work):
    rows, problems = render(svg_path, work, (1024, 256))
    if problems:
        return problems
    # The long name's frame ends at screen x 256; the next label starts at 259. Its line of text
    # runs from about y 3 to 17.
    if inked(rows, 254, 2, 258, 18):
        problems.append("the cut label reaches past its frame")
    if not inked(rows, 200, 2, 252, 18):
        problems.append("the cut label stops well short of its frame's edge")
    if not inked(rows, 259, 2, 300, 18):
        problems.append("the label of short.png is not drawn")
    return problems


def check_pages_rendering(svg_path, work):
    rows, problems = render(svg_path, work, (2064, 568))
    if problems:
        return problems
    colours = face_colours(svg_path)
    # In merged pixels of the picture, 4 screen pixels each: a page's spot plus a point on it.
    problems = sample_problems(rows, [
        ("inside wall.png's face on the first page", (0 + 32, 5 + 32), over_image(colours["wall.png"])),
        ("inside door.png's face on the second page", (260 + 20, 5 + 20), over_image(colours["door.png"])),
        ("inside step.png's face on the third page", (0 + 32, 78 + 16), over_image(colours["step.png"])),
        ("on the second page's image, away from faces", (260 + 100, 5 + 50), IMAGE_COLOUR),
        ("beside the third page, in its cell", (150, 90), (255, 255, 255)),
    ])
    # The faces without a place reach past the first page's right edge: the gap stays clear.
    if drawn_along(rows, 257, 6, 259, 68, background=(255, 255, 255)):
        problems.append("something is drawn between the first two pages")
    if not inked(rows, 260 * 4, 0, 260 * 4 + 40, 5 * 4):
        problems.append("the second page's caption is not drawn")
    return problems


def main():
    global EXE
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="the quorvix executable")
    parser.add_argument("check", choices=("structure", "browser"))
    options = parser.parse_args()
    EXE = os.path.abspath(options.exe)
    work = tempfile.mkdtemp(prefix="quorvix-preview-")
    try:
        tiles, turned, labels = (run_preview(work, scene) for scene in ("tiles", "turned", "labels"))
        pages = run_preview(work, "pages", pages=3)
        if options.check == "structure":
            problems = (check_structure(tiles) + check_turned_structure(turned) + check_labels_structure(labels) +
                        check_pages_structure(pages))
        else:
            problems = (check_rendering(tiles, work) + check_turned_rendering(turned, work) +
                        check_labels_rendering(labels, work) + check_pages_rendering(pages, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem)
    print("%s check: %s" % (options.check, "failed" if problems else "passed"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
