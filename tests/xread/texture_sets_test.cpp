// Where a mesh's texture coordinates come from: MeshTextureCoords, else the first texture set of
// its FVFData block (two floats taken, any other set passed through), else (0, 0) at every vertex
// of a textured mesh; and the FVFData blocks the reader refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/test_support.h"
#include "xread/binary_fixture.h"
#include "xread/xread.h"

namespace {

// Builds small text meshes, reads them back through the real reader and checks the resulting
// coordinates, flags and messages. A TriangleScene holds one variation, its text() turns that into
// a whole file, and readScene writes the file to a directory, reads it and returns the model with
// what was printed and noted. The table tests change one or two fields of a scene per case and
// share the checks in a loop at the end. Block floats travel as their raw 32 bits, so what was
// written can be compared exactly with what was read.
uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A triangle of three vertices with one material of texture `texture` ("null": none), the
// coordinates `coords` (none when empty) and an FVFData block of `fvf` and `dwords` when `fvf` is
// given.
struct TriangleScene {
  std::string texture = "sky.dds";
  std::vector<float> coords;
  bool withFvf = true;
  uint32_t fvf = 0x100;
  std::vector<uint32_t> dwords;
  std::string fvfText;  // in place of the block made from fvf and dwords, when given

  // Builds the file in a fixed order: mesh, materials, then the optional coordinate blocks, so a
  // case differs from its neighbours only in the fields it sets.
  std::string text() const {
    std::string out = "xof 0303txt 0032\nMesh Side {\n 3; 0;0;0;, 1;0;0;, 0;1;0;;\n 1; 3;0,1,2;;\n";
    out += " MeshMaterialList { 1; 1; 0;; Material Sky { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;";
    if (texture != "null") out += " TextureFilename { \"" + texture + "\"; }";
    out += " } }\n";
    if (!coords.empty()) {
      // The count is of u, v pairs, so coords must hold an even number of floats: six give 3, one
      // pair for each vertex.
      out += " MeshTextureCoords { " + std::to_string(coords.size() / 2) + ";";
      for (float value : coords) out += " " + std::to_string(value) + ";";
      out += "; }\n";
    }
    // A given fvfText wins whatever withFvf says, which lets a case write a block whose count
    // disagrees with its values.
    if (!fvfText.empty()) {
      out += fvfText;
    } else if (withFvf) {
      // The count comes from dwords itself, so a block made here always agrees with its own count;
      // it can only disagree with the vertices or the code.
      out += " FVFData { " + std::to_string(fvf) + "; " + std::to_string(dwords.size()) + ";";
      for (size_t i = 0; i < dwords.size(); ++i) {
        // The bits are written as an unsigned decimal integer, not as a float: 0.25f is 0x3e800000
        // and appears as 1048576000, so no rounding comes in.
        out += (i ? "," : " ") + std::to_string(dwords[i]);
      }
      out += "; }\n";
    }
    return out + "}\n";
  }
};

struct Read {
  bool ok = false;
  std::string printed;
  std::string noted;
  XFileData model;
};

// Each call overwrites in.x in the given directory. Messages name that path, so the tests build
// the same one for their expected texts.
Read readScene(const std::string& dir, const std::string& text) {
  const std::string path = dir + "/in.x";
  writeFile(path, text);
  Read read;
  // The outer capture spans both the read and printDroppedContent, so noted holds the stderr
  // output of both, while printed holds only what the read itself sends to stdout. The dropped
  // content is asked for even after a failed read.
  read.noted = captureStderr([&] {
    read.printed = captureStdout([&] { read.ok = readXFile(read.model, path.c_str()); });
    printDroppedContent(read.model);
  });
  return read;
}

std::vector<float> coordsOf(const MeshData& mesh) {
  std::vector<float> values;
  for (const TexCoord2& coord : mesh.texCoords) {
    values.push_back(coord.u);
    values.push_back(coord.v);
  }
  return values;
}

// Three vertices' worth of a first set of two floats, and `extra` more DWORDs per vertex.
std::vector<uint32_t> twoFloatSets(size_t extra = 0) {
  std::vector<uint32_t> dwords;
  for (float u : {0.25f, 1.0f, 0.0f}) {
    dwords.push_back(bitsOf(u));
    // With v = 1 - u the pairs are (0.25, 0.75), (1, 0) and (0, 1), so swapped or shifted values
    // show up.
    dwords.push_back(bitsOf(1.0f - u));
    // The filler 7.0f occurs in no expected coordinate; finding it would mean the reader stepped
    // by the wrong number of DWORDs per vertex.
    for (size_t k = 0; k < extra; ++k) dwords.push_back(bitsOf(7.0f));
  }
  return dwords;
}

}  // namespace

