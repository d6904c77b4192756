// The reader and the writer at the limits of their input: counts far larger than the file, one
// enormous token, deep nesting, a zero byte inside the text, very long names. Each runs in a
// child whose address space may hardly grow, so an allocation sized from a claim fails the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "robustness/limited_child.h"
#include "support/messages.h"
#include "support/test_support.h"
#include "xread/binary_fixture.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

const std::string kReals = "1;1;1;1;; 0; 0;0;0;; 0;0;0;;";
const std::string kOneTriangle = "Mesh { 1; 0;0;0;; 1; 3;0,0,0;;";

// Reads `text` in a child whose address space may grow by `extra` bytes.
ChildOutcome readLimited(const std::string& path, const std::string& text, size_t extra) {
  writeFile(path, text);
  ChildLimits limits;
  limits.extraAddressSpace = extra;
  return runInLimitedChild(limits, [&] {
    XFileData model;
    return readXFile(model, path.c_str());
  });
}

TEST(ReadLimits, TheAddressSpaceLimitStopsALargeAllocation) {
  // Without this the tests below could pass with no limit at all.
  ChildOutcome outcome = runInLimitedChild(ChildLimits{}, [] {
    std::string large(size_t{1} << 30, 'x');
    return large[12345] == 'x';
  });
  EXPECT_FALSE(outcome.finished) << outcome.how;
}

TEST(ReadLimits, CountsFarLargerThanTheFileFailWithTheirMessageAndAllocateNothingLarge) {
  const std::string dir = makeTempDir();
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"Mesh { 2000000000; 0;0;0;; }", kVertexMismatch},
      {"Mesh { 99999999999;", kVertexMismatch},
      {"Mesh { 1; 0;0;0;; 2000000000; 3;0,0,0;; }", kFaceMismatch},
      {kOneTriangle + " MeshNormals { 2000000000; 0;0;1;; } }", kNormalMismatch},
      {kOneTriangle + " MeshNormals { 1; 0;0;1;; 2000000000; 3;0,0,0;; } }", kNormalFaceMismatch},
      {kOneTriangle + " MeshTextureCoords { 2000000000; 0;0;; } }", kTexCoordMismatch},
      {kOneTriangle + " MeshMaterialList { 2000000000; 1; 0;; Material { " + kReals + " }",
       kMaterialMismatch},
      {kOneTriangle + " MeshMaterialList { 1; 2000000000; 0;; } }", kMaterialListMismatch},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.text.size(), 120u);
    ChildOutcome outcome = readLimited(dir + "/claim.x", c.text, size_t{64} << 20);
    ASSERT_TRUE(outcome.finished) << c.text << ": " << outcome.how;
    EXPECT_FALSE(outcome.result) << c.text;
    EXPECT_EQ(outcome.printed, c.message) << c.text;
  }
}

TEST(ReadLimits, BinaryAndCompressedClaimsFarLargerThanTheFileAllocateNothingLarge) {
  using namespace binary_x;
  const std::string dir = makeTempDir();
  // A list whose count claims far more than the values that follow it.
  auto listClaiming = [](uint16_t kind, uint32_t count, std::initializer_list<uint32_t> values) {
    Tokens tokens;
    tokens.kind(kind);
    putU32(tokens.bytes, count);
    for (uint32_t value : values) putU32(tokens.bytes, value);
    return tokens;
  };
  Tokens vertices = Tokens().object("Mesh").ints({2000000000u}).floats({0, 0, 0});
  Tokens listOfVertices = Tokens().object("Mesh").ints({3});
  listOfVertices.bytes += listClaiming(kFloatList, 4000000000u, {0, 0, 0, 0, 0, 0}).bytes;
  Tokens faces = Tokens().object("Mesh").ints({1}).floats({0, 0, 0});
  faces.bytes += listClaiming(kIntegerList, 3000000000u, {2000000000u, 3, 0, 0, 0}).bytes;
  Tokens name = Tokens().name("Mesh");
  name.kind(kName);
  putU32(name.bytes, 4000000000u);
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {binaryFile(vertices), kVertexMismatch},
      {binaryFile(listOfVertices), kVertexMismatch},
      {binaryFile(faces), kFaceMismatch},
      {binaryFile(name), kVertexMismatch},
      {compressedFile("bzip", vertices.bytes, 32768, "0032", 4000000000ll),
       shown<Text::compressedSizeMismatch>(
           (dir + "/claim.x").c_str(),
           (16ull + vertices.bytes.size() + 4000000000ull) & 0xffffffffu,
           16ull + vertices.bytes.size())},
  };
  for (const auto& c : cases) {
    ChildOutcome outcome = readLimited(dir + "/claim.x", c.file, size_t{64} << 20);
    ASSERT_TRUE(outcome.finished) << outcome.how;
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.printed, c.message);
  }
}

