#!/usr/bin/env python3
"""Lays out the seed corpora of the fuzz targets in OUT/xread, OUT/xbinary, OUT/xcompressed,
OUT/atlas, OUT/run and OUT/pack.

Usage: seeds.py OUT [TARGET ...] (default all six)

xread takes every ".x" file and atlas every atlas description of the test data, the examples,
the end-to-end cases' inputs and the shared corpus of real files (where it is present), and xread
the small broken files made below; run takes each end-to-end case as one input in the layout
fuzz_run.cpp reads. xbinary takes every binary ".x" file among them, and xcompressed every
compressed one, in the layouts fuzz_xbinary.cpp and fuzz_xcompressed.cpp read: a byte that picks
the header, then what follows it. Each binary and small text file is also compressed into a seed
of xcompressed, in blocks small enough that later ones use the earlier ones as dictionaries.
pack takes every image of those, and the small images of the kinds the readers convert made below.
"""

import glob
import json
import os
import shutil
import struct
import sys
import zlib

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


# Small ".x" texts of the faults the reader refuses and the faces it fans, made here so that the
# fuzzer starts next to them.
MATERIAL = b"Material M { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"wall.tga\"; } }"
MADE_XREAD_SEEDS = {
    "absurd-face-count.x": b"xof 0303txt 0032\nMesh A { 2; 0;0;0;, 1;1;1;; 1; 4000000000;0,1,1;; }\n",
    "two-corner-face.x": b"xof 0303txt 0032\nMesh A { 2; 0;0;0;, 1;1;1;; 1; 2;0,1;; }\n",
    "index-past-vertices.x": b"xof 0303txt 0032\nMesh A { 2; 0;0;0;, 1;1;1;; 1; 3;0,1,2;; }\n",
    "fanned-faces.x": b"xof 0303txt 0032\nMesh A { 5; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 0;2;0;;\n"
                      b" 2; 5;0,1,2,3,4;, 3;0,1,2;;\n"
                      b" MeshNormals { 1; 0;0;1;; 2; 5;0,0,0,0,0;, 3;0,0,0;; }\n"
                      b" MeshMaterialList { 1; 2; 0, 0;; " + MATERIAL + b" }\n"
                      b" MeshTextureCoords { 5; 0;0;, 1;0;, 1;1;, 0;1;, 0;1;; }\n}\n",
    "unclosed-texture-name.x": b"xof 0303txt 0032\nMesh A { 1; 0;0;0;; 1; 3;0,0,0;;\n"
                               b" MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;\n"
                               b"  TextureFilename { \"wall.tga; } } }\n"
                               b" MeshTextureCoords { 1; 0;0;; }\n}\n",
    # Coordinates in FVFData: a first set of two floats taken, a cube map's three passed through.
    "fvf-two-floats.x": b"xof 0303txt 0032\nMesh A { 2; 0;0;0;, 1;1;1;; 1; 3;0,1,1;;\n"
                        b" MeshMaterialList { 1; 1; 0;; " + MATERIAL + b" }\n"
                        b" FVFData { 256; 4; 0,1065353216,1065353216,0; }\n}\n",
    "fvf-cube-map.x": b"xof 0303txt 0032\nMesh A { 2; 0;0;0;, 1;1;1;; 1; 3;0,1,1;;\n"
                      b" MeshMaterialList { 1; 1; 0;; " + MATERIAL + b" }\n"
                      b" FVFData { 65792; 6; 0,0,1065353216,1065353216,0,0; }\n}\n",
    "infinite-vertex.x": b"xof 0303txt 0032\nMesh A { 2; 0;0;0;, 1e40;1;1;; 1; 3;0,1,1;; }\n",
    "truncated-in-texture-name.x": b"xof 0303txt 0032\nMesh A { 1; 0;0;0;; 1; 3;0,0,0;;\n"
                                   b" MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;\n"
                                   b"  TextureFilename { \"wal",
}


