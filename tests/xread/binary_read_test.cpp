// readXFile over binary and compressed files: the model of a file is the model of its text twin,
// messages and all, and every broken or cut file fails with the message its text twin gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/test_support.h"
#include "xread/binary_fixture.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

using namespace binary_x;

namespace {

// The outcome of one read. The model is kept after a failure too, so that tests can check that no
// meshes were left in it.
struct ReadResult {
  bool ok = false;
  std::string printed;
  std::string noted;  // standard error
  XFileData model;
};

// Writes the bytes to a file, reads that file and keeps everything the reader said. Messages can
// contain the path, so two reads whose messages are compared need the same folder and name. A
// second read under the same name overwrites the file, which does no harm to a model already in
// memory.
ReadResult readBytes(const std::string& dir, const std::string& bytes,
                     const std::string& name = "in.x") {
  const std::string path = dir + "/" + name;
  writeFile(path, bytes);
  ReadResult result;
  result.noted = captureStderr([&] {
    // The standard output capture sits inside the standard error one and covers the reader alone.
    // What the reader notes on standard error and what printDroppedContent adds there are
    // therefore gathered together in `noted`, and `printed` holds only the reader's messages.
    result.printed = captureStdout([&] { result.ok = readXFile(result.model, path.c_str()); });
    // As the run names them once every file is read.
    printDroppedContent(result.model);
  });
  return result;
}

// Compares bit patterns, so 0 and -0 count as different and two NaNs with the same bits count as
// equal. A binary value must thus round to the very float its decimal twin gives, with no
// tolerance.
void expectSameFloats(float a, float b, const char* what) {
  uint32_t bitsA;
  uint32_t bitsB;
  std::memcpy(&bitsA, &a, sizeof a);
  std::memcpy(&bitsB, &b, sizeof b);
  EXPECT_EQ(bitsA, bitsB) << what << ": " << a << " and " << b;
}

void expectSameVectors(const std::vector<Vector3>& a, const std::vector<Vector3>& b,
                       const char* what) {
  // A fatal assertion leaves only this function, so the loop below never indexes past the shorter
  // list, while the caller goes on to compare its other fields.
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) {
    expectSameFloats(a[i].x, b[i].x, what);
    expectSameFloats(a[i].y, b[i].y, what);
    expectSameFloats(a[i].z, b[i].z, what);
  }
}

// Every field of two models, number for number.
void expectSameModel(const XFileData& a, const XFileData& b) {
  // The sizes are asserted ahead of each loop over two lists, because a plain expectation would
  // let the loop run on past the end of the shorter one. Meshes are matched by position, so their
  // order counts.
  ASSERT_EQ(a.meshes.size(), b.meshes.size());
  for (size_t m = 0; m < a.meshes.size(); ++m) {
    SCOPED_TRACE("mesh " + std::to_string(m));
    const MeshData& x = a.meshes[m];
    const MeshData& y = b.meshes[m];
    EXPECT_STREQ(x.name, y.name);
    expectSameVectors(x.vertices, y.vertices, "vertices");
    expectSameVectors(x.normals, y.normals, "normals");
    ASSERT_EQ(x.texCoords.size(), y.texCoords.size());
    for (size_t i = 0; i < x.texCoords.size(); ++i) {
      expectSameFloats(x.texCoords[i].u, y.texCoords[i].u, "u");
      expectSameFloats(x.texCoords[i].v, y.texCoords[i].v, "v");
    }
    ASSERT_EQ(x.faces.size(), y.faces.size());
    for (size_t f = 0; f < x.faces.size(); ++f) {
      EXPECT_EQ(x.faces[f].indexCount, y.faces[f].indexCount) << f;
      EXPECT_EQ(x.faces[f].materialIndex, y.faces[f].materialIndex) << f;
      // All four slots are compared even for a triangle, so what the reader leaves in the unused
      // slot must be the same for both forms.
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(x.faces[f].vertexIndices[c], y.faces[f].vertexIndices[c]) << f;
        EXPECT_EQ(x.faces[f].normalIndices[c], y.faces[f].normalIndices[c]) << f;
        EXPECT_EQ(x.faces[f].texCoordIndices[c], y.faces[f].texCoordIndices[c]) << f;
      }
    }
    EXPECT_EQ(x.texCoordsPerNormal, y.texCoordsPerNormal);
    EXPECT_TRUE(sameTransform(x.frameTransform, y.frameTransform));
    ASSERT_EQ(x.vertexColors.size(), y.vertexColors.size());
    for (size_t i = 0; i < x.vertexColors.size(); ++i) {
      expectSameFloats(x.vertexColors[i].r, y.vertexColors[i].r, "r");
      expectSameFloats(x.vertexColors[i].a, y.vertexColors[i].a, "a");
    }
    EXPECT_EQ(x.vertexColored, y.vertexColored);
  }
  // Materials are matched by position as well: both forms must list them in the same order, or the
  // face material indices would mean different things.
  ASSERT_EQ(a.materials.size(), b.materials.size());
  for (size_t i = 0; i < a.materials.size(); ++i) {
    const MaterialData& x = a.materials[i];
    const MaterialData& y = b.materials[i];
    EXPECT_STREQ(x.name, y.name);
    EXPECT_STREQ(x.textureFileName, y.textureFileName);
    for (int k = 0; k < 4; ++k) expectSameFloats(x.faceColor[k], y.faceColor[k], "face colour");
    expectSameFloats(x.power, y.power, "power");
    for (int k = 0; k < 3; ++k) {
      expectSameFloats(x.specularColor[k], y.specularColor[k], "specular");
      expectSameFloats(x.emissiveColor[k], y.emissiveColor[k], "emissive");
    }
  }
}

