#!/usr/bin/env python3
"""Writes the binary and compressed ".x" fixtures of the end-to-end cases beside this script, the
same bytes on every run:

  shed_binary.x        a shed in a Frame that doubles and moves it: a textured wall (a quad) and
                       a gable of five corners, with normals, coordinates and two materials, behind
                       a template declaration (xof 0303bin 0032)
  shed_compressed.x    the same tokens compressed in blocks of 64 bytes (xof 0303bzip0032)
  shed_claims_more.x   the compressed shed whose header claims 100 bytes more than its blocks give
  shed_empty_names.x   the binary shed with a name of length 0 after each object's keyword, as the
                       DirectX SDK writes objects without names

    python3 tests/data/e2e/make_binary_fixtures.py
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Tokens:
    def __init__(self, empty_names=False):
        self.data = bytearray()
        self.empty_names = empty_names

    def kind(self, k):
        self.data += struct.pack("<H", k)
        return self

    def name(self, text):
        raw = text.encode("ascii")
        self.kind(1).data += struct.pack("<I", len(raw)) + raw
        return self

    def string(self, text):
        raw = text.encode("ascii")
        self.kind(2).data += struct.pack("<I", len(raw)) + raw
        return self.kind(20)

    def ints(self, values):
        self.kind(6).data += struct.pack("<I%dI" % len(values), len(values), *values)
        return self

    def floats(self, values):
        self.kind(7).data += struct.pack("<I%df" % len(values), len(values), *values)
        return self

    def open(self, *names):
        for k, n in enumerate(names):
            self.name(n)
            if k == 0 and self.empty_names:
                self.name("")
        return self.kind(10)

    def close(self):
        return self.kind(11)


def material(t, name, color, texture):
    t.open("Material", name).floats(color + [8.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0])
    t.open("TextureFilename").string(texture).close()
    t.close()


def shed_tokens(empty_names=False):
    t = Tokens(empty_names)
    # template Coords2d { <f6f23f44-7686-11cf-8f52-0040333594a3> FLOAT u; FLOAT v; }
    t.kind(31).name("Coords2d").kind(10)
    t.kind(5).data += bytes.fromhex("443ff2f68676cf118f520040333594a3")
    t.kind(42).name("u").kind(20).kind(42).name("v").kind(20).kind(11)
    t.open("Frame", "Shed")
    t.open("FrameTransformMatrix").floats([2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 3, 0, 1, 1]).close()
    t.open("Mesh", "ShedMesh")
    t.ints([5]).floats([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 1.5, 0])
    t.ints([2, 4, 0, 1, 2, 3, 5, 0, 1, 2, 4, 3])
    t.open("MeshNormals").ints([1]).floats([0, 0, -1]).ints([2, 4, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0])
    t.close()
    t.open("MeshTextureCoords").ints([5]).floats([0, 1, 1, 1, 1, 0, 0, 0, 0.5, 0]).close()
    t.open("MeshMaterialList").ints([2, 2, 0, 1])
    material(t, "Wall", [1.0, 1.0, 1.0, 1.0], "wall.tga")
    material(t, "Roof", [0.75, 0.25, 0.25, 1.0], "roof.png")
    t.close()
    t.close()
    t.close()
    return bytes(t.data)


def compressed(tokens, block_size, claimed_extra=0):
    out = bytearray(b"xof 0303bzip0032")
    out += struct.pack("<I", 16 + len(tokens) + claimed_extra)
    previous = b""
    for at in range(0, len(tokens), block_size):
        block = tokens[at:at + block_size]
        if previous:
            deflater = zlib.compressobj(9, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY, previous)
        else:
            deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
        stream = deflater.compress(block) + deflater.flush()
        out += struct.pack("<HH", len(block), len(stream) + 2) + b"CK" + stream
        previous = block
    return bytes(out)


def main():
    tokens = shed_tokens()
    files = {
        "shed_binary.x": b"xof 0303bin 0032" + tokens,
        "shed_compressed.x": compressed(tokens, 64),
        "shed_claims_more.x": compressed(tokens, 64, 100),
        "shed_empty_names.x": b"xof 0303bin 0032" + shed_tokens(True),
    }
    for name, content in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