def tokens(*parts):
    """Binary tokens: a str is a name, an int a kind alone, a list of ints an integer list and a
    tuple of floats a float list."""
    out = bytearray()
    for part in parts:
        if isinstance(part, str):
            out += struct.pack("<HI", 1, len(part)) + part.encode("ascii")
        elif isinstance(part, int):
            out += struct.pack("<H", part)
        elif isinstance(part, list):
            out += struct.pack("<HI%dI" % len(part), 6, len(part), *part)
        else:
            out += struct.pack("<HI%df" % len(part), 7, len(part), *part)
    return bytes(out)


OPEN, CLOSE = 10, 11
TRIANGLE = ("Mesh", "A", OPEN, [3], (0, 0, 0, 1, 0, 0, 0, 1, 0))
# The binary twins of the broken and fanned faces, with a byte for the 32-bit float header.
MADE_XBINARY_SEEDS = {
    "absurd-face-count.x": b"\0" + tokens(*TRIANGLE, [1, 4000000000, 0, 1, 2], CLOSE),
    "index-past-vertices.x": b"\0" + tokens(*TRIANGLE, [1, 3, 0, 1, 3], CLOSE),
    "fanned-faces.x": b"\0" + tokens("Mesh", OPEN, [5], (0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 2, 0),
                                      [1, 5, 0, 1, 2, 3, 4], "MeshMaterialList", OPEN, [1, 1, 0],
                                      "Material", OPEN, (1,) * 11, CLOSE, CLOSE, CLOSE),
    "list-past-the-end.x": b"\0" + tokens("Mesh", OPEN, [1000])[:-4] + struct.pack("<I", 4000000000),
    # A texture name no output could quote.
    "quote-in-texture-name.x": b"\0" + tokens(*TRIANGLE, [1, 3, 0, 1, 2], "MeshMaterialList", OPEN,
                                                [1, 1, 0], "Material", OPEN, (1,) * 11,
                                                "TextureFilename", OPEN) +
                               struct.pack("<HI", 2, 6) + b'a"\n.tg' + tokens(20, CLOSE, CLOSE,
                                                                              CLOSE, CLOSE),
    "fvf-cube-map.x": b"\0" + tokens(*TRIANGLE, [1, 3, 0, 1, 2], "MeshMaterialList", OPEN,
                                       [1, 1, 0], "Material", OPEN, (1,) * 11, "TextureFilename",
                                       OPEN) + struct.pack("<HI", 2, 5) + b"a.dds" +
                      tokens(20, CLOSE, CLOSE, CLOSE, "FVFData", OPEN,
                             [0x10100, 9] + [0x3F800000] * 9, CLOSE, CLOSE),
    # Names of length 0 after the keywords, as the SDK writes objects without names.
    "empty-names.x": b"\0" + tokens(*TRIANGLE, [1, 3, 0, 1, 2], "MeshNormals", "", OPEN, [1],
                                      (0, 0, 1), [1, 3, 0, 0, 0], CLOSE, "MeshTextureCoords", "",
                                      OPEN, [3], (0, 0, 1, 0, 0, 1), CLOSE, CLOSE),
}


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth, colour, interlaced, rows, extra=b""):
    """A PNG of the given header whose image data is `rows` (filter bytes included) deflated."""
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlaced)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra +
            png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def interlaced_rows(width, height, bits):
    """The image data of an interlaced image, every pass's rows filtered with 0, samples counting."""
    rows = b""
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                           (1, 0, 2, 2), (0, 1, 1, 2)):
        across, down = len(range(x0, width, dx)), len(range(y0, height, dy))
        if across:
            rows += (b"\x00" + bytes(i % 251 for i in range((across * bits + 7) // 8))) * down
    return rows


# Images of the kinds the readers convert (palette and transparency, low and high depths,
# interlaced passes, run-length packets, top-down rows), for the pack target to start from.
MADE_PACK_SEEDS = {
    "palette-trns-interlaced.png": png(9, 7, 4, 3, 1, interlaced_rows(9, 7, 4),
                                       png_chunk(b"PLTE", bytes(range(48))) +
                                       png_chunk(b"tRNS", b"\x00\x80\xff")),
    "grey-16-bit.png": png(3, 2, 16, 0, 0, (b"\x00" + bytes(range(6))) * 2),
    "grey-1-bit-keyed.png": png(12, 2, 1, 0, 0, b"\x00\xa5\x50\x00\x5a\x0f",
                                png_chunk(b"tRNS", b"\x00\x01")),
    "rgba-16-bit-interlaced.png": png(2, 2, 16, 6, 1, interlaced_rows(2, 2, 64)),
    "run-length.tga": bytes([0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 32, 8]) +
                      b"\x83\x10\x20\x30\xff\x03" + bytes(range(16)),
    "top-down.bmp": b"BM" + struct.pack("<IIIIiiHHIIIIII", 70, 0, 54, 40, 2, -2, 1, 24, 0, 16,
                                        2835, 2835, 0, 0) + bytes(range(16)),
}


def compressed_body(payload, block_size=4096):
    """What follows the header of a compressed file holding `payload`."""
    out = bytearray(struct.pack("<I", 16 + len(payload)))
    previous = b""
    for at in range(0, len(payload), block_size):
        block = payload[at:at + block_size]
        if previous:
            deflater = zlib.compressobj(9, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY, previous)
        else:
            deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
        stream = deflater.compress(block) + deflater.flush()
        out += struct.pack("<HH", len(block), len(stream) + 2) + b"CK" + stream
        previous = block
    return bytes(out)


def binary_seeds(path):
    """The xbinary and xcompressed seeds a ".x" file gives: target -> bytes."""
    data = open(path, "rb").read()
    form, doubles = data[8:12], data[12:16] == b"0064"
    if not data.startswith(b"xof ") or len(data) < 16:
        form = b"txt "
    if form == b"bin ":
        return {"xbinary": bytes([doubles]) + data[16:],
                "xcompressed": bytes([1 | doubles << 1]) + compressed_body(data[16:])}
    if form in (b"tzip", b"bzip"):
        return {"xcompressed": bytes([(form == b"bzip") | doubles << 1]) + data[16:]}
    if len(data) <= 65536:
        text = data[16:] if data.startswith(b"xof ") else data
        return {"xcompressed": bytes([0]) + compressed_body(text)}
    return {}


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
    targets = sys.argv[2:] or ["xread", "xbinary", "xcompressed", "atlas", "run", "pack"]
    for target in targets:
        shutil.rmtree(os.path.join(out, target), ignore_errors=True)
        os.makedirs(os.path.join(out, target))
    count = {"xread": 0, "xbinary": 0, "xcompressed": 0, "atlas": 0, "run": 0, "pack": 0}
    for path in source_files():
        lower = path.lower()
        target = ("xread" if lower.endswith(".x") else "atlas" if lower.endswith(".json")
                  else "pack" if lower.endswith(IMAGES) else None)
        if target in targets and os.path.basename(path) != "case.json":
            count[target] += 1
            shutil.copyfile(path, os.path.join(out, target, "%04d-%s" % (count[target], os.path.basename(path))))
        for form, seed in binary_seeds(path).items() if target == "xread" else []:
            if form in targets:
                count[form] += 1
                with open(os.path.join(out, form, "%04d-%s" % (count[form], os.path.basename(path))), "wb") as f:
                    f.write(seed)
    for target, made in (("xread", MADE_XREAD_SEEDS), ("xbinary", MADE_XBINARY_SEEDS),
                         ("pack", MADE_PACK_SEEDS)):
        for name, seed in sorted(made.items()) if target in targets else []:
            count[target] += 1
            with open(os.path.join(out, target, "made-" + name), "wb") as f:
                f.write(seed)
    for name in sorted(os.listdir(CASES)) if "run" in targets else []:
        seed = run_seed(os.path.join(CASES, name))
        if seed is not None:
            count["run"] += 1
            with open(os.path.join(out, "run", name), "wb") as f:
                f.write(seed)
    print("seeds: " + ", ".join("%s %d" % (t, count[t]) for t in targets))


if __name__ == "__main__":
    main()