// A scene with every block the reader takes, in text, and token for token in binary.
const char kSceneText[] =
    "xof 0303txt 0032\n"
    "template Vector { <3D82AB5E-62DA-11cf-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }\n"
    "Material Shared { 0.5;0.5;0.5;1.0;; 4.0; 0.1;0.2;0.3;; 0.0;0.0;0.0;;\n"
    " TextureFilename { \"shared.tga\"; } }\n"
    "Frame Root {\n"
    " FrameTransformMatrix { 1,0,0,0, 0,0,1,0, 0,-1,0,0, 2,3,4.5,1;; }\n"
    " Frame Empty { }\n"
    " Mesh Box {\n"
    "  5; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 0.5;1.5;0.25;;\n"
    "  3; 3;0,1,2;, 5;0,1,2,4,3;, 4;0,2,3,4;;\n"
    "  MeshNormals { 2; 0;0;1;, 0;0;-1;; 3; 3;0,0,0;, 5;1,0,1,0,1;, 4;0,1,0,1;; }\n"
    "  MeshTextureCoords { 5; 0;0;, 1;0;, 1;1;, 0;1;, 0.5;0.1;; }\n"
    "  MeshMaterialList { 2; 3; 1, 0, 1;;\n"
    "   { Shared }\n"
    "   Material Own { 1;1;1;1;; 8; 0;0;0;; 0;0;0;; TextureFilename { \"own.tga\"; } }\n"
    "  }\n"
    "  VertexDuplicationIndices { 5; 5; 0, 1, 2, 3, 4;; }\n"
    "  XSkinMeshHeader { 1; 1; 1; }\n"
    "  MeshVertexColors { 2; 0; 1;0;0;1;;, 3; 0;1;0;0.5;;; }\n"
    " }\n"
    "}\n";