TEST(TextureSets, CoordinatesComeFromTheTextureCoordsTheFirstSetOfTwoFloatsOrZero) {
  const std::string dir = makeTempDir();
  const std::string path = dir + "/in.x";
  const std::string droppedSets =
      shown<Text::droppedContent>(path.c_str(), textOf(Text::droppedFvfData));
  const std::string zero = shown<Text::meshWithoutCoordinates>(path.c_str(), "Side");
  const std::vector<float> fromSets = {0.25f, 0.75f, 1.0f, 0.0f, 0.0f, 1.0f};
  const std::vector<float> given = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  struct Case {
    const char* what;
    TriangleScene scene;
    std::vector<float> coords;
    std::string noted;
  };
  std::vector<Case> cases;
  {
    TriangleScene scene;
    scene.dwords = twoFloatSets();
    cases.push_back({"one set of two floats", scene, fromSets, ""});
  }
  {
    // A second set of three floats (its size bits at 18): the first is taken, the rest noted.
    TriangleScene scene;
    scene.fvf = 0x200 | 1u << 18;
    // Five DWORDs a vertex, 15 in all: two floats of the first set and three of the second.
    scene.dwords = twoFloatSets(3);
    cases.push_back({"a first set of two floats among two", scene, fromSets, droppedSets});
  }
  {
    TriangleScene scene;
    scene.coords = given;
    scene.fvf = 0x10100;
    // Three vertices of three floats make nine. A first set of this size would otherwise have the
    // mesh passed through; the explicit coordinates prevent that, and the zeros cannot be mistaken
    // for the 0.5 values expected.
    scene.dwords.assign(9, 0);
    cases.push_back({"MeshTextureCoords wins", scene, given, droppedSets});
  }
  {
    TriangleScene scene;
    scene.fvf = 0;
    cases.push_back({"no set", scene, {0, 0, 0, 0, 0, 0}, zero});
  }
  {
    TriangleScene scene;
    scene.withFvf = false;
    cases.push_back({"no coordinates anywhere", scene, {0, 0, 0, 0, 0, 0}, zero});
  }
  {
    // Faces without texture sample nothing: nothing is made up for them.
    TriangleScene scene;
    scene.withFvf = false;
    scene.texture = "null";
    // Here the list must be empty rather than six zeros, and no note is expected either.
    cases.push_back({"untextured, no coordinates", scene, {}, ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read read = readScene(dir, c.scene.text());
    ASSERT_TRUE(read.ok) << read.printed;
    EXPECT_EQ(read.printed, "");
    EXPECT_EQ(read.noted, c.noted);
    // Must stay an ASSERT: the next line indexes the list.
    ASSERT_EQ(read.model.meshes.size(), 1u);
    const MeshData& mesh = read.model.meshes[0];
    EXPECT_EQ(coordsOf(mesh), c.coords);
    EXPECT_FALSE(mesh.passedThrough);
    // No raw block may remain once the mesh has coordinates, even where further sets were dropped.
    EXPECT_TRUE(mesh.fvfData.empty());
  }
}

TEST(TextureSets, AMeshOfAnyOtherFirstSetIsPassedThroughWithItsMaterials) {
  const std::string dir = makeTempDir();
  const std::string path = dir + "/in.x";
  // A cube map's three floats (size bits 1), and a set of one float (size bits 3).
  for (uint32_t fvf : {0x10100u, 0x30100u}) {
    SCOPED_TRACE(fvf);
    TriangleScene scene;
    scene.fvf = fvf;
    // The length must follow the code, or the read would fail on the count: 3 x 3 = 9 values for
    // 0x10100 and 3 x 1 = 3 for 0x30100.
    const size_t floats = fvf == 0x10100u ? 3 : 1;
    for (size_t i = 0; i < 3 * floats; ++i)
      scene.dwords.push_back(bitsOf(-1.0f + static_cast<float>(i)));
    // A later mesh referring to the same material by name keeps it for the atlas.
    const std::string text = scene.text() +
                             "Mesh Next { 1; 0;0;0;; 1; 3;0,0,0;;\n"
                             " MeshMaterialList { 1; 1; 0;; { Sky } }\n"
                             " MeshTextureCoords { 1; 0;0;; } }\n";
    const Read read = readScene(dir, text);
    ASSERT_TRUE(read.ok) << read.printed;
    EXPECT_EQ(read.printed, "");
    EXPECT_EQ(read.noted, shown<Text::meshPassedThrough>(path.c_str(), "Side"));
    ASSERT_EQ(read.model.meshes.size(), 2u);
    const MeshData& side = read.model.meshes[0];
    EXPECT_TRUE(side.passedThrough);
    EXPECT_TRUE(side.texCoords.empty());
    EXPECT_EQ(side.fvfCode, fvf);
    // The block is kept DWORD for DWORD, not converted.
    EXPECT_EQ(side.fvfData, scene.dwords);
    // One Sky in the file gives two entries: the first, of the passed-through mesh, carries the
    // flag, and the second, of the mesh with coordinates, does not.
    ASSERT_EQ(read.model.materials.size(), 2u);
    EXPECT_TRUE(read.model.materials[0].passedThrough);
    EXPECT_STREQ(read.model.materials[0].textureFileName, "sky.dds");
    EXPECT_FALSE(read.model.meshes[1].passedThrough);
    EXPECT_FALSE(read.model.materials[1].passedThrough);
  }
}

TEST(TextureSets, ABrokenFVFDataBlockFailsTheReadNamingTheFileAndTheMesh) {
  const std::string dir = makeTempDir();
  const std::string path = dir + "/in.x";
  const std::string mismatch = shown<Text::fvfDataCountMismatch>(path.c_str(), "Side");
  struct Case {
    const char* what;
    TriangleScene scene;
    std::string message;
  };
  std::vector<Case> cases;
  {
    TriangleScene scene;
    scene.dwords = twoFloatSets();
    // Five values with a stated count of 5: the block is consistent in itself, but three vertices
    // of two floats need six.
    scene.dwords.pop_back();
    cases.push_back({"a DWORD short of the vertices", scene, mismatch});
  }
  {
    TriangleScene scene;
    scene.fvf = 0x10100;
    // Six values where three vertices of three floats need nine.
    scene.dwords = twoFloatSets();
    cases.push_back({"two floats a vertex where the code gives three", scene, mismatch});
  }
  {
    TriangleScene scene;
    // 256 is 0x100, one set of two floats, so the count of 6 suits the vertices; only three values
    // follow it.
    scene.fvfText = " FVFData { 256; 6; 1, 2, 3; }\n";
    cases.push_back({"fewer DWORDs than its count", scene, mismatch});
  }
  {
    TriangleScene scene;
    scene.fvf = 0x900;
    // 3 vertices x 9 sets x 2 floats = 54, so the length fits and the number of sets is the only
    // thing left to refuse.
    scene.dwords.assign(54, 0);
    cases.push_back({"nine sets", scene, mismatch});
  }
  {
    TriangleScene scene;
    scene.dwords = twoFloatSets();
    // Index 3 is the v of the second vertex, vertex 1 counting from 0. The length stays right, so
    // only the value can fail.
    scene.dwords[3] = 0x7fc00000u;  // NaN
    cases.push_back({"a coordinate that is not a number", scene,
                     shown<Text::nonFiniteEntry>(path.c_str(), "Side", "FVFData", 1)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read read = readScene(dir, c.scene.text());
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.printed, c.message);
    EXPECT_EQ(read.noted, "");
    // A failed read must leave no half-read mesh in the model.
    EXPECT_TRUE(read.model.meshes.empty());
  }
}

TEST(TextureSets, ABinaryFVFDataBlockReadsAsItsTextTwin) {
  using namespace binary_x;
  const std::string dir = makeTempDir();
  TriangleScene scene;
  scene.fvf = 0x10100;
  // These values exceed INT32_MAX, so reading them as signed integers, which saturate in nextInt,
  // would make them all equal.
  for (uint32_t i = 0; i < 9; ++i) scene.dwords.push_back(4000000000u + i);
  Tokens tokens;
  tokens.object("Mesh", "Side").ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints({1, 3, 0, 1, 2});
  tokens.object("MeshMaterialList").ints({1, 1, 0});
  tokens.object("Material", "Sky").floats({1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
  // The three closes end TextureFilename, Material and MeshMaterialList; Mesh stays open to take
  // the FVFData block.
  tokens.object("TextureFilename").string("sky.dds").close().close().close();
  std::vector<uint32_t> block = {scene.fvf, 9};
  block.insert(block.end(), scene.dwords.begin(), scene.dwords.end());
  tokens.object("FVFData").ints(block).close().close();
  // The reads share one path, so messages that name the file can be compared directly. The text
  // read has finished before the binary file replaces its input.
  const Read text = readScene(dir, scene.text());
  const Read binary = readScene(dir, binaryFile(tokens));
  ASSERT_TRUE(binary.ok) << binary.printed;
  EXPECT_EQ(binary.printed, text.printed);
  EXPECT_EQ(binary.noted, text.noted);
  ASSERT_EQ(binary.model.meshes.size(), 1u);
  EXPECT_EQ(binary.model.meshes[0].fvfData, scene.dwords);
  EXPECT_EQ(describeModel(binary.model), describeModel(text.model));
}