TEST(ReadLimits, ACompressedFileClaimingLittleIsNotInflatedBeyondItsClaim) {
  using namespace binary_x;
  // 96 MB of blocks behind a claim of 116 bytes, read where the address space may grow by 32 MB:
  // the first block beyond the claim ends the read.
  const std::string payload(size_t{96} << 20, ' ');
  const std::string file =
      compressedFile("tzip", payload, 65535, "0032", 100 - static_cast<int64_t>(payload.size()));
  const std::string dir = makeTempDir();
  ChildOutcome outcome = readLimited(dir + "/claim.x", file, size_t{32} << 20);
  ASSERT_TRUE(outcome.finished) << outcome.how;
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, shown<Text::compressedSizeMismatch>((dir + "/claim.x").c_str(), 116ull,
                                                                 16ull + 65535ull));
}

TEST(ReadLimits, AHundredMegabyteTokenIsPassedWholeAndCutAsAName) {
  const std::string dir = makeTempDir();
  const size_t size = size_t{100} << 20;
  const std::string name(size, 'n');
  const std::string source = dir + "/big.x";
  const std::string output = dir + "/big.x_m.x";
  writeFile(source, "Mesh " + name + " { 1; 0;0;0;; 1; 3;0,0,0;; }\n");
  ChildLimits limits;
  // The file's bytes are loaded by the reader and again by the writer; nothing is copied per
  // token. The sanitizer build keeps freed blocks for a while, hence the room for two.
  limits.extraAddressSpace = 2 * size + (size_t{256} << 20);
  ChildOutcome outcome = runInLimitedChild(limits, [&] {
    XFileData model;
    return readXFile(model, source.c_str()) && listCount(model.meshes) == 1 &&
           std::string(model.meshes[0].name) == name.substr(0, 259) && writeXFile(model, output);
  });
  ASSERT_TRUE(outcome.finished) << outcome.how;
  EXPECT_TRUE(outcome.result) << outcome.printed;
  EXPECT_EQ(outcome.printed, "");
  XFileData written;
  std::string printed = captureStdout([&] { EXPECT_TRUE(readXFile(written, output.c_str())); });
  EXPECT_EQ(printed, "");
  ASSERT_EQ(listCount(written.meshes), 1);
  EXPECT_EQ(std::string(written.meshes[0].name), name.substr(0, 259));
  // Too large to leave behind in the temporary folder.
  std::remove(source.c_str());
  std::remove(output.c_str());
}

TEST(ReadLimits, TenThousandNestedBracesAreCountedNotRecursed) {
  const std::string dir = makeTempDir();
  const std::string open(10000, '{');
  std::string close;
  for (int i = 0; i < 10000; ++i) close += "}\n";
  // Unclosed inside a template: one message, and the read goes on to its end.
  ChildOutcome outcome =
      readLimited(dir + "/open.x", "template T " + open + " " + kOneTriangle + " }", 64 << 20);
  ASSERT_TRUE(outcome.finished) << outcome.how;
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(outcome.printed, kBraceMessage);

  // Closed, around a mesh and inside a material: the mesh and the material are read, and the
  // writer closes every block its prefix left open.
  std::string frames;
  for (int i = 0; i < 10000; ++i) frames += "Frame {";
  const std::string source = dir + "/deep.x";
  writeFile(source, frames + kOneTriangle + " MeshMaterialList { 1; 1; 0;; Material { " + kReals +
                        open + close + " } } }" + close);
  XFileData model;
  std::string printed = captureStdout([&] { EXPECT_TRUE(readXFile(model, source.c_str())); });
  EXPECT_EQ(printed, "");
  ASSERT_EQ(listCount(model.meshes), 1);
  EXPECT_EQ(listCount(model.materials), 1);
  const std::string output = dir + "/deep.x_m.x";
  printed = captureStdout([&] { EXPECT_TRUE(writeXFile(model, output)); });
  EXPECT_EQ(printed, "");
  std::string written = readFile(output);
  ASSERT_EQ(written.compare(0, frames.size(), frames), 0);
  std::string closing;
  for (int i = 0; i < 10000; ++i) closing += "}\r\n";
  ASSERT_GT(written.size(), closing.size());
  EXPECT_EQ(written.substr(written.size() - closing.size() - 3), "}\r\n" + closing);
}