// Builds the token twin of kSceneText, so a change to one needs the same change in the other.
// Neighbouring numbers of one type share a single list, even where a count is followed by the
// entries it counts; the reader has to split them by itself. `doubles` changes the width of the
// float lists only and must be set before the first of them is added.
Tokens sceneTokens(bool doubles = false) {
  Tokens t;
  t.doubles = doubles;
  t.kind(kTemplate).name("Vector").open().guid(std::string(16, '\x11'));
  t.kind(42).name("x").kind(kSemicolon).kind(42).name("y").kind(kSemicolon);
  t.kind(42).name("z").kind(kSemicolon).close();
  // Eleven reals in the order of the text: four of face colour, the power, three specular and
  // three emissive.
  t.object("Material", "Shared").floats({0.5, 0.5, 0.5, 1.0, 4.0, 0.1, 0.2, 0.3, 0, 0, 0});
  t.object("TextureFilename").string("shared.tga").close().close();
  t.object("Frame", "Root");
  t.object("FrameTransformMatrix").floats({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 2, 3, 4.5, 1});
  t.close();
  t.object("Frame", "Empty").close();
  // The vertex count is an integer list of its own, since the coordinates after it are floats: 5
  // vertices of 3 numbers make 15.
  t.object("Mesh", "Box").ints({5}).floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 1.5, 0.25});
  // The face count and the faces in one list. After the leading 3, each face gives its corner
  // count and then its indices: 1 + 4 + 6 + 5 = 16 integers.
  t.ints({3, 3, 0, 1, 2, 5, 0, 1, 2, 4, 3, 4, 0, 2, 3, 4});
  t.object("MeshNormals").ints({2}).floats({0, 0, 1, 0, 0, -1});
  t.ints({3, 3, 0, 0, 0, 5, 1, 0, 1, 0, 1, 4, 0, 1, 0, 1}).close();
  t.object("MeshTextureCoords").ints({5}).floats({0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.1}).close();
  // Two materials, three faces, then a material index for each face.
  t.object("MeshMaterialList").ints({2, 3, 1, 0, 1});
  // A lone name in braces refers to the material defined at the top of the scene; the second
  // material is written in place.
  t.open().name("Shared").close();
  t.object("Material", "Own").floats({1, 1, 1, 1, 8, 0, 0, 0, 0, 0, 0});
  t.object("TextureFilename").string("own.tga").close().close().close();
  t.object("VertexDuplicationIndices").ints({5, 5, 0, 1, 2, 3, 4}).close();
  t.object("XSkinMeshHeader").ints({1, 1, 1}).close();
  // Vertex indices and colours alternate between integers and floats, so here the lists have to be
  // split: the count 2 shares a list with the first index 0, and the index 3 stands alone between
  // two colours.
  t.object("MeshVertexColors").ints({2, 0}).floats({1, 0, 0, 1}).ints({3}).floats({0, 1, 0, 0.5});
  t.close().close().close();
  return t;
}

// Reads a little-endian number; the caller must make sure that four bytes are there. The cast to
// unsigned char keeps bytes from 0x80 up from being sign-extended over the higher ones. For
// example, the bytes 2c 01 00 00 give 44 + 256 = 300.
uint32_t u32In(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t k = 0; k < 4; ++k) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
  }
  return value;
}

// The tokens behind a header with an empty name (length 0) after each name in `after`, or
// after every name where `after` is empty, as the SDK writes objects without names.
std::string withEmptyNamesAfter(const std::string& tokens, const std::set<std::string>& after) {
  // Steps from token to token, because a search for the bytes of a name could also hit the inside
  // of a string or a number list. Each token is copied unchanged, so the result differs from the
  // input only by the added names.
  std::string out;
  size_t at = 0;
  while (at + 2 <= tokens.size()) {
    const uint16_t kind = static_cast<uint16_t>(static_cast<unsigned char>(tokens[at]) |
                                                static_cast<unsigned char>(tokens[at + 1]) << 8);
    // The kind takes two bytes, and kinds not listed below have nothing behind it. The name
    // "Mesh", for instance, takes 2 + 4 + 4 = 10 bytes.
    size_t size = 2;
    if (kind == kName || kind == kString) size += 4 + u32In(tokens, at + 2);
    if (kind == kInteger) size += 4;
    if (kind == kGuid) size += 16;
    // Counts four bytes for each entry, so the stream must hold 32-bit floats; with 64-bit lists
    // the walk would lose its place.
    if (kind == kIntegerList || kind == kFloatList) size += 4 + 4 * u32In(tokens, at + 2);
    out += tokens.substr(at, size);
    // A name's text starts six bytes in, behind the kind and the length. The added token is six
    // bytes too: a kind and a length of zero.
    if (kind == kName && (after.empty() || after.count(tokens.substr(at + 6, size - 6)))) {
      out += Tokens().name("").bytes;
    }
    at += size;
  }
  return out;
}

}  // namespace

