/*
 * These tests build small models in memory, write them with writeXFile and compare the resulting
 * bytes with literal text; two more hold appendFixed6 against printf. Many go through writeBehind,
 * which saves a source text in a fresh folder, takes the header from it, writes next to it and
 * returns the result, the printed text, the output and the folder's listing. Tests that need a
 * special path, a limit or a missing source go through the same steps themselves, and the order
 * holds there too: source on disk, then useHeaderOf, then writeXFile. Failure tests also compare
 * folder listings, so a leftover partial file would show.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/doubles.h"
#include "support/messages.h"
#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

// Uses one index list for both positions and texture coordinates, so a mesh built from such faces
// needs its coordinates in the same order as its vertices. Normal indices stay at their defaults,
// and a test that wants them sets them afterwards. The list must not hold more indices than the
// face's arrays have room for.
MeshFace makeFace(std::initializer_list<int32_t> indices, int32_t material) {
  MeshFace face;
  face.indexCount = static_cast<int32_t>(indices.size());
  face.materialIndex = material;
  int32_t corner = 0;
  for (int32_t index : indices) {
    face.vertexIndices[corner] = index;
    face.texCoordIndices[corner] = index;
    ++corner;
  }
  return face;
}

// The lists are taken by value and moved in, so callers can pass braced literals. Nothing checks
// that face indices lie within the vertex list.
MeshData makeMesh(const char* name, std::vector<Vector3> vertices, std::vector<MeshFace> faces,
                  std::vector<TexCoord2> texCoords) {
  MeshData mesh;
  copyModelName(mesh.name, name);
  mesh.vertices = std::move(vertices);
  mesh.faces = std::move(faces);
  mesh.texCoords = std::move(texCoords);
  return mesh;
}

// Each colour list is copied at its own length, so it must fit its destination: callers give four
// values for the face colour and three for the other two. The texture name "null" stands for no
// texture, and the writer then leaves out the TextureFilename block.
MaterialData makeMaterial(const char* name, std::initializer_list<float> faceColor, float power,
                          std::initializer_list<float> specular,
                          std::initializer_list<float> emissive, const char* texture) {
  MaterialData material;
  copyModelName(material.name, name);
  std::copy(faceColor.begin(), faceColor.end(), material.faceColor);
  material.power = power;
  std::copy(specular.begin(), specular.end(), material.specularColor);
  std::copy(emissive.begin(), emissive.end(), material.emissiveColor);
  copyModelName(material.textureFileName, texture);
  return material;
}

// The model of the worked example: one triangle with one textured material.
XFileData obj1Model() {
  XFileData model;
  addMesh(model, makeMesh("obj1", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {makeFace({0, 1, 2}, 0)},
                          {{0, 0}, {1, 0}, {0, 1}}));
  addMaterial(model, makeMaterial("mat1", {1, 1, 1, 1}, 5, {0, 0, 0}, {0, 0, 0}, "atlas.png"));
  return model;
}

// In the material list the first number counts materials, the second counts faces, and one
// material index per face follows: here 1, 1 and 0. Items end in a comma and the last one in a
// second semicolon.
const std::string kObj1Section = crlf(R"(Mesh obj1 {
 3;
 0.000000;0.000000;0.000000;,
 1.000000;0.000000;0.000000;,
 0.000000;1.000000;0.000000;;

 1;
 3;0,1,2;;

 MeshMaterialList {
  1;
  1;
  0;;
  Material mat1 {
   1.000000;1.000000;1.000000;1.000000;;
   5.000000;
   0.000000;0.000000;0.000000;;
   0.000000;0.000000;0.000000;;
   TextureFilename {
    "atlas.png";
   }
  }
 }
 MeshTextureCoords {
  3;
  0.000000;0.000000;,
  1.000000;0.000000;,
  0.000000;1.000000;;
 }
}
)");

// Lists one level only, without the "." and ".." entries. A set makes the comparison independent
// of the order in which the system returns names, and a stray temporary file would appear as an
// extra name.
std::set<std::string> folderEntries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct Written {
  bool ok = false;
  std::string printed;
  std::string output;
  std::string outputPath;
  std::set<std::string> folder;  // what the source's folder holds afterwards
};

// Writes the model behind `source`, saved as the model's source file in a fresh folder and kept
// as its header.
Written writeBehind(XFileData& model, const std::string& source) {
  // A new folder for each call keeps the listing free of files from an earlier write, so one test
  // can call this several times with the same model.
  std::string dir = makeTempDir();
  model.sourcePath = dir + "/scene.x";
  writeFile(model.sourcePath, source);
  // Has to follow writeFile, because it takes the header from the file on disk. It runs outside
  // the capture below, so what it prints does not end up in `printed`.
  useHeaderOf(model, model.sourcePath);
  Written written;
  // The suffix goes behind the whole source name, extension included: "scene.x" gives
  // "scene.x_m.x".
  written.outputPath = model.sourcePath + "_m.x";
  written.printed = captureStdout([&] { written.ok = writeXFile(model, written.outputPath); });
  written.output = readFile(written.outputPath);
  written.folder = folderEntries(dir);
  return written;
}

// The listing expected after a write through writeBehind: the source still there, the output
// beside it and nothing else.
const std::set<std::string> kSourceAndOutput = {"scene.x", "scene.x_m.x"};

TEST(XFileWriter, WritesTheWorkedExampleBehindTheCopiedHeader) {
  // The prefix keeps its own line ends, whatever they are.
  const std::string header =
      "xof 0303txt 0032\n"
      "template Vector {\r\n"
      " <3d82ab5e-62da-11cf-ab39-0020af71e433>\r\n"
      " FLOAT x;\n"
      "}\n\n";
  XFileData model = obj1Model();
  // The source's own mesh is a stub that differs from the model's. The output must hold the
  // model's mesh, which shows that only the text ahead of the first mesh is taken from the source.
  Written written = writeBehind(model, header + "Mesh obj1 {\n 3;\n}\n");
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.printed, "");
  EXPECT_EQ(written.output, header + kObj1Section);
  EXPECT_EQ(written.folder, kSourceAndOutput);
}

// Each case splits a source into the part that must be kept byte for byte and the part that must
// be dropped. Closing braces in the dropped part go with it, so the writer has to add one for each
// block still open at the split. In the frames case, root and inner are open while
// FrameTransformMatrix is already closed, which gives 2.
TEST(XFileWriter, PrefixEndsRightBeforeTheFirstMeshAndItsOpenBlocksAreClosed) {
  struct Case {
    const char* label;
    std::string prefix;    // the source text ahead of its first mesh
    std::string meshText;  // the source from its first mesh on (empty: no mesh)
    int closers;           // "}" lines expected after the last mesh
  };
  const std::string xof = "xof 0303txt 0032\n";
  const size_t mebibyte = 1 << 20;
  // Grows to about one and a half MiB, so that the header's end, or the end of the source, lies
  // well past the first MiB.
  std::string bigBody;
  while (bigBody.size() < mebibyte + mebibyte / 2) bigBody += " DWORD field;\n";
  // "MeshNormals" whose first four letters end exactly where the first MiB ends.
  std::string straddle = xof + "Frame f {\n";
  // The padding brings the text to 1048572 bytes, so "Mesh" fills the last four bytes of the first
  // MiB and "Normals" starts the next. A scan that judged the first MiB alone would take this for
  // the mesh keyword. MeshNormals closes itself, so only the frame stays open.
  straddle += std::string(mebibyte - 4 - straddle.size(), ' ') + "MeshNormals {\n 0;;\n}\n";
  // The cases vary what may look like the first mesh: letter case, templates, comments and longer
  // keywords. A brace inside a comment must not count as open, which is why that case expects no
  // closers. Sources without a mesh are kept whole, and an unclosed template counts as an open
  // block just as a frame does.
  const std::vector<Case> cases = {
      {"lower-case keyword", xof, "mesh box {\n}\n", 0},
      {"upper-case keyword", xof + "\n", "MESH box {\n}\n", 0},
      {"Mesh in skipped templates",
       xof + "template Mesh {\n <3d82ab44-62da-11cf-ab39-0020af71e433>\n DWORD nVertices;\n}\n"
             "template Frame {\n [...]\n Mesh inner;\n}\n",
       "Mesh box {\n}\n", 0},
      {"mesh inside frames",
       xof + "Frame root {\n FrameTransformMatrix {\n  1.0,0.0;;\n }\n Frame inner {\n  ",
       "Mesh box {\n }\n }\n}\n", 2},
      {"comments holding Mesh and a brace", xof + "// Mesh exported {\n# Mesh\n", "Mesh box {\n}\n",
       0},
      {"keywords that only begin with Mesh", xof + "MeshNormals {\n 0;;\n}\nMeshes;\n",
       "Mesh box {\n}\n", 0},
      {"first token is the mesh", "", "Mesh box {\n}\n", 0},
      {"templates only, no mesh", xof + "template Frame {\n [...]\n}\n", "", 0},
      {"an open frame, no mesh", xof + "Frame root {\n", "", 1},
      {"empty source", "", "", 0},
      {"source shorter than the keyword", "xo", "", 0},
      {"template that never closes", xof + "template Broken {\n DWORD n;\n", "", 1},
      // Headers longer than a MiB are kept whole.
      {"templates longer than a MiB", xof + "template Big {\n" + bigBody + "}\n", "Mesh box {\n}\n",
       0},
      {"a longer keyword across the MiB's end", straddle, "Mesh box {\n}\n", 1},
      {"a template that never closes, past a MiB", xof + "template Broken {\n" + bigBody, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    XFileData model = obj1Model();
    Written written = writeBehind(model, c.prefix + c.meshText);
    std::string closers;
    // Added closers end in CR LF even where the kept prefix uses bare LF.
    for (int i = 0; i < c.closers; ++i) closers += "}\r\n";
    EXPECT_TRUE(written.ok);
    // The read of the source reports its unbalanced braces; the write is silent.
    EXPECT_EQ(written.printed, "");
    // One comparison covers the three parts in order: the untouched prefix, the model's mesh and
    // the closing lines.
    EXPECT_EQ(written.output, c.prefix + kObj1Section + closers);
    EXPECT_EQ(written.folder, kSourceAndOutput);
  }
}

// Indented by two blanks because it stands inside a mesh's material list. The tests place the same
// block under each mesh that lists this material.
const std::string kRedBlock = crlf(R"(  Material red {
   1.000000;0.500000;0.250000;1.000000;;
   8.000000;
   0.100000;0.200000;0.300000;;
   0.400000;0.500000;0.600000;;
   TextureFilename {
    "red.png";
   }
  }
)");

// A material without texture names no file.
const std::string kBlueBlock = crlf(R"(  Material blue {
   0.000000;0.000000;1.000000;0.500000;;
   0.000000;
   0.000000;0.000000;0.000000;;
   0.000000;0.000000;0.000000;;
  }
)");

// The faces use the materials out of order and unevenly: the first mesh uses 1 and then 0, the
// second only 1. An index list that is renumbered, sorted or cut to the used materials would
// therefore show. The second mesh also brings a face with four corners, negative values and
// fractions.
XFileData twoMeshModel() {
  XFileData model;
  addMesh(model,
          makeMesh("first", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                   {makeFace({0, 1, 2}, 1), makeFace({2, 1, 0}, 0)}, {{0, 0}, {1, 0}, {0, 1}}));
  addMesh(model,
          makeMesh("second", {{-1.5f, 2.25f, -0.125f}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}},
                   {makeFace({0, 1, 2, 3}, 1)}, {{0.25f, 0.75f}, {0.5f, 0.5f}, {1, 1}, {0, 0}}));
  addMaterial(model, makeMaterial("red", {1, 0.5f, 0.25f, 1}, 8, {0.1f, 0.2f, 0.3f},
                                  {0.4f, 0.5f, 0.6f}, "red.png"));
  addMaterial(model, makeMaterial("blue", {0, 0, 1, 0.5f}, 0, {0, 0, 0}, {0, 0, 0}, "null"));
  return model;
}

// The two arguments are the insides of the material lists, the only part that differs between the
// writes compared here. They are inserted as they are, so they must already have CR LF line ends.
std::string twoMeshSections(const std::string& firstList, const std::string& secondList) {
  return crlf(R"(Mesh first {
 3;
 0.000000;0.000000;0.000000;,
 1.000000;0.000000;0.000000;,
 0.000000;1.000000;0.000000;;

 2;
 3;0,1,2;,
 3;2,1,0;;

 MeshMaterialList {
)") + firstList +
         crlf(R"( }
 MeshTextureCoords {
  3;
  0.000000;0.000000;,
  1.000000;0.000000;,
  0.000000;1.000000;;
 }
}
Mesh second {
 4;
 -1.500000;2.250000;-0.125000;,
 3.000000;4.000000;5.000000;,
 6.000000;7.000000;8.000000;,
 9.000000;10.000000;11.000000;;

 1;
 4;0,1,2,3;;

 MeshMaterialList {
)") + secondList +
         crlf(R"( }
 MeshTextureCoords {
  4;
  0.250000;0.750000;,
  0.500000;0.500000;,
  1.000000;1.000000;,
  0.000000;0.000000;;
 }
}
)");
}

// Material indices count within the model's own list, so each mesh repeats that list in full, used
// or not. The second mesh uses only blue, yet lists red first, as its index 1 would otherwise
// point past the list. Its opening numbers 2, 1 and 1 mean two materials, one face and material 1.
TEST(XFileWriter, EveryMeshListsTheModelsCountedMaterials) {
  XFileData model = twoMeshModel();
  Written written = writeBehind(model, "xof 0303txt 0032\nMesh first {}\nMesh second {}\n");
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.output,
            "xof 0303txt 0032\n" +
                twoMeshSections(crlf("  2;\n  2;\n  1,\n  0;;\n") + kRedBlock + kBlueBlock,
                                crlf("  2;\n  1;\n  1;;\n") + kRedBlock + kBlueBlock));

  // As the material collapse leaves it: the first material only.
  model.materials.resize(1);
  // The indices must follow the shortened list, as index 1 no longer names a material once only
  // the first is left.
  for (MeshData& mesh : model.meshes) {
    for (MeshFace& face : mesh.faces) face.materialIndex = 0;
  }
  // This source holds a single mesh while the model still has two. Both are expected in the
  // output, since the meshes come from the model and the source only gives the prefix.
  written = writeBehind(model, "xof 0303txt 0032\nMesh first {}\n");
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.output,
            "xof 0303txt 0032\n" + twoMeshSections(crlf("  1;\n  2;\n  0,\n  0;;\n") + kRedBlock,
                                                   crlf("  1;\n  1;\n  0;;\n") + kRedBlock));
}

// A mesh with vertices but no coordinates is written without a coordinate list; an empty mesh
// keeps its empty lists.
TEST(XFileWriter, EmptyListsKeepTheirSeparatorsAndNormalsAreLeftOut) {
  XFileData model;
  MeshFace noCorners;  // a face without corners, which the reader no longer gives
  noCorners.materialIndex = 0;
  MeshData holes =
      makeMesh("holes", {{0, 0, 0}, {1, 1, 1}}, {noCorners, makeFace({0, 1, 1}, 0)}, {});
  // These normals are valid data and the second face refers to them, so their absence from the
  // expected text comes from the default options and not from an empty list.
  holes.normals = {{0, 0, 1}, {0, 1, 0}};
  holes.faces[1].normalIndices[0] = 1;
  addMesh(model, holes);
  addMesh(model, makeMesh("bare", {}, {}, {}));
  addMaterial(model, makeMaterial("plain", {0.5f, 0.5f, 0.5f, 1}, 1, {0, 0, 0}, {0, 0, 0}, "null"));
  const std::string plainBlock = crlf(R"(  Material plain {
   0.500000;0.500000;0.500000;1.000000;;
   1.000000;
   0.000000;0.000000;0.000000;;
   0.000000;0.000000;0.000000;;
  }
)");
  Written written = writeBehind(model, "Mesh holes {}\n");
  EXPECT_TRUE(written.ok);
  // A face without corners prints its count and then its separators, "0;;". Where a whole list is
  // empty, the closing separator stands on a line of its own without indentation: ";" after the
  // vertex, face and coordinate counts, ";;" after the face count of a material list.
  EXPECT_EQ(written.output, crlf(R"(Mesh holes {
 2;
 0.000000;0.000000;0.000000;,
 1.000000;1.000000;1.000000;;

 2;
 0;;,
 3;0,1,1;;

 MeshMaterialList {
  1;
  2;
  0,
  0;;
)") + plainBlock + crlf(R"( }
}
Mesh bare {
 0;
;

 0;
;

 MeshMaterialList {
  1;
  0;
;;
)") + plainBlock + crlf(R"( }
 MeshTextureCoords {
  0;
;
 }
}
)"));
}

// The index -1 must not reach the output, where it would name no listed material. With no
// materials in the model the block is left out entirely, while the coordinates are still written.
TEST(XFileWriter, WithoutAnyMaterialMeshesGetNoMaterialList) {
  // As read from a file without material lists: every face names no material.
  XFileData model;
  addMesh(model, makeMesh("bone", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {makeFace({0, 1, 2}, -1)},
                          {{0, 0}, {1, 0}, {0, 1}}));
  Written written = writeBehind(model, "Mesh bone {}\n");
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.output, crlf(R"(Mesh bone {
 3;
 0.000000;0.000000;0.000000;,
 1.000000;0.000000;0.000000;,
 0.000000;1.000000;0.000000;;

 1;
 3;0,1,2;;

 MeshTextureCoords {
  3;
  0.000000;0.000000;,
  1.000000;0.000000;,
  0.000000;1.000000;;
 }
}
)"));
}

TEST(XFileWriter, NamesWrittenAsIdentifiersLoseTheBytesThatWouldBreakThem) {
  // Blanks, separators, quotes, braces, control bytes and what starts a comment ("#", "//")
  // become "_"; a lone "/" and CP932 and UTF-8 bytes stay.
  const std::string raw =
      std::string("a b\tc\rd\ne,f;g\"h{i}j\x01k\x7fl#m//n/o\x95\xc7\xe5\xa3\x81") +
      std::string(1, '\0') + "cut";
  // Each replaced byte gives exactly one "_", so "//" turns into two. The name ends at the zero
  // byte, and "cut" behind it must not appear.
  const std::string clean = "a_b_c_d_e_f_g_h_i_j_k_l_m__n/o\x95\xc7\xe5\xa3\x81";
  XFileData model = obj1Model();
  // Copies the raw bytes directly so that the zero byte and the text after it get into the array.
  // The extra byte is the string's terminator: 39 characters make 40 bytes, which the name arrays
  // must have room for.
  std::memcpy(model.meshes[0].name, raw.data(), raw.size() + 1);
  std::memcpy(model.materials[0].name, raw.data(), raw.size() + 1);
  copyModelName(model.materials[0].textureFileName, "tex {a};#b//c.png");
  Written written = writeBehind(model, "xof 0303txt 0032\nMesh obj1 {}\n");
  ASSERT_TRUE(written.ok);
  EXPECT_NE(written.output.find("Mesh " + clean + " {\r\n"), std::string::npos);
  EXPECT_NE(written.output.find("  Material " + clean + " {\r\n"), std::string::npos);
  // Reading the output back shows that the cleaned names parse as single identifiers and that the
  // lists after them are still found. A blank or brace left in a name would upset this.
  XFileData back;
  std::string printed =
      captureStdout([&] { EXPECT_TRUE(readXFile(back, written.outputPath.c_str())); });
  EXPECT_EQ(printed, "");
  ASSERT_EQ(listCount(back.meshes), 1);
  EXPECT_EQ(std::string(back.meshes[0].name), clean);
  EXPECT_EQ(listCount(back.meshes[0].vertices), 3);
  EXPECT_EQ(listCount(back.meshes[0].texCoords), 3);
  ASSERT_EQ(listCount(back.materials), 1);
  EXPECT_EQ(std::string(back.materials[0].name), clean);
  // The texture name is a quoted string: its bytes stay as they are.
  EXPECT_EQ(std::string(back.materials[0].textureFileName), "tex {a};#b//c.png");
}

// Sets up its own paths because writeBehind passes no options, and this test needs the normals
// kept. They give the mesh a block that the FVFData block has to follow.
TEST(XFileWriter, AMeshPassedThroughGetsItsFVFDataBackAsReadAfterItsOtherBlocks) {
  XFileData model;
  MeshData mesh = makeMesh("Sky", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {makeFace({0, 1, 2}, 0)}, {});
  mesh.normals = {{0, 0, 1}};
  // The mesh has one normal, so the three corners share index 0. This makes the line "3;0,0,0;;"
  // that opens the expected text.
  for (int32_t c = 0; c < 3; ++c) mesh.faces[0].normalIndices[c] = 0;
  mesh.passedThrough = true;
  mesh.fvfCode = 0x10100;
  // Some of these values are above 2147483647 and would print as negative numbers if handled as
  // signed 32-bit integers.
  mesh.fvfData = {3212836864u, 0, 1065353216u, 1, 2, 3, 4000000000u, 5, 6};
  addMesh(model, mesh);
  MaterialData sky = makeMaterial("Sky", {1, 1, 1, 1}, 0, {0, 0, 0}, {1, 1, 1}, "sky.dds");
  sky.passedThrough = true;
  addMaterial(model, sky);
  std::string dir = makeTempDir();
  model.sourcePath = dir + "/scene.x";
  writeFile(model.sourcePath, "xof 0303txt 0032\n");
  WriteOptions options;
  options.keepNormals = true;
  const std::string output = dir + "/out.x";
  captureStdout([&] { ASSERT_TRUE(writeXFile(model, output, options)); });
  const std::string written = readFile(output);
  // The expected piece starts at the end of the normals, which fixes the order of the blocks as
  // well as their content. The code is written in decimal, 0x10100 as 65792, followed by the count
  // 9 and the values three to a line.
  EXPECT_NE(written.find(crlf(R"(  3;0,0,0;;
 }
 FVFData {
  65792;
  9;
  3212836864,0,1065353216,
  1,2,3,
  4000000000,5,6;
 }
}
)")),
            std::string::npos)
      << written;
  EXPECT_EQ(written.find("MeshTextureCoords"), std::string::npos);
  XFileData back;
  std::string noted;
  // The captures are nested to keep the two streams apart: the reader's note about the mesh goes
  // to standard error, and standard output must stay empty.
  std::string printed = captureStdout(
      [&] { noted = captureStderr([&] { EXPECT_TRUE(readXFile(back, output.c_str())); }); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(noted, shown<Text::meshPassedThrough>(output.c_str(), "Sky"));
  ASSERT_EQ(back.meshes.size(), 1u);
  EXPECT_TRUE(back.meshes[0].passedThrough);
  EXPECT_EQ(back.meshes[0].fvfCode, mesh.fvfCode);
  EXPECT_EQ(back.meshes[0].fvfData, mesh.fvfData);
  EXPECT_TRUE(back.materials.at(0).passedThrough);
}

// A material alone produces no output, because materials are written only inside meshes. The
// source's mesh marks where the prefix ends, and the frame opened before it still gets its closing
// brace, placed right after the prefix's trailing blank.
TEST(XFileWriter, WithoutMeshesTheFileHoldsThePrefixAlone) {
  XFileData model;
  addMaterial(model, makeMaterial("unused", {1, 1, 1, 1}, 0, {0, 0, 0}, {0, 0, 0}, "null"));
  const std::string prefix = "xof 0303txt 0032\r\nFrame root {\r\n ";
  Written written = writeBehind(model, prefix + "Mesh box {}\r\n}\r\n");
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.output, prefix + "}\r\n");
}

std::string printfFixed6(float value) {
  // The longest finite float needs 39 digits before the point; with sign, point and six decimals
  // that is 47 characters, so the buffer holds any finite value.
  char text[128];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

std::string fixed6(float value) {
  // Starts from a filled string to show that the value is added behind existing text. The seven
  // characters of "prefix:" are then cut off, so damage to what follows them would show as a
  // mismatch.
  std::string out = "prefix:";
  appendFixed6(out, value);
  return out.substr(7);
}

// Every value must print as printf prints it; the first few differences are shown.
void expectPrintfBytes(const std::vector<float>& values) {
  int mismatches = 0;
  for (float value : values) {
    std::string expected = printfFixed6(value);
    std::string got = fixed6(value);
    // The counter goes up only on a mismatch, as the right side of && runs only then. It keeps
    // counting after the tenth message, so the final check reports the full number.
    if (got != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "for " << expected << " got " << got;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(AppendFixed6, GivesTheBytesOfPrintfForEveryKindOfFloat) {
  // Hand-picked edges: both zeros, the largest and smallest magnitudes, denormals, values such as
  // 0.9999996 that carry into the integer part, and values just either side of half a millionth.
  std::vector<float> values = {
      0.0f,       -0.0f,   1.0f,          -1.0f,         0.5f,           FLT_MAX,
      -FLT_MAX,   FLT_MIN, -FLT_MIN,      FLT_TRUE_MIN,  -FLT_TRUE_MIN,  FLT_MIN / 3,
      1e30f,      -1e38f,  16777217.0f,   0.9999996f,    -0.9999996f,    9.9999996f,
      999999.94f, -1e-7f,  4.9999998e-7f, 5.0000001e-7f, -5.0000001e-7f, 1.2345675f};
  // Exact halves of the last printed digit: m / 128 has seven decimals ending in 5.
  for (int m = 1; m < 256; m += 2) {
    // With m = 1 this is 0.0078125, exactly between 0.007812 and 0.007813. Adding the small whole
    // numbers below is exact in a float, so the sums stay exact halves and test the rounding with
    // digits in front.
    float tie = static_cast<float>(m) / 128.0f;
    for (float whole : {0.0f, 1.0f, 1000.0f, -7.0f}) {
      values.push_back(whole + tie);
      values.push_back(-(whole + tie));
    }
  }
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937 bits(20240611);
  while (values.size() < 300000) {
    uint32_t pattern = static_cast<uint32_t>(bits());
    float value;
    std::memcpy(&value, &pattern, sizeof value);
    // Random bit patterns also hit infinities and NaNs. They are dropped, since only finite values
    // are compared here.
    if (std::isfinite(value)) values.push_back(value);
  }
  expectPrintfBytes(values);
}

TEST(AppendFixed6, GivesTheBytesOfPrintfAcrossEveryBinadeAndForEveryTie) {
  std::vector<float> values;
  auto addBits = [&](uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    values.push_back(value);
  };
  // Runs of consecutive floats in every binade of both signs, denormals included: its first and
  // last floats and a run from a random place. Binades below 2^43 print from exact integers,
  // larger ones take the general path.
  std::mt19937 bits(4099);
  for (uint32_t sign : {0u, 0x80000000u}) {
    // Stops before exponent 255, which holds the infinities and NaNs. Exponent 0 holds zero and
    // the denormals.
    for (uint32_t exponent = 0; exponent < 255; ++exponent) {
      uint32_t binade = sign | exponent << 23;
      uint32_t start = static_cast<uint32_t>(bits()) % (1u << 23);
      for (uint32_t i = 0; i < 64; ++i) {
        addBits(binade | i);
        // Counts down from the largest 23-bit fraction, so i = 0 gives the last float of the
        // binade.
        addBits(binade | ((1u << 23) - 1 - i));
      }
      // The mask wraps a run that passes the end back to the start of the same binade, so the sum
      // cannot spill into the exponent bits.
      for (uint32_t i = 0; i < 1024; ++i) addBits(binade | ((start + i) & ((1u << 23) - 1)));
    }
  }
  // A float lies exactly halfway between two millionths only when it is an odd multiple of
  // 1/128; every 997th of those up to 2^17, where they stop being floats.
  for (uint32_t odd = 1; odd < (1u << 24); odd += 2 * 997) {
    // The step of 1994 is even, so the numerator stays odd. Below 2^24 it fits a float exactly,
    // and dividing by 128 changes only the exponent, so the tie is not rounded away.
    float tie = static_cast<float>(odd) / 128.0f;
    values.push_back(tie);
    values.push_back(-tie);
  }
  expectPrintfBytes(values);
}

// Vertices enough for a mesh section larger than the file size limit used below.
constexpr int32_t kPastTheSizeLimit = 2000;

TEST(XFileWriterSafety, AFailedWriteLeavesTheExistingOutputAsItWas) {
  std::string dir = makeTempDir();
  XFileData model = largeModel(dir + "/scene.x", kPastTheSizeLimit);
  writeFile(model.sourcePath, "xof 0303txt 0032\nMesh obj1 {}\n");
  useHeaderOf(model, model.sourcePath);
  std::string outputPath = model.sourcePath + "_m.x";
  writeFile(outputPath, "the previous output");

  // The kernel refuses writes past the file size limit, as it would on a full disk.
  bool ok = true;
  std::string printed = captureStdout([&] {
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, which lets the process raise the soft
    // one again afterwards without special rights.
    limited.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. When it is ignored, the write call fails with EFBIG
    // instead and writeXFile can report it.
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    ok = writeXFile(model, outputPath);
    // The limit applies to the whole process, so it is lifted before anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, writeFailedLines(outputPath));
  EXPECT_EQ(readFile(outputPath), "the previous output");
  // The listing shows that the failed attempt left no partial file beside the old output.
  EXPECT_EQ(folderEntries(dir), kSourceAndOutput);

  // Without the limit the same write replaces it whole.
  printed = captureStdout([&] { ok = writeXFile(model, outputPath); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(printed, "");
  const std::string start = "xof 0303txt 0032\nMesh large {\r\n";
  EXPECT_EQ(readFile(outputPath).substr(0, start.size()), start);
  EXPECT_EQ(folderEntries(dir), kSourceAndOutput);
}

TEST(XFileWriterSafety, TheSourceIsNotOpenedAgain) {
  // Its header was kept when it was read: the file gone since changes nothing.
  std::string dir = makeTempDir();
  XFileData model = obj1Model();
  model.sourcePath = dir + "/gone.x";
  writeFile(model.sourcePath, "xof 0303txt 0032\nMesh obj1 {}\n");
  useHeaderOf(model, model.sourcePath);
  // Removed after the header was taken and before the write, so a writer that went back to the
  // source path would fail here.
  std::filesystem::remove(model.sourcePath);
  std::string outputPath = model.sourcePath + "_m.x";
  bool ok = false;
  std::string printed = captureStdout([&] { ok = writeXFile(model, outputPath); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(readFile(outputPath), "xof 0303txt 0032\n" + kObj1Section);
  EXPECT_EQ(folderEntries(dir), std::set<std::string>{"gone.x_m.x"});
}

TEST(XFileWriter, ABinaryOrCompressedSourceGivesATextHeaderAndMeshesUnderNoFrame) {
  // Only the header of such a source is read: what follows it may be anything.
  const std::string header = "xof 0303txt 0032\r\n";
  // The expected text for the transformed mesh, made by replacing the three vertex lines. Each
  // pattern includes its leading blank and separators, which keeps it from matching colours or
  // texture coordinates.
  std::string moved = kObj1Section;
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{" 0.000000;0.000000;0.000000;,",
                                            " 10.000000;20.000000;30.000000;,"},
        {" 1.000000;0.000000;0.000000;,", " 12.000000;20.000000;30.000000;,"},
        {" 0.000000;1.000000;0.000000;;", " 10.000000;22.000000;30.000000;;"}}) {
    ASSERT_NE(moved.find(from), std::string::npos);
    moved.replace(moved.find(from), from.size(), to);
  }
  // Doubles and then moves by (10, 20, 30): elements 0, 5 and 10 are the scale, and 12 to 14 the
  // shift. The vertex (1, 0, 0) becomes (2, 0, 0) and then (12, 20, 30), as in the replaced text
  // above.
  Transform doubledAndMoved;
  for (int axis = 0; axis < 3; ++axis) doubledAndMoved.m[axis * 5] = 2;
  doubledAndMoved.m[12] = 10;
  doubledAndMoved.m[13] = 20;
  doubledAndMoved.m[14] = 30;
  for (const char* format : {"bin ", "tzip", "bzip"}) {
    SCOPED_TRACE(format);
    // The format tag is always four characters, hence the blank in "bin ". The length 7 is given
    // because the bytes contain a zero that would otherwise end the literal. They also contain
    // "Mesh{", so a search for the keyword would carry the bytes before it into the output.
    const std::string source =
        std::string("xof 0303") + format + "0032" + std::string("\x1f\0Mesh{", 7);
    XFileData model = obj1Model();
    Written written = writeBehind(model, source);
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(written.printed, "");
    EXPECT_EQ(written.output, header + kObj1Section);
    EXPECT_EQ(written.folder, kSourceAndOutput);
    // A mesh from frames lands where they put it, as the output stands under none.
    model.meshes[0].frameTransform = doubledAndMoved;
    written = writeBehind(model, source);
    EXPECT_TRUE(written.ok);
    EXPECT_EQ(written.output, header + moved);
  }
}

TEST(XFileWriterSafety, AnOutputThatCannotBeCreatedIsReportedAndLeavesNoFile) {
  // Paths under the test's folder, which holds the source and a folder "taken".
  for (const char* outputName : {"taken", "missing/scene.x_m.x"}) {
    SCOPED_TRACE(outputName);
    std::string dir = makeTempDir();
    XFileData model = obj1Model();
    model.sourcePath = dir + "/scene.x";
    writeFile(model.sourcePath, "Mesh obj1 {}\n");
    useHeaderOf(model, model.sourcePath);
    std::filesystem::create_directory(dir + "/taken");
    // A file inside keeps the folder from being empty, so it cannot simply be removed to make way
    // for the output. The last check also shows that nothing was left next to it.
    writeFile(dir + "/taken/kept", "x");
    std::string outputPath = dir + "/" + outputName;
    bool ok = true;
    std::string printed = captureStdout([&] { ok = writeXFile(model, outputPath); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(printed, writeFailedLines(outputPath));
    EXPECT_EQ(folderEntries(dir), (std::set<std::string>{"scene.x", "taken"}));
    EXPECT_EQ(folderEntries(dir + "/taken"), std::set<std::string>{"kept"});
  }
}

TEST(XFileWriterSafety, AReadOnlyFolderGetsNoFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  std::string dir = makeTempDir();
  XFileData model = obj1Model();
  model.sourcePath = dir + "/scene.x";
  writeFile(model.sourcePath, "Mesh obj1 {}\n");
  useHeaderOf(model, model.sourcePath);
  // Comes after the source is written and read, because the folder takes no new files from here
  // on.
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  std::string outputPath = model.sourcePath + "_m.x";
  bool ok = true;
  std::string printed;
  std::string cause =
      captureStderr([&] { printed = captureStdout([&] { ok = writeXFile(model, outputPath); }); });
  // Write permission is given back before the checks, so the folder can be cleaned up whatever
  // they find.
  chmod(dir.c_str(), 0755);
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, writeFailedLines(outputPath));
  EXPECT_EQ(cause, shown<Text::writeFailureCause>(std::strerror(EACCES)));
  EXPECT_EQ(folderEntries(dir), std::set<std::string>{"scene.x"});
}

TEST(XFileWriterSafety, AFailedWriteNamesTheSystemsCauseOnStandardError) {
  struct Case {
    const char* label;
    // A function and not a fixed string, since the path depends on a folder made anew for each
    // case, and the first case may also create something in it.
    std::function<std::string(const std::string& dir)> output;  // made in the source's folder
    int error;
    bool sizeLimited = false;  // the kernel refuses writes past 4096 bytes
  };
  const std::vector<Case> cases = {
      {"a full device",
       [](const std::string& dir) {
         // A full device of the test's own where it may make one.
         std::string device = dir + "/full";
         // Character device 1,7 is what Linux offers as /dev/full: each write to it fails with
         // ENOSPC. Creating one needs privileges, so without them the system's own is used. A node
         // in the test's folder also lets the listing show whether a failed write removed it.
         return mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0 ? device : "/dev/full";
       },
       ENOSPC},
      {"writes past the file size limit", [](const std::string& dir) { return dir + "/out.x"; },
       EFBIG, true},
      {"a path through a regular file",
       [](const std::string& dir) { return dir + "/scene.x/out.x"; }, ENOTDIR},
      {"a file name longer than the folder allows",
       [](const std::string& dir) { return dir + "/" + std::string(300, 'n') + ".x"; },
       ENAMETOOLONG},
      {"a path longer than the system's limit, every name in it short enough",
       [](const std::string& dir) {
         // Only a string is built here; these folders are not created. Each name has 200
         // characters, within the usual limit of 255, so the total length is what the system
         // refuses.
         std::string deep = dir;
         while (deep.size() <= kWrittenPathLimit) deep += "/" + std::string(200, 'd');
         return deep + "/out.x";
       },
       ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string dir = makeTempDir();
    XFileData model = largeModel(dir + "/scene.x", kPastTheSizeLimit);
    writeFile(model.sourcePath, "xof 0303txt 0032\nMesh obj1 {}\n");
    useHeaderOf(model, model.sourcePath);
    const std::string outputPath = c.output(dir);
    // Taken after the path is made, because that step may have added the device node to the
    // folder.
    const std::set<std::string> before = folderEntries(dir);
    bool ok = true;
    std::string printed;
    std::string cause = captureStderr([&] {
      printed = captureStdout([&] {
        rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = 4096;
        void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
        // The other cases run under the normal limit, and restoring it afterwards then changes
        // nothing.
        if (c.sizeLimited) setrlimit(RLIMIT_FSIZE, &limited);
        ok = writeXFile(model, outputPath);
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedHandler);
      });
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(printed, writeFailedLines(outputPath));
    EXPECT_EQ(cause, shown<Text::writeFailureCause>(std::strerror(c.error)));
    EXPECT_EQ(folderEntries(dir), before);
  }
}

// A plain create asks for 0666 and the umask removes bits: 022 gives 0644, 027 gives 0640 and 077
// gives 0600. A file first made with tighter permissions has to end up with these.
TEST(XFileWriterSafety, TheFinishedFileGetsThePermissionsOfAPlainCreate) {
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    XFileData model = obj1Model();
    mode_t saved = umask(mask);
    Written written = writeBehind(model, "Mesh obj1 {}\n");
    // Restored before the assertions, as a failing ASSERT leaves the test at once and the mask
    // belongs to the whole process.
    umask(saved);
    ASSERT_TRUE(written.ok);
    struct stat info;
    ASSERT_EQ(stat(written.outputPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}

TEST(XFileWriterSafety, OutputPathsUpToTheSystemsLimitAreWrittenLongerOnesRefused) {
  // Deep folders, so that every name in the path is one the system takes.
  std::string dir = makeTempDir();
  while (kWrittenPathLimit - dir.size() > 250) {
    // Ends with 59 to 250 characters left below the limit. With 251 left it adds a slash and 191
    // characters, leaving 59; with 451 left it adds 201, leaving 250. The file name that fills the
    // rest therefore stays under 255 characters, and "/scene.x" still fits.
    dir += "/" + std::string(std::min<size_t>(200, kWrittenPathLimit - dir.size() - 60), 'd');
  }
  std::filesystem::create_directories(dir);
  XFileData model = obj1Model();
  model.sourcePath = dir + "/scene.x";
  writeFile(model.sourcePath, "Mesh obj1 {}\n");
  useHeaderOf(model, model.sourcePath);
  for (size_t length : {kWrittenPathLimit, kWrittenPathLimit + 1}) {
    SCOPED_TRACE(length);
    std::string outputPath = dir + "/";
    // Subtracts 2 for ".x", so the full path has exactly the wanted length.
    outputPath += std::string(length - outputPath.size() - 2, 'o') + ".x";
    ASSERT_EQ(outputPath.size(), length);
    bool ok = false;
    std::string printed = captureStdout([&] { ok = writeXFile(model, outputPath); });
    if (length <= kWrittenPathLimit) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(printed, "");
      EXPECT_EQ(readFile(outputPath), kObj1Section);
      // Removed so that the listing below holds for both lengths and the longer path starts from a
      // folder with the source alone.
      std::filesystem::remove(outputPath);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(printed, writeFailedLines(outputPath));
    }
    EXPECT_EQ(folderEntries(dir), std::set<std::string>{"scene.x"});
  }
}

TEST(XFileWriterSafety, AFileNameAsLongAsTheFolderAllowsIsWritten) {
  std::string dir = makeTempDir();
  XFileData model = obj1Model();
  model.sourcePath = dir + "/scene.x";
  writeFile(model.sourcePath, "Mesh obj1 {}\n");
  useHeaderOf(model, model.sourcePath);
  // 253 characters and ".x" make 255, the usual limit for one name on Linux file systems. A
  // temporary name formed by adding characters to this one would be too long, so the write must
  // manage without that.
  std::string name = std::string(253, 'n') + ".x";
  bool ok = false;
  std::string printed = captureStdout([&] { ok = writeXFile(model, dir + "/" + name); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(readFile(dir + "/" + name), kObj1Section);
  EXPECT_EQ(folderEntries(dir), (std::set<std::string>{"scene.x", name}));
}

}  // namespace