TEST(ReadLimits, AZeroByteEndsTheText) {
  const std::string dir = makeTempDir();
  const std::string zero(1, '\0');
  const struct {
    std::string text;
    bool ok;
    std::string printed;
    int32_t meshes;
  } cases[] = {
      // Inside a list: the list is cut off there.
      {"Mesh { 2; 0;0;0;," + zero + " 1;1;1;; 1; 3;0,1,1;; }", false, kVertexMismatch, 0},
      {kOneTriangle + " MeshTextureCoords { 1; 0;" + zero + "0;; } }", false, kTexCoordMismatch, 0},
      // Inside a quoted name: the name and the material end there.
      {kOneTriangle + " MeshMaterialList { 1; 1; 0;; Material { " + kReals +
           " TextureFilename { \"wa" + zero + "ll.tga\"; } } } }",
       false, kMaterialMismatch, 0},
      // Behind a whole mesh: what follows is not read.
      {kOneTriangle + " }" + zero + "Mesh { 1; 0;0;0;; 0; }", true, "", 1},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/zero.x";
    writeFile(path, c.text);
    XFileData model;
    bool ok = false;
    std::string printed = captureStdout([&] { ok = readXFile(model, path.c_str()); });
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(printed, c.printed) << c.text;
    EXPECT_EQ(listCount(model.meshes), c.meshes) << c.text;
    if (!ok) continue;
    // The writer's scan of the prefix stops at the same byte.
    printed = captureStdout([&] { EXPECT_TRUE(writeXFile(model, path + "_m.x")); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(readFile(path + "_m.x").find('\0'), std::string::npos);
  }
}

TEST(ReadLimits, NamesOfTenThousandBytesAreCutEverywhere) {
  const std::string dir = makeTempDir();
  const std::string meshName(10000, 'm');
  const std::string materialName(10000, 'a');
  const std::string textureName = std::string(10000, 't') + ".tga";
  const std::string shared(10000, 's');
  const std::string source = dir + "/names.x";
  writeFile(source, "Material " + shared + " { " + kReals + " TextureFilename { \"" + textureName +
                        "\"; } }\n" + "Mesh " + meshName +
                        " { 1; 0;0;0;; 2; 3;0,0,0;, 3;0,0,0;;\n"
                        " MeshMaterialList { 2; 2; 0, 1;;\n"
                        "  Material " +
                        materialName + " { " + kReals + " }\n  { " + shared + " }\n } }\n");
  XFileData model;
  std::string printed = captureStdout([&] { EXPECT_TRUE(readXFile(model, source.c_str())); });
  EXPECT_EQ(printed, "");
  ASSERT_EQ(listCount(model.meshes), 1);
  EXPECT_EQ(std::string(model.meshes[0].name), meshName.substr(0, 259));
  ASSERT_EQ(listCount(model.materials), 2);
  EXPECT_EQ(std::string(model.materials[0].name), materialName.substr(0, 259));
  EXPECT_EQ(std::string(model.materials[1].name), shared.substr(0, 259));
  EXPECT_EQ(std::string(model.materials[1].textureFileName), textureName.substr(0, 259));
  printed = captureStdout([&] { EXPECT_TRUE(writeXFile(model, source + "_m.x")); });
  EXPECT_EQ(printed, "");
  XFileData written;
  printed = captureStdout([&] { EXPECT_TRUE(readXFile(written, (source + "_m.x").c_str())); });
  EXPECT_EQ(printed, "");
  ASSERT_EQ(listCount(written.materials), 2);
  EXPECT_EQ(std::string(written.materials[1].textureFileName), textureName.substr(0, 259));
}

}  // namespace