// With an empty set the helper puts an empty name behind every name, so template names, instance
// names and the name inside a reference all get one. The reader must skip them all and still find
// the material "Shared" by its name.
TEST(BinaryRead, EmptyNamesAreAbsentNames) {
  const std::string dir = makeTempDir();
  ReadResult text = readBytes(dir, kSceneText);
  ReadResult named =
      readBytes(dir, "xof 0303bin 0032" + withEmptyNamesAfter(sceneTokens().bytes, {}));
  ASSERT_TRUE(named.ok) << named.printed;
  EXPECT_EQ(named.printed, "");
  expectSameModel(named.model, text.model);

  // An empty texture file name, in either form, names no texture.
  const std::string emptyName =
      "xof 0303txt 0032\nMaterial M { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"\"; } }\n"
      "Mesh { 1; 0;0;0;; 1; 3;0,0,0;; MeshMaterialList { 1; 1; 0;; { M } } }\n";
  Tokens emptyString;
  emptyString.object("Material", "M").floats({1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
  emptyString.object("TextureFilename").string("").close().close();
  emptyString.object("Mesh").ints({1}).floats({0, 0, 0}).ints({1, 3, 0, 0, 0});
  emptyString.object("MeshMaterialList").ints({1, 1, 0}).open().name("M").close().close().close();
  ReadResult fromText = readBytes(dir, emptyName);
  ReadResult fromBinary = readBytes(dir, binaryFile(emptyString));
  ASSERT_TRUE(fromBinary.ok) << fromBinary.printed;
  EXPECT_EQ(fromBinary.printed, "");
  // Asserted, since the next line takes the first material.
  ASSERT_EQ(fromBinary.model.materials.size(), 1u);
  EXPECT_TRUE(hasNoTexture(fromBinary.model.materials[0]));
  expectSameModel(fromBinary.model, fromText.model);
}

// Compares written files, not models, so the names that the writer puts out are covered too.
TEST(BinaryRead, TheSharedCubeWithEmptyNamesIsWrittenAsTheCube) {
  const std::string cube = std::string(QUORVIX_CORPUS) + "/test_cube_binary.x";
  if (!std::filesystem::exists(cube)) GTEST_SKIP() << "no corpus at " << QUORVIX_CORPUS;
  const std::string bytes = readFile(cube);
  const std::string dir = makeTempDir();
  // After the blocks of a mesh, a Frame, a Material, and inside the reference "{ Material }".
  const std::string unnamed =
      bytes.substr(0, 16) +
      withEmptyNamesAfter(bytes.substr(16), {"Mesh", "MeshNormals", "MeshMaterialList",
                                             "MeshTextureCoords", "Frame", "Material"});
  // Each added name is 6 bytes, so growth by more than 42 means at least eight were added. Without
  // this check the test would pass on a cube in which no listed name was found.
  ASSERT_GT(unnamed.size(), bytes.size() + 7 * 6);
  std::vector<std::string> written;
  // Both versions use the same input and output names, so no difference can come from a path. Each
  // output is read into `written` before the next round overwrites it.
  for (const std::string& file : {bytes, unnamed}) {
    ReadResult read = readBytes(dir, file, "cube.x");
    ASSERT_TRUE(read.ok) << read.printed;
    EXPECT_EQ(read.printed, "");
    const std::string output = dir + "/cube.x_m.x";
    // Keeps the writer's messages out of the test log. The assertion inside returns from the
    // lambda only, not from the test.
    captureStdout([&] { ASSERT_TRUE(writeXFile(read.model, output)); });
    written.push_back(readFile(output));
  }
  EXPECT_EQ(written[0], written[1]);
}

// The text file is read first and its result is the yardstick for three others: plain binary,
// tokens under "bzip" and text under "tzip". The blocks of 64 and 100 bytes are far smaller than
// the payload, so tokens and words run across block borders and later blocks need the one before
// them as dictionary.
TEST(BinaryRead, ABinaryFileReadsToTheModelOfItsTextTwinWithTheSameMessages) {
  const std::string dir = makeTempDir();
  ReadResult text = readBytes(dir, kSceneText, "text.x");
  ASSERT_TRUE(text.ok) << text.printed;
  EXPECT_EQ(text.printed, "");
  ASSERT_EQ(listCount(text.model.meshes), 1);
  // The triangle stays one face, the five-cornered face becomes 5 - 2 = 3 triangles and the
  // four-cornered face stays one.
  EXPECT_EQ(listCount(text.model.meshes[0].faces), 1 + 3 + 1);  // the pentagon is fanned
  ASSERT_EQ(listCount(text.model.materials), 2);
  EXPECT_STREQ(text.model.materials[0].textureFileName, "shared.tga");
  // Index 14 is the third number of the matrix's fourth row, "2,3,4.5,1". It shows that the
  // transform of the frame around the mesh has reached the mesh.
  EXPECT_EQ(text.model.meshes[0].frameTransform.m[14], 4.5);

  const std::string dropped = "[" + dir + "/%s] ";
  for (const std::string& bytes :
       {binaryFile(sceneTokens()), compressedFile("bzip", sceneTokens().bytes, 64),
        compressedFile("tzip", std::string(kSceneText).substr(16), 100)}) {
    SCOPED_TRACE(bytes.substr(0, 16));
    // Read under the text file's name, so that messages naming the path can be compared as they
    // are.
    ReadResult binary = readBytes(dir, bytes, "text.x");
    ASSERT_TRUE(binary.ok) << binary.printed;
    EXPECT_EQ(binary.printed, text.printed);
    // An output behind a binary or compressed file has no header to keep the empty frame in.
    EXPECT_EQ(binary.noted,
              shown<Text::droppedContent>((dir + "/text.x").c_str(),
                                          (std::string(textOf(Text::droppedSkinWeights)) + ", " +
                                           shown<Text::droppedFrames>(1ull))
                                              .c_str()));
    expectSameModel(binary.model, text.model);
  }
  // Behind the text file's own header the frame ahead of the mesh stays.
  EXPECT_EQ(text.noted, shown<Text::droppedContent>((dir + "/text.x").c_str(),
                                                    textOf(Text::droppedSkinWeights)));
}

// Values such as 0.1 have no exact binary form, so the 64-bit value must be rounded to the same
// 32-bit float that the reader gets from the decimal in the text.
TEST(BinaryRead, SixtyFourBitFloatsAreRoundedAsDecimalsAre) {
  const std::string dir = makeTempDir();
  ReadResult text = readBytes(dir, kSceneText);
  ReadResult binary = readBytes(dir, binaryFile(sceneTokens(true)));
  ASSERT_TRUE(binary.ok) << binary.printed;
  expectSameModel(binary.model, text.model);
  ReadResult compressed =
      readBytes(dir, compressedFile("bzip", sceneTokens(true).bytes, 32768, "0064"));
  ASSERT_TRUE(compressed.ok) << compressed.printed;
  expectSameModel(compressed.model, text.model);
}

// Each case stops in a different block, and the message must be the one for that block. The
// builders leave their braces open, so a case can add further blocks inside the mesh or simply end
// there.
TEST(BinaryRead, CutAndOverlongFilesFailWithTheMessagesOfText) {
  const std::string dir = makeTempDir();
  auto mesh = [] { return Tokens().object("Mesh").ints({1}).floats({0, 0, 0}); };
  // One face whose three corners all use vertex 0, the only vertex: enough for the checks of the
  // blocks that follow.
  auto triangle = [&] { return mesh().ints({1, 3, 0, 0, 0}); };
  // Takes its tokens by value, so only a copy is shortened. The lengths and counts written earlier
  // stay as they were and now promise more than the file holds.
  auto cut = [](Tokens tokens, size_t bytes) {
    tokens.bytes.resize(tokens.bytes.size() - bytes);
    return tokens;
  };
  auto material = [&] {
    return triangle()
        .object("MeshMaterialList")
        .ints({1, 1, 0})
        .object("Material")
        .floats({1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
  };
  // An empty message means the read must succeed. Cutting 2 bytes from mesh() leaves a list that
  // claims three floats but holds two and a half. Cutting 6 from the texture case removes the
  // two-byte semicolon and ".tga", leaving "wall" where eight characters are claimed.
  const struct {
    const char* label;
    Tokens tokens;
    std::string message;
  } cases[] = {
      {"a mesh without data", Tokens().object("Mesh"), kVertexMismatch},
      {"a name cut off", cut(Tokens().name("Frame").name("LongName"), 3), ""},
      {"a mesh name cut off", cut(Tokens().name("Mesh").name("LongName"), 3), kVertexMismatch},
      {"inside the vertices", cut(mesh(), 2), kVertexMismatch},
      {"a vertex count past the end", Tokens().object("Mesh").ints({2}).floats({0, 0, 0}),
       kVertexMismatch},
      {"a list count past the end", cut(Tokens().object("Mesh").ints({1}).floats({0, 0, 0}), 4),
       kVertexMismatch},
      {"a kind cut in half", cut(mesh().close(), 1), kFaceMismatch},
      {"no faces", mesh(), kFaceMismatch},
      {"inside a face", cut(triangle(), 4), kFaceMismatch},
      {"a face count past the end", mesh().ints({2, 3, 0, 0, 0}), kFaceMismatch},
      {"inside the normals", cut(triangle().object("MeshNormals").ints({1}).floats({0, 0, 1}), 1),
       kNormalMismatch},
      {"inside the normal faces",
       triangle().object("MeshNormals").ints({1}).floats({0, 0, 1}).ints({1, 3, 0}),
       kNormalFaceMismatch},
      {"inside the coordinates",
       cut(triangle().object("MeshTextureCoords").ints({1}).floats({0, 0}), 4), kTexCoordMismatch},
      {"inside the material indices", triangle().object("MeshMaterialList").ints({1, 1}),
       kMaterialListMismatch},
      {"inside a material", cut(material(), 4), kMaterialMismatch},
      {"a texture name cut off", cut(material().object("TextureFilename").string("wall.tga"), 6),
       kMaterialMismatch},
      {"a material count past the end",
       triangle()
           .object("MeshMaterialList")
           .ints({2, 1, 0})
           .object("Material")
           .floats({1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0})
           .close(),
       kMaterialMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReadResult result = readBytes(dir, binaryFile(c.tokens));
    EXPECT_EQ(result.ok, c.message.empty());
    EXPECT_EQ(result.printed, c.message);
    // Holds for the case that succeeds as well, since its file has a frame and no mesh. After a
    // failure no half-read mesh may remain.
    EXPECT_EQ(listCount(result.model.meshes), 0);
  }
}

// Tries every length from zero up to one byte short of the whole file, so cuts fall inside the
// header, kinds, lengths and values alike.
TEST(BinaryRead, TheSceneCutAtEveryByteGivesOneMessageOfText) {
  const std::string dir = makeTempDir();
  const std::string whole = binaryFile(sceneTokens());
  // The empty entry allows cuts that still leave a readable file, which is why the loop does not
  // check `ok`. The path in the last entry must match the default name in readBytes.
  const std::vector<std::string> messages = {
      "",
      kBraceMessage,
      kVertexMismatch,
      kFaceMismatch,
      kNormalMismatch,
      kNormalFaceMismatch,
      kTexCoordMismatch,
      kMaterialListMismatch,
      kMaterialMismatch,
      shown<Text::materialNotFound>("Shared"),
      shown<Text::floatSizeUnknown>((dir + "/in.x").c_str())};
  for (size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    ReadResult result = readBytes(dir, whole.substr(0, size));
    // The whole printed text must equal one entry, so two messages in a row fail the test as well
    // as an unknown one.
    EXPECT_NE(std::find(messages.begin(), messages.end(), result.printed), messages.end())
        << result.printed;
    EXPECT_LE(listCount(result.model.meshes), 1);
  }
}

// The 32-bit 1e40 is past the largest float and is already infinite when floats() stores it. The
// 64-bit 1e300 is finite in the file and becomes too large only when narrowed to a float.
TEST(BinaryRead, FloatsAndDoublesThatAreNotFiniteFailTheRead) {
  const std::string dir = makeTempDir();
  const std::string path = dir + "/in.x";
  const struct {
    bool doubles;
    double value;
  } cases[] = {{false, NAN}, {false, INFINITY}, {false, 1e40}, {true, 1e300}, {true, -NAN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Tokens tokens;
    tokens.doubles = c.doubles;
    // The bad value is the y of the second vertex, which fits the entry number 1 expected below,
    // counted from zero.
    tokens.object("Mesh", "Box").ints({2}).floats({0, 0, 0, 1, c.value, 1}).ints({1, 3, 0, 1, 1});
    tokens.close();
    ReadResult result = readBytes(dir, binaryFile(tokens));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.printed, shown<Text::nonFiniteEntry>(path.c_str(), "Box", "Mesh", 1));
  }
}

// The three names hold a quote, a line feed and an escape character. The reader has to refuse them
// itself, before any output is begun.
TEST(BinaryRead, ATextureNameNoOutputCouldQuoteFailsTheReadNamingTheFileAndTheName) {
  const std::string dir = makeTempDir();
  const std::string path = dir + "/in.x";
  for (const char* name : {"wall\".tga", "wall\n.tga", "\x1b[2Jwall.tga"}) {
    SCOPED_TRACE(name);
    Tokens tokens;
    tokens.object("Mesh").ints({1}).floats({0, 0, 0}).ints({1, 3, 0, 0, 0});
    tokens.object("MeshMaterialList").ints({1, 1, 0});
    tokens.object("Material").floats({1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    tokens.object("TextureFilename").string(name).close().close().close().close();
    ReadResult result = readBytes(dir, binaryFile(tokens));
    EXPECT_FALSE(result.ok);
    // The message shows control characters as a backslash, an x and two hex digits, so the line
    // feed after "wall" becomes \x0A and the escape at the start \x1B. A quote is printable and
    // stays as it is.
    std::string shownName = name;
    if (shownName[4] == '\n') shownName.replace(4, 1, "\\x0A");
    if (shownName[0] == '\x1b') shownName.replace(0, 1, "\\x1B");
    EXPECT_EQ(result.printed, shown<Text::textureNameUnwritable>(path.c_str(), shownName.c_str()));
    EXPECT_EQ(listCount(result.model.meshes), 0);
  }
}

TEST(BinaryRead, ABrokenStreamOrHeaderFailsTheReadNamingTheFile) {
  const std::string dir = makeTempDir();
  const std::string path = dir + "/in.x";
  Tokens unknown = Tokens().object("Mesh").ints({1}).floats({0, 0, 0}).ints({1, 3, 0, 0, 0});
  // The expected position counts from the start of the file, hence the 16 header bytes. It must be
  // taken before the bad token is added, as it is the offset where that token begins.
  const size_t at = 16 + unknown.bytes.size();
  unknown.kind(99).close();
  ReadResult result = readBytes(dir, binaryFile(unknown));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.printed, shown<Text::binaryTokenUnknown>(path.c_str(), 99u,
                                                            static_cast<unsigned long long>(at)));
  // The vertices and the face were complete before the bad token, yet the mesh must not be kept.
  EXPECT_EQ(listCount(result.model.meshes), 0);

  for (const char* header :
       {"xof 0303bin 0016", "xof 0303bin 64  ", "xof 0303bzip    ", "xof 0303bin 003"}) {
    SCOPED_TRACE(header);
    // Brings each file to 40 bytes in all. The last header is one character short, so the first
    // token byte falls into the sixteenth place and the float size still cannot be read.
    result = readBytes(dir, header + sceneTokens().bytes.substr(0, 40 - std::strlen(header)));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.printed, shown<Text::floatSizeUnknown>(path.c_str()));
  }
}
