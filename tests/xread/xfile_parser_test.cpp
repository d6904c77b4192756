// readXFile over small fixtures: the main paths, the count checks and the reading rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/test_support.h"
#include "xread/xread.h"

namespace {

// The message is built from its Text id instead of being spelled out here. The tests compare the
// whole captured output with it, so one extra or missing byte counts as a difference.
std::string materialNotFound(const std::string& name) {
  return shown<Text::materialNotFound>(name.c_str());
}

// One mismatch is expected as three texts in a fixed order: the mismatch itself, the token wanted,
// then the token found. Since output is compared whole, two mismatches in one read are expected as
// two of these strings joined in reading order.
std::string tokenMismatch(const std::string& expected, const std::string& read) {
  return shown<Text::tokenMismatch>() + shown<Text::expectedToken>(expected.c_str()) +
         shown<Text::readToken>(read.c_str());
}

// The eleven reals of a material: face colour, power, specular colour, emissive colour.
const std::string kReals = "1.0;0.5;0.25;1.0;; 8.0; 0.1;0.2;0.3;; 0.4;0.5;0.6;;";
// The same layout as kReals with different values, the fourth face colour being the one non-zero
// number. It serves as filler, and it also shows which of two definitions was taken: faceColor[0]
// is 0 here and 1 in kReals.
const std::string kZeroReals = "0;0;0;1;; 0; 0;0;0;; 0;0;0;;";

// A mesh body: four vertices, a triangle and a quadrilateral.
const std::string kQuadBody =
    " 4;\n"
    " 0.0;0.0;0.0;,\n"
    " 1.0;0.0;0.0;,\n"
    " 1.0;1.0;0.0;,\n"
    " 0.0;1.0;-2.5;;\n"
    " 2;\n"
    " 3;0,1,2;,\n"
    " 4;0,1,2,3;;\n";

// A mesh of one vertex and one triangle per entry of `indices`, with a material list that gives
// those local material indices and one inline material for each of `materialNames`.
std::string meshWithList(const std::string& name, const std::vector<int>& indices,
                         const std::vector<std::string>& materialNames) {
  // The mesh has a single vertex at the origin, so the corners 0,0,0 written below are valid for
  // any number of faces. The face count is taken from `indices`, which lets a caller choose the
  // number of faces by the length of that vector.
  std::string text = "Mesh " + name + " {\n 1; 0;0;0;;\n " + std::to_string(indices.size()) + ";\n";
  for (size_t i = 0; i < indices.size(); ++i) {
    text += " 3;0,0,0;";
    // Entries are parted by a comma and the last one gets a second semicolon. For two faces this
    // gives " 3;0,0,0;,", then " 3;0,0,0;;".
    text += i + 1 < indices.size() ? ",\n" : ";\n";
  }
  // The material count comes first, then the face count. The latter repeats the mesh's own count
  // so the list passes the face count check, while the former depends on `materialNames` alone.
  // That independence lets a test give an index with no material behind it, such as 2 in a list of
  // two.
  text += " MeshMaterialList {\n  " + std::to_string(materialNames.size()) + ";\n  " +
          std::to_string(indices.size()) + ";\n";
  for (size_t i = 0; i < indices.size(); ++i) {
    text += "  " + std::to_string(indices[i]) + (i + 1 < indices.size() ? ",\n" : ";\n");
  }
  // Materials are written in the order of `materialNames`, so local index i in the list means
  // materialNames[i].
  for (const std::string& material : materialNames) {
    text += "  Material " + material + " { " + kZeroReals + " }\n";
  }
  // The first brace closes the material list, the second the mesh. Texts from several calls can
  // therefore be joined into one file.
  text += " }\n}\n";
  return text;
}

// Starts out as a failure with no output, and both fields are filled by the fixture's read().
struct ReadResult {
  bool ok = false;
  std::string printed;
};

// gtest constructs a new fixture for each test, so makeTempDir() is called once per test. The
// model is not part of the fixture: each test owns its models and passes them in, which is how
// several files can be read into the same one.
class XFileParser : public ::testing::Test {
 protected:
  std::string dir_ = makeTempDir();

  // Tests compare this string with the path the reader stores and prints, so both must be formed
  // the same way, with one "/" between folder and name.
  std::string pathOf(const std::string& name) const { return dir_ + "/" + name; }

  // Writes `text` as the file `name` of the test's folder and reads it into `model`.
  ReadResult read(XFileData& model, const std::string& text, const std::string& name = "in.x") {
    // The file is written before the capture begins, so what is captured comes from the read
    // alone.
    writeFile(pathOf(name), text);
    ReadResult result;
    std::string path = pathOf(name);
    // captureStdout returns the printed text, so the success flag has to leave the lambda through
    // the reference to `result`.
    result.printed = captureStdout([&] { result.ok = readXFile(model, path.c_str()); });
    return result;
  }

  // Expects the text to fail with exactly one message.
  void expectFailure(const std::string& text, const std::string& message, XFileData& model) {
    // The entire output must equal the message, so a second message fails the test too. These are
    // EXPECT checks, which let the caller go on and examine what the failed read left in `model`.
    ReadResult result = read(model, text);
    EXPECT_FALSE(result.ok) << text;
    EXPECT_EQ(result.printed, message) << text;
  }
};

// Checks the face's own corner count and all four corner slots. A texture coordinate index is
// expected to equal the vertex index of the same corner, so one list serves for both comparisons.
void expectFace(const MeshFace& face, int32_t count, std::vector<int32_t> vertices) {
  EXPECT_EQ(face.indexCount, count);
  // Slots beyond the given corners must hold -1: {0, 1, 2} becomes {0, 1, 2, -1}. The vector is
  // taken by value because it is extended here.
  vertices.resize(4, -1);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(face.vertexIndices[c], vertices[static_cast<size_t>(c)]) << "corner " << c;
    EXPECT_EQ(face.texCoordIndices[c], vertices[static_cast<size_t>(c)]) << "corner " << c;
  }
}

// Pads with -1 as expectFace does, but leaves the face's indexCount alone, since a normals entry
// may have another size than its face. An empty list asks for four times -1, which means the face
// has no normals.
void expectNormalIndices(const MeshFace& face, std::vector<int32_t> normals) {
  normals.resize(4, -1);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(face.normalIndices[c], normals[static_cast<size_t>(c)]) << "corner " << c;
  }
}

// The counterpart of kReals: a change to one needs the same change in the other. The values differ
// within the specular and emissive groups, so swapped components are noticed. EXPECT_FLOAT_EQ is
// used because decimals such as 0.1 have no exact binary form.
void expectReals(const MaterialData& material) {
  EXPECT_FLOAT_EQ(material.faceColor[0], 1.0f);
  EXPECT_FLOAT_EQ(material.faceColor[1], 0.5f);
  EXPECT_FLOAT_EQ(material.faceColor[2], 0.25f);
  EXPECT_FLOAT_EQ(material.faceColor[3], 1.0f);
  EXPECT_FLOAT_EQ(material.power, 8.0f);
  EXPECT_FLOAT_EQ(material.specularColor[0], 0.1f);
  EXPECT_FLOAT_EQ(material.specularColor[1], 0.2f);
  EXPECT_FLOAT_EQ(material.specularColor[2], 0.3f);
  EXPECT_FLOAT_EQ(material.emissiveColor[0], 0.4f);
  EXPECT_FLOAT_EQ(material.emissiveColor[1], 0.5f);
  EXPECT_FLOAT_EQ(material.emissiveColor[2], 0.6f);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Loading, empty texts and the run of several files

TEST_F(XFileParser, EmptyBlankAndCommentOnlyFilesAppendNothing) {
  // Four ways of holding no data: no bytes at all, white space alone, a header alone, and both
  // comment styles. None of them is an error, so success and silence are expected from each.
  for (const char* text : {"", "  \r\n\t ", "xof 0303txt 0032\n", "// nothing\n# here\n"}) {
    XFileData model;
    ReadResult result = read(model, text);
    EXPECT_TRUE(result.ok) << text;
    EXPECT_EQ(result.printed, "") << text;
    EXPECT_EQ(listCount(model.meshes), 0);
    EXPECT_EQ(listCount(model.materials), 0);
    EXPECT_TRUE(model.meshes.empty());
    // The source path follows the file just read even though nothing was appended.
    EXPECT_EQ(model.sourcePath, pathOf("in.x"));
  }
}

TEST_F(XFileParser, AFileThatCannotBeOpenedPrintsTheLoadingMessages) {
  XFileData model;
  // A good file is read first so that the failing read has something to leave untouched. The mesh
  // count of 1 at the end is this one.
  ASSERT_TRUE(read(model, "Mesh { 0; 0; }", "first.x").ok);
  std::string missing = pathOf("missing.x");
  // Starts as true so that the false checked below can come from nothing but the reader's return
  // value.
  bool ok = true;
  std::string printed = captureStdout([&] { ok = readXFile(model, missing.c_str()); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, cannotOpenLines(missing));
  // The path moves on to the file that could not be opened, while the meshes of the earlier file
  // stay.
  EXPECT_EQ(model.sourcePath, missing);
  EXPECT_EQ(listCount(model.meshes), 1);
}

TEST_F(XFileParser, TheHeaderIsKeptFromTheLastFileReadWholeThatGaveAMesh) {
  struct Step {
    const char* name;
    const char* text;    // nullptr: no such file
    const char* header;  // the file the model's header is from afterwards
  };
  // The order of the steps matters because they share one model. first.x sets the header, and the
  // next three must leave it alone for different reasons: no file, a mesh that claims two vertices
  // and gives one, and a valid file without a mesh. second.x then replaces it.
  const Step steps[] = {
      {"first.x", "xof 0303txt 0032\nFrame F {\n Mesh { 0; 0; }\n}\n", "first.x"},
      {"missing.x", nullptr, "first.x"},
      {"broken.x", "xof 0303txt 0032\nMesh { 2; 0;0;0;; 0; }\n", "first.x"},
      {"frames.x", "xof 0303txt 0032\nFrame Lone {\n}\n", "first.x"},
      {"second.x", "Mesh{0;0;}", "second.x"},
  };
  XFileData model;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::string path = pathOf(step.name);
    // A null text skips the write, which leaves the path without a file for this step.
    if (step.text) writeFile(path, step.text);
    // The result is ignored because some steps are meant to fail. The capture keeps their messages
    // out of the test's own output.
    captureStdout([&] { readXFile(model, path.c_str()); });
    EXPECT_EQ(model.header.path, pathOf(step.header));
    // Later steps that expect first.x repeat these checks, so a read that fails or finds no mesh
    // may not alter the header's text or brace count either.
    if (std::string(step.header) == "first.x") {
      EXPECT_TRUE(model.header.copiesText);
      // The kept text is everything before the word Mesh, including the line break and the space
      // in front of it. Frame F has opened one brace by then that is not yet closed, hence the
      // count of 1.
      EXPECT_EQ(model.header.text, "xof 0303txt 0032\nFrame F {\n ");
      EXPECT_EQ(model.header.openBraces, 1u);
    } else {
      // second.x begins with the word Mesh, so nothing stands before it and no brace is open.
      EXPECT_EQ(model.header.text, "");
      EXPECT_EQ(model.header.openBraces, 0u);
    }
  }
}

TEST_F(XFileParser, UnnamedMeshesAreNumberedAnewInEveryFile) {
  XFileData model;
  ReadResult first =
      read(model, "xof 0303txt 0032\nMesh {" + kQuadBody + "}\nMesh {\n 1; 5;6;7;;\n 0;\n}\n",
           "first.x");
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.printed, "");
  // The same syntax without any white space: one vertex (1, 2, 3) and one triangle, with the
  // separators alone keeping the numbers apart.
  ReadResult second = read(model, "Mesh{1;1;2;3;;1;3;0,0,0;;}", "second.x");
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.printed, "");

  ASSERT_EQ(listCount(model.meshes), 3);
  ASSERT_EQ(model.meshes.size(), 3u);
  EXPECT_STREQ(model.meshes[0].name, "obj1");
  EXPECT_STREQ(model.meshes[1].name, "obj2");
  // The model already holds obj1 and obj2 here, yet the second file starts at obj1 again. Names
  // are therefore not unique within a model that has taken in several files.
  EXPECT_STREQ(model.meshes[2].name, "obj1");
  EXPECT_EQ(model.sourcePath, pathOf("second.x"));
  EXPECT_EQ(listCount(model.materials), 0);

  const MeshData& quad = model.meshes[0];
  EXPECT_EQ(listCount(quad.vertices), 4);
  ASSERT_EQ(quad.vertices.size(), 4u);
  EXPECT_FLOAT_EQ(quad.vertices[2].x, 1.0f);
  EXPECT_FLOAT_EQ(quad.vertices[2].y, 1.0f);
  // The last vertex of kQuadBody ends in ";;" and has a negative z, so this checks both the sign
  // and the end of the list.
  EXPECT_FLOAT_EQ(quad.vertices[3].z, -2.5f);
  EXPECT_EQ(listCount(quad.faces), 2);
  ASSERT_EQ(quad.faces.size(), 2u);
  expectFace(quad.faces[0], 3, {0, 1, 2});
  expectFace(quad.faces[1], 4, {0, 1, 2, 3});
  // Without a normals block and a material list, all normal slots and the material index keep -1,
  // the value for "none".
  expectNormalIndices(quad.faces[0], {});
  EXPECT_EQ(quad.faces[0].materialIndex, -1);
  EXPECT_EQ(listCount(quad.normals), 0);
  EXPECT_EQ(listCount(quad.texCoords), 0);
  EXPECT_FALSE(quad.texCoordsPerNormal);

  EXPECT_EQ(listCount(model.meshes[1].vertices), 1);
  EXPECT_FLOAT_EQ(model.meshes[1].vertices[0].z, 7.0f);
  // A face count of 0 is valid and gives a mesh that has vertices but no faces.
  EXPECT_EQ(listCount(model.meshes[1].faces), 0);
  EXPECT_EQ(listCount(model.meshes[2].vertices), 1);
  EXPECT_EQ(listCount(model.meshes[2].faces), 1);
}

TEST_F(XFileParser, NamedMeshesKeepTheirOwnListsAndMeshesInFramesAreRead) {
  XFileData model;
  // The frame's matrix is the identity, so the expected coordinates are the written ones. Mesh B
  // lies two frames deep and comes second because meshes are stored in the order of the text.
  ReadResult result = read(model,
                           "Frame Root {\n"
                           " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n"
                           " Mesh A {" +
                               kQuadBody +
                               " }\n"
                               " Frame Child { Mesh B { 2; 9;9;9;, 8;8;8;; 1; 3;1,0,1;; } }\n"
                               "}\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.meshes), 2);
  EXPECT_STREQ(model.meshes[0].name, "A");
  EXPECT_EQ(listCount(model.meshes[0].vertices), 4);
  EXPECT_EQ(listCount(model.meshes[0].faces), 2);
  EXPECT_STREQ(model.meshes[1].name, "B");
  EXPECT_EQ(listCount(model.meshes[1].vertices), 2);
  EXPECT_FLOAT_EQ(model.meshes[1].vertices[1].y, 8.0f);
  ASSERT_EQ(listCount(model.meshes[1].faces), 1);
  // The corners 1, 0, 1 name one vertex twice. Such a face is read as it stands, without a
  // message.
  expectFace(model.meshes[1].faces[0], 3, {1, 0, 1});
}

TEST_F(XFileParser, TemplatesAreSkippedWhole) {
  XFileData model;
  // The template bodies contain the words Mesh and MeshNormals, type names and array brackets. If
  // they were read as data, the first of them would start a mesh, so the single mesh M shows that
  // each body was passed over up to its closing brace.
  ReadResult result = read(model,
                           "xof 0303txt 0032\n"
                           "template Mesh {\n <3D82AB44-62DA-11cf-AB39-0020AF71E433>\n"
                           " DWORD nVertices;\n array Vector vertices[nVertices];\n"
                           " DWORD nFaces;\n array MeshFace faces[nFaces];\n [...]\n}\n"
                           "template MeshNormals { <F6F23F43-7686-11cf-8F52-0040333594A3> "
                           "MeshNormals x; Mesh y; }\n"
                           "Mesh M { 0; 0; }\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.meshes), 1);
  EXPECT_STREQ(model.meshes[0].name, "M");
}

TEST_F(XFileParser, AnUnbalancedTemplateIsReportedAndTheReadGoesOn) {
  XFileData model;
  // The template's brace is still open when the text ends. For a skipped block this gives a
  // message but not a failure, in contrast to a mesh or a list that is cut off.
  ReadResult result = read(model, "template T { DWORD x;\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, kBraceMessage);
  EXPECT_EQ(listCount(model.meshes), 0);
}

TEST_F(XFileParser, FacesOfMoreThanFourCornersAreFannedAndTheirListsFollowTheFan) {
  XFileData model;
  // The three faces have five, three and six corners, and the normals and material list describe
  // those three faces, not the triangles made from them. The counts in all the blocks must
  // therefore be compared by the file's faces.
  ReadResult result = read(model,
                           "Mesh Fan { 6; 0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;2;0;, -1;1;0;;\n"
                           " 3; 5;0,1,2,3,4;, 3;5,0,4;, 6;5,4,3,2,1,0;;\n"
                           " MeshNormals { 1; 0;0;1;;\n"
                           "  3; 5;10,11,12,13,14;, 3;20,21,22;, 6;30,31,32,33,34,35;; }\n"
                           " MeshMaterialList { 3; 3; 2, 0, 1;;\n"
                           "  Material A { " +
                               kZeroReals + " }\n  Material B { " + kZeroReals +
                               " }\n  Material C { " + kZeroReals + " } }\n}\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.meshes), 1);
  const MeshData& mesh = model.meshes[0];
  // Each face of n corners becomes n - 2 triangles that share its first corner.
  ASSERT_EQ(listCount(mesh.faces), 3 + 1 + 4);
  // For 0,1,2,3,4 the fan is (0,1,2), (0,2,3), (0,3,4). The six corners starting at 5 give four
  // triangles that all begin with 5, and the order of corners is kept, so the winding stays the
  // same.
  const std::vector<std::vector<int32_t>> corners = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {5, 0, 4},
                                                     {5, 4, 3}, {5, 3, 2}, {5, 2, 1}, {5, 1, 0}};
  // The normal indices are fanned exactly like the corners, so each corner keeps its own normal:
  // 10 to 14 become (10,11,12), (10,12,13), (10,13,14). The block holds a single normal, so these
  // large indices also show that they are kept as written.
  const std::vector<std::vector<int32_t>> normals = {{10, 11, 12}, {10, 12, 13}, {10, 13, 14},
                                                     {20, 21, 22}, {30, 31, 32}, {30, 32, 33},
                                                     {30, 33, 34}, {30, 34, 35}};
  // The file gives 2, 0, 1 for its three faces. Each value is repeated for every triangle of its
  // face: three times 2, once 0, four times 1.
  const std::vector<int32_t> materials = {2, 2, 2, 0, 1, 1, 1, 1};
  for (size_t f = 0; f < corners.size(); ++f) {
    SCOPED_TRACE(f);
    expectFace(mesh.faces[f], 3, corners[f]);
    expectNormalIndices(mesh.faces[f], normals[f]);
    EXPECT_EQ(mesh.faces[f].materialIndex, materials[f]);
  }
}

TEST_F(XFileParser, BrokenFacesAndUnclosedOrUnquotableTextureNamesFailTheReadNamingTheFile) {
  const std::string path = pathOf("in.x");
  // Faces are numbered from 0 in the messages: the two-cornered second face of Box is reported as
  // face 1. `block` tells whether the bad count stood in the mesh itself or in its normals.
  auto corners = [&](const char* mesh, const char* block, int face) {
    return shown<Text::faceCornerCountInvalid>(path.c_str(), mesh, block, face);
  };
  // A valid corner lies between 0 and the vertex count minus 1, so with two vertices the index 2
  // already fails. The number given is that of the face in the file.
  auto outOfRange = [&](const char* mesh, int face) {
    return shown<Text::faceIndexOutOfRange>(path.c_str(), mesh, face);
  };
  // The owner is the mesh when the material stands in its list, and the material itself when it is
  // defined outside a mesh.
  auto unclosed = [&](const char* owner) {
    return shown<Text::textureNameUnclosed>(path.c_str(), owner);
  };
  auto unquotable = [&](const char* name) {
    return shown<Text::textureNameUnwritable>(path.c_str(), name);
  };
  // The mesh is left open after its two vertices, so each case supplies its own faces and closing
  // brace. Valid corners are 0 and 1.
  const std::string twoVertices = "Mesh Box { 2; 0;0;0;, 1;1;1;;\n";
  // The quote before wall.tga is not closed here. What each case appends decides where the next
  // quote comes, if at all.
  const std::string material = "Material M { " + kZeroReals + " TextureFilename { \"wall.tga; }";
  // The large numbers test conversion as well as range. 4000000000 does not fit a signed 32-bit
  // integer, and 4294967295 would turn into -1 if cut to one. In the five-cornered face the bad
  // index 2 reaches only the third triangle of the fan, yet face 0 is expected, because the count
  // follows the file's faces.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {twoVertices + " 1; 4000000000;0,1,1;; }", corners("Box", "Mesh", 0)},
      {twoVertices + " 1; 65537;0,1,1;; }", corners("Box", "Mesh", 0)},
      {twoVertices + " 2; 3;0,1,1;, 2;0,1;; }", corners("Box", "Mesh", 1)},
      {twoVertices + " 1; 1;0;; }", corners("Box", "Mesh", 0)},
      {twoVertices + " 1; 0;; }", corners("Box", "Mesh", 0)},
      {twoVertices + " 1; -3;0,1,1;; }", corners("Box", "Mesh", 0)},
      // A normals face short of corners only loses its normals; an absurd count breaks the list.
      {"Mesh { 1; 0;0;0;; 1; 3;0,0,0;; MeshNormals { 1; 0;0;1;; 1; 70000;0,0;; } }",
       corners("obj1", "MeshNormals", 0)},
      {twoVertices + " 2; 3;0,1,1;, 3;0,1,2;; }", outOfRange("Box", 1)},
      {twoVertices + " 1; 3;0,-1,1;; }", outOfRange("Box", 0)},
      {twoVertices + " 1; 4;0,1,1,2147483647;; }", outOfRange("Box", 0)},
      {twoVertices + " 1; 3;4294967295,0,1;; }", outOfRange("Box", 0)},
      {twoVertices + " 1; 5;0,1,0,1,2;; }", outOfRange("Box", 0)},
      // A texture name whose closing quote is missing runs over the lines up to the next quote.
      {twoVertices + " 1; 3;0,1,1;; MeshMaterialList { 1; 1; 0;; " + material +
           " }\n }\n MeshTextureCoords { 2; 0;0;, 1;1;; }\n}\n"
           "Mesh Next { 1; 0;0;0;; 1; 3;0,0,0;; MeshMaterialList { 1; 1; 0;; Material { " +
           kZeroReals + " TextureFilename { \"next.tga\"; } } } }\n",
       unclosed("Box")},
      {material + " }\n" + twoVertices + " 1; 3;0,1,1;; }\n\"", unclosed("M")},
      // A control byte could not stand inside the output's quotes: shown as \xNN.
      {twoVertices + " 1; 3;0,1,1;; MeshMaterialList { 1; 1; 0;; Material { " + kZeroReals +
           " TextureFilename { \"wall\ttga\"; } } } }",
       unquotable("wall\\x09tga")},
      {"Material M { " + kZeroReals + " TextureFilename { a\x7f\x01.tga; } }",
       unquotable("a\\x7F\\x01.tga")},
  };
  // Each case gets its own model, so the count of 0 below speaks for that case alone.
  for (const auto& c : cases) {
    XFileData model;
    ReadResult result = read(model, c.text);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.printed, c.message) << c.text;
    // In these cases no mesh is kept, not even one whose vertices and faces had been read before
    // the damage was found.
    EXPECT_EQ(listCount(model.meshes), 0) << c.text;
  }
}

TEST_F(XFileParser, NumbersThatAreNotFiniteFailTheReadNamingFileMeshAndList) {
  // Every number the model keeps: a material's power and the colours written only on request
  // are damage too, as is a frame's matrix, which reaches every position under the frame.
  const std::string path = pathOf("in.x");
  // `at` counts list entries from 0, not single numbers: the bad y of the second vertex is entry
  // 1.
  auto entry = [&](const char* owner, const char* block, int at) {
    return shown<Text::nonFiniteEntry>(path.c_str(), owner, block, at);
  };
  // For blocks that hold one record there is no position to give, so the message names just owner
  // and block. A frame without a name appears under the word Frame, as the last case shows.
  auto value = [&](const char* owner, const char* block) {
    return shown<Text::nonFiniteValue>(path.c_str(), owner, block);
  };
  // A complete vertex and face list with the mesh left open, so the damage in each appended block
  // is the first the reader meets.
  const std::string head = "Mesh Box { 2; 0;0;0;, 1;1;1;; 1; 3;0,1,1;;\n";
  // A material with finite numbers, placed first in the list so that the damaged one after it must
  // be reported as entry 1.
  const std::string reals = "1;1;1;1;; 8; 0;0;0;; 0;0;0;;";
  // The bad numbers are ordinary decimal text. They are too large for a float, whose limit is
  // about 3.4e38, so 1e40 or -1e39 becomes infinite on conversion even though a double could hold
  // it.
  const struct {
    std::string text;
    std::string message;
    // A mesh counts as finished when the next one begins or the file ends, not at its closing
    // brace. In the Root case Kept was finished by the start of Lost, but Lost was still waiting
    // when the matrix failed, so 1 is expected and not 2.
    int meshesKept;
  } cases[] = {
      {"Mesh Box { 2; 0;0;0;, 1;1e40;1;; 1; 3;0,1,1;; }", entry("Box", "Mesh", 1), 0},
      {head + " MeshNormals { 1; 0;-1e39;1;; 1; 3;0,0,0;; } }", entry("Box", "MeshNormals", 0), 0},
      {head + " MeshTextureCoords { 2; 0;0;, 1e99;0;; } }", entry("Box", "MeshTextureCoords", 1),
       0},
      {head + " MeshVertexColors { 2; 0;1;1;1;1;;, 1;1;1e40;1;1;;; } }",
       entry("Box", "MeshVertexColors", 1), 0},
      {head + " MeshMaterialList { 2; 1; 0;; Material { " + reals +
           " } Material { 1;1;1;1;; 1e40; " + "0;0;0;; 0;0;0;; } } }",
       entry("Box", "MeshMaterialList", 1), 0},
      {"Material Gold { 1;1;1;1;; 8; 0;0;0;; 0;1e40;0;; }\n" + head + "}",
       value("Gold", "Material"), 0},
      {"Mesh Kept { 1; 0;0;0;; 1; 3;0,0,0;; }\nMesh Lost { 0; 0; }\nFrame Root { "
       "FrameTransformMatrix { 1,0,0,0, "
       "0,1,0,0, "
       "0,0,1,0, 1e40,0,0,1;; }\n" +
           head + "} }",
       value("Root", "FrameTransformMatrix"), 1},
      {"Frame { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,-1e39,1;; } }",
       value("Frame", "FrameTransformMatrix"), 0},
  };
  for (const auto& c : cases) {
    XFileData model;
    ReadResult result = read(model, c.text);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.printed, c.message) << c.text;
    // As for every failed read, the meshes finished before it stay.
    EXPECT_EQ(listCount(model.meshes), c.meshesKept) << c.text;
  }
}

TEST_F(XFileParser, ExpectedTokenMismatchesAreReportedAndTheReadGoesOn) {
  XFileData model;
  // The stray x stands where the opening brace belongs, and the lower-case material where the
  // keyword belongs. Each wrong token is used up in place of the expected one, so the numbers
  // after it are still read from the right position.
  ReadResult result = read(model,
                           "Mesh A x 0; 0;\n"
                           " MeshMaterialList { 1; 0; material { " +
                               kReals +
                               " } }\n"
                               "}\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, tokenMismatch("{", "x") + tokenMismatch("Material", "material"));
  ASSERT_EQ(listCount(model.meshes), 1);
  EXPECT_STREQ(model.meshes[0].name, "A");
  ASSERT_EQ(listCount(model.materials), 1);
  // The token after the misspelt keyword is the brace, so the material has no name of its own and
  // gets a generated one.
  EXPECT_STREQ(model.materials[0].name, "mat1");
  // Correct values here show that the reader did not slip by a token after either mismatch.
  expectReals(model.materials[0]);
}

TEST_F(XFileParser, NegativeCountsReadNothing) {
  XFileData model;
  // Faces, texture coordinates and materials treat a count below zero as an empty list. The vertex
  // count is 0 on purpose, because a negative one fails the read, as does a negative count of
  // normals.
  ReadResult result = read(model,
                           "Mesh { 0; -2;\n"
                           " MeshTextureCoords { -1; }\n"
                           " MeshMaterialList { -3; -2; }\n"
                           "}\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.meshes), 1);
  EXPECT_EQ(listCount(model.meshes[0].faces), 0);
  EXPECT_EQ(listCount(model.meshes[0].texCoords), 0);
  EXPECT_EQ(listCount(model.materials), 0);
}

// ---------------------------------------------------------------------------------------------
// Normals and texture coordinates

TEST_F(XFileParser, ReadsNormalsAndTheirFaceIndices) {
  XFileData model;
  // The block first lists the normals and then one entry per mesh face, each with its own corner
  // count. The two entries match the triangle and the quadrilateral of kQuadBody.
  ReadResult result = read(model, "Mesh {" + kQuadBody +
                                      " MeshNormals {\n"
                                      "  2; 0.0;0.0;1.0;, 0.0;-1.0;0.0;;\n"
                                      "  2; 3;1,1,1;, 4;0,1,0,1;;\n"
                                      " }\n"
                                      "}\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.meshes), 1);
  const MeshData& mesh = model.meshes[0];
  EXPECT_EQ(listCount(mesh.normals), 2);
  ASSERT_EQ(mesh.normals.size(), 2u);
  EXPECT_FLOAT_EQ(mesh.normals[0].z, 1.0f);
  EXPECT_FLOAT_EQ(mesh.normals[1].y, -1.0f);
  // The indices are deliberately not the corner numbers, so normals taken by mistake from the
  // vertex indices would show.
  expectNormalIndices(mesh.faces[0], {1, 1, 1});
  expectNormalIndices(mesh.faces[1], {0, 1, 0, 1});
  // The index count of the normals block is neither stored nor compared.
  expectFace(mesh.faces[0], 3, {0, 1, 2});
}

TEST_F(XFileParser, ANormalFaceOfAnotherSizeGivesItsIndicesInOrder) {
  XFileData model;
  ReadResult result =
      read(model, "Mesh {" + kQuadBody + " MeshNormals { 1; 0;0;1;; 2; 4;0,0,0,0;, 3;0,0,0;; } }");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.meshes), 1);
  // The triangle receives all four indices, although its own corners fill three slots. In the
  // quadrilateral the fourth slot stays at -1.
  expectNormalIndices(model.meshes[0].faces[0], {0, 0, 0, 0});
  expectNormalIndices(model.meshes[0].faces[1], {0, 0, 0});
}

TEST_F(XFileParser, TextureCoordinatesInsideTheNormalsBlockFollowTheNormals) {
  XFileData model;
  // The two meshes differ in where the coordinates stand: inside the braces of MeshNormals or
  // after them. Inside has two coordinates for one normal, and the silence expected below shows
  // that these counts are not compared while reading.
  ReadResult result = read(model, "Mesh Inside {" + kQuadBody +
                                      " MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 4;0,0,0,0;;\n"
                                      "  MeshTextureCoords { 2; 0.25;0.75;, 1.0;0.0;; }\n"
                                      " }\n"
                                      "}\n"
                                      "Mesh After {" +
                                      kQuadBody +
                                      " MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 4;0,0,0,0;; }\n"
                                      " MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }\n"
                                      "}\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.meshes), 2);
  const MeshData& inside = model.meshes[0];
  // This flag records the position of the block. It tells later code whether a coordinate belongs
  // to a normal or, as in the second mesh, to a vertex.
  EXPECT_TRUE(inside.texCoordsPerNormal);
  EXPECT_EQ(listCount(inside.texCoords), 2);
  ASSERT_EQ(inside.texCoords.size(), 2u);
  EXPECT_FLOAT_EQ(inside.texCoords[0].u, 0.25f);
  EXPECT_FLOAT_EQ(inside.texCoords[0].v, 0.75f);
  EXPECT_FLOAT_EQ(inside.texCoords[1].u, 1.0f);
  const MeshData& after = model.meshes[1];
  EXPECT_FALSE(after.texCoordsPerNormal);
  EXPECT_EQ(listCount(after.texCoords), 4);
  EXPECT_FLOAT_EQ(after.texCoords[2].v, 1.0f);
}

TEST_F(XFileParser, NormalsAndCoordinatesBeforeTheFirstMeshGoToIt) {
  XFileData model;
  // Both blocks come before any mesh exists, so their data has to wait until one is stored. The
  // normals block gives 0 faces, which agrees with the 0 faces of First.
  ReadResult result = read(model,
                           "MeshNormals { 1; 0;1;0;; 0; }\n"
                           "MeshTextureCoords { 1; 0.5;0.5;; }\n"
                           "Mesh First { 0; 0; }\nMesh Second { 0; 0; }\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.meshes), 2);
  EXPECT_EQ(listCount(model.meshes[0].normals), 1);
  EXPECT_EQ(listCount(model.meshes[0].texCoords), 1);
  // The waiting lists must be emptied once First has taken them, or Second would receive them
  // again.
  EXPECT_EQ(listCount(model.meshes[1].normals), 0);
  EXPECT_EQ(listCount(model.meshes[1].texCoords), 0);
}

// ---------------------------------------------------------------------------------------------
// Material lists

TEST_F(XFileParser, ReadsMaterialListsWithAndWithoutTextures) {
  XFileData model;
  ReadResult result =
      read(model, "Mesh {" + kQuadBody +
                      " MeshMaterialList {\n"
                      "  3; 2; 1, 0;;\n"
                      "  Material { " +
                      kReals +
                      " }\n"
                      "  Material Red {\n   " +
                      kZeroReals +
                      "\n   TextureFilename { \"C:\\\\tex\\\\red wall.tga\"; }\n  }\n"
                      "  Material {\n   " +
                      kZeroReals +
                      "\n   TextureFileName { \".\\\\b.png\"; }\n  }\n"
                      " }\n"
                      "}\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.materials), 3);
  ASSERT_EQ(model.materials.size(), 3u);
  EXPECT_STREQ(model.materials[0].name, "mat1");
  expectReals(model.materials[0]);
  // A material without texture holds the word null as its file name instead of an empty string.
  // hasNoTexture is expected to agree with that.
  EXPECT_STREQ(model.materials[0].textureFileName, "null");
  EXPECT_TRUE(hasNoTexture(model.materials[0]));
  EXPECT_TRUE(model.materials[0].used);
  EXPECT_STREQ(model.materials[1].name, "Red");
  // With the C++ escapes resolved, the file holds two backslashes in each place, and so does the
  // expected name. The reader keeps the quoted text as written and does not fold the pairs.
  EXPECT_STREQ(model.materials[1].textureFileName, "C:\\\\tex\\\\red wall.tga");
  EXPECT_FLOAT_EQ(model.materials[1].faceColor[3], 1.0f);
  // The number in a generated name is the material's place, counting named ones too: the third is
  // mat3, although it is just the second without a name.
  EXPECT_STREQ(model.materials[2].name, "mat3");
  EXPECT_STREQ(model.materials[2].textureFileName, ".\\\\b.png");
  ASSERT_EQ(listCount(model.meshes), 1);
  // The list gives 1, 0, so the triangle takes Red and the quadrilateral mat1. The swapped order
  // tells real indices from plain face numbers.
  EXPECT_EQ(model.meshes[0].faces[0].materialIndex, 1);
  EXPECT_EQ(model.meshes[0].faces[1].materialIndex, 0);
}

TEST_F(XFileParser, MaterialsOfAFileWithoutMeshesAreStillAppended) {
  XFileData model;
  // The list stands outside any mesh and gives indices for 0 faces, which agrees with there being
  // no faces. Its inline material belongs to the model and so needs no mesh to be kept.
  ReadResult result = read(model, "MeshMaterialList { 1; 0; Material { " + kReals + " } }");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  EXPECT_EQ(listCount(model.meshes), 0);
  EXPECT_EQ(listCount(model.materials), 1);
}

// The faces name positions in the model's one material list.
TEST_F(XFileParser, FaceMaterialIndicesAreGlobalAcrossMeshesAndFiles) {
  XFileData model;
  ReadResult first = read(
      model,
      meshWithList("A", {0, 1, 1}, {"a0", "a1"}) + meshWithList("B", {1, 0, 2, -1}, {"b0", "b1"}),
      "first.x");
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.printed, "");
  ReadResult second = read(model, meshWithList("C", {0, 0}, {"c0"}), "second.x");
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.printed, "");

  ASSERT_EQ(listCount(model.materials), 5);
  const char* names[] = {"a0", "a1", "b0", "b1", "c0"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(model.materials[static_cast<size_t>(i)].name, names[i]);
  ASSERT_EQ(listCount(model.meshes), 3);
  // Gathers the material index of each face in order, so that a whole mesh can be compared at
  // once.
  auto indices = [&](size_t mesh) {
    std::vector<int32_t> result;
    for (const MeshFace& face : model.meshes[mesh].faces) result.push_back(face.materialIndex);
    return result;
  };
  // A's materials are the first in the model, so its local indices 0, 1, 1 are also the global
  // ones. B's begin at 2, which turns its local 1 and 0 into 3 and 2.
  EXPECT_EQ(indices(0), (std::vector<int32_t>{0, 1, 1}));
  // Local 2 is outside B's two materials and -1 was never one: both become -1.
  EXPECT_EQ(indices(1), (std::vector<int32_t>{3, 2, -1, -1}));
  // The offset runs on over the second file: four materials are already present, so C's local 0
  // becomes 4.
  EXPECT_EQ(indices(2), (std::vector<int32_t>{4, 4}));
}

// ---------------------------------------------------------------------------------------------
// Count checks

TEST_F(XFileParser, AVertexCountThatDiffersFails) {
  XFileData model;
  // No vertex is read for a count of -1, and 0 read does not equal -1 claimed. That makes a
  // negative vertex count a failure, whereas a negative face count passes as empty.
  expectFailure("Mesh { -1; 0; }", kVertexMismatch, model);
  EXPECT_EQ(listCount(model.meshes), 0);
}

TEST_F(XFileParser, ANormalCountThatDiffersFails) {
  XFileData model;
  // As with vertices, the claim of -2 is compared with the 0 normals actually read.
  expectFailure("Mesh { 0; 0; MeshNormals { -2; 0; } }", kNormalMismatch, model);
  // A second normals block in one mesh fails the whole-list comparison.
  XFileData twice;
  // Both blocks are correct by themselves. After the second, however, the mesh holds two normals
  // while that block claims one, and 2 against 1 is the mismatch.
  expectFailure("Mesh { 0; 0; MeshNormals { 1; 0;0;1;; 0; } MeshNormals { 1; 0;1;0;; 0; } }",
                kNormalMismatch, twice);
  EXPECT_EQ(listCount(twice.meshes), 0);
}

TEST_F(XFileParser, AFaceNormalCountThatDiffersFails) {
  XFileData model;
  // The one normal is complete, so the normal count passes. The failure comes from the next
  // number: normals for 1 face against the 2 faces of kQuadBody.
  expectFailure("Mesh {" + kQuadBody + " MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; } }",
                kNormalFaceMismatch, model);
  EXPECT_EQ(listCount(model.meshes), 0);
}

TEST_F(XFileParser, AMaterialListCountThatDiffersFailsAndKeepsWhatCameBefore) {
  XFileData model;
  // A is complete, with its own material. B has two faces but its list claims three, which is
  // found before the list's materials are reached.
  expectFailure(meshWithList("A", {0}, {"first"}) + "Mesh B {" + kQuadBody +
                    " MeshMaterialList { 1; 3; 0,0,0;; Material { " + kZeroReals + " } } }",
                kMaterialListMismatch, model);
  ASSERT_EQ(listCount(model.meshes), 1);
  EXPECT_STREQ(model.meshes[0].name, "A");
  // Only A's material is present: the one written in B's list stands behind the failing count and
  // is not appended.
  ASSERT_EQ(listCount(model.materials), 1);
  EXPECT_STREQ(model.materials[0].name, "first");
}

// ---------------------------------------------------------------------------------------------
// Comments

TEST_F(XFileParser, CommentsAreSkippedAndOrdinaryInsideQuotes) {
  XFileData model;
  // Each comment holds something that would change the result if it were read: whole meshes, extra
  // braces, a normals block and a material start. The last line has no line end, so a comment must
  // also be able to stop at the end of the text.
  ReadResult result = read(model,
                           "xof 0303txt 0032\n"
                           "// Mesh commented { 1; 0;0;0;; 0; }\n"
                           "# Mesh hashed { 1; 0;0;0;; 0; }\n"
                           "Mesh real { // Mesh inside {\n"
                           " 1; // the count\n"
                           " 1.5;2.5;3.5;; # MeshNormals { 7;\n"
                           " 1; 3;0,0,0;; //\n"
                           " MeshMaterialList { 1; 1; 0;;\n"
                           "  Material { " +
                               kReals +
                               " # Material x {\n"
                               "   TextureFileName { \"a#b//c.tga\"; } // }\n"
                               "  }\n"
                               " }\n"
                               "}\n"
                               "// trailing comment without line end");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.meshes), 1);
  EXPECT_STREQ(model.meshes[0].name, "real");
  EXPECT_EQ(listCount(model.meshes[0].vertices), 1);
  EXPECT_FLOAT_EQ(model.meshes[0].vertices[0].z, 3.5f);
  // The words MeshNormals { 7; follow a # on the vertex line. If they were read, a normals block
  // would begin in the middle of the mesh.
  EXPECT_EQ(listCount(model.meshes[0].normals), 0);
  ASSERT_EQ(listCount(model.materials), 1);
  // Inside quotes both comment marks are part of the name. Cutting at the # would leave just an
  // "a" and lose the closing quote.
  EXPECT_STREQ(model.materials[0].textureFileName, "a#b//c.tga");
  expectReals(model.materials[0]);
}

// ---------------------------------------------------------------------------------------------
// Named sub-blocks

TEST_F(XFileParser, SubBlocksMayCarryANameBeforeTheirBrace) {
  XFileData model;
  // Each kind of inner block has one extra word between keyword and brace. That word must be taken
  // as a name, without the mismatch message that a second word after a mesh's name causes.
  ReadResult result = read(model, "Mesh mesh_Box01 {" + kQuadBody +
                                      " MeshNormals normals { 1; 0;0;1;; 2; 3;0,0,0;, 4;0,0,0,0;;\n"
                                      "  MeshTextureCoords tc0 { 1; 0.5;0.25;; }\n"
                                      " }\n"
                                      " MeshMaterialList mtls { 1; 2; 0, 0;;\n"
                                      "  Material side { " +
                                      kReals +
                                      " TextureFilename Diffuse { \"wall.tga\"; } }\n"
                                      " }\n"
                                      "}\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.meshes), 1);
  const MeshData& mesh = model.meshes[0];
  EXPECT_STREQ(mesh.name, "mesh_Box01");
  EXPECT_EQ(listCount(mesh.normals), 1);
  expectNormalIndices(mesh.faces[1], {0, 0, 0, 0});
  EXPECT_EQ(listCount(mesh.texCoords), 1);
  // The coordinates are still recognised as lying inside the normals block, although both blocks
  // carry names.
  EXPECT_TRUE(mesh.texCoordsPerNormal);
  ASSERT_EQ(listCount(model.materials), 1);
  EXPECT_STREQ(model.materials[0].name, "side");
  EXPECT_STREQ(model.materials[0].textureFileName, "wall.tga");
  expectReals(model.materials[0]);
  EXPECT_EQ(mesh.faces[0].materialIndex, 0);
}

// ---------------------------------------------------------------------------------------------
// Other blocks inside a material

TEST_F(XFileParser, OtherBlocksInsideAMaterialAreSkippedWhole) {
  XFileData model;
  // The skipped blocks contain what could mislead a simple search: nested braces, quoted braces,
  // an inner Material, and a reference in braces. A texture follows the effect in A and precedes
  // it in B, so it has to be found on either side of a skipped block.
  ReadResult result = read(
      model,
      "Mesh { 1; 0;0;0;; 3; 3;0,0,0;, 3;0,0,0;, 3;0,0,0;;\n"
      " MeshMaterialList { 3; 3; 0, 1, 2;;\n"
      "  Material A { " +
          kReals +
          "\n"
          "   EffectInstance { \"shader.fx\";\n"
          "    EffectParamString { \"tex\"; \"x.tga\"; }\n"
          "    EffectParamFloats { \"f\"; 2; 1.0, 2.0; }\n"
          // Braces inside quoted strings are no block boundaries.
          "    EffectParamString { \"code\"; \"float4 main() { return 0; }\"; }\n"
          "   }\n"
          "   TextureFilename { \"a.tga\"; }\n"
          "  }\n"
          "  Material B { " +
          kReals +
          " TextureFilename { \"b.tga\"; } EffectInstance { \"s.fx\"; Material { } \"a}b\"; } }\n"
          "  Material C { " +
          kReals +
          " { Referenced } }\n"
          " }\n"
          "}\n");
  EXPECT_TRUE(result.ok);
  // The { Referenced } inside C names no known material. Silence is expected, since such a
  // reference has a meaning in a material list but not inside a material.
  EXPECT_EQ(result.printed, "");
  // Three, not four: the empty Material within B's effect is part of the skipped block.
  ASSERT_EQ(listCount(model.materials), 3);
  EXPECT_STREQ(model.materials[0].name, "A");
  EXPECT_STREQ(model.materials[0].textureFileName, "a.tga");
  EXPECT_STREQ(model.materials[1].name, "B");
  EXPECT_STREQ(model.materials[1].textureFileName, "b.tga");
  EXPECT_STREQ(model.materials[2].name, "C");
  EXPECT_STREQ(model.materials[2].textureFileName, "null");
  // The reals stand before the inner blocks, and a wrong end of one block would spoil the next
  // material. Checking all three covers the passage from A to B and from B to C.
  for (const MaterialData& material : model.materials) expectReals(material);
  ASSERT_EQ(listCount(model.meshes), 1);
  EXPECT_EQ(model.meshes[0].faces[2].materialIndex, 2);
}

TEST_F(XFileParser, AMaterialCutOffInsideAnInnerBlockIsDroppedWithOneMessage) {
  XFileData model;
  // Cut already has all its reals when the text ends within its effect block. It is not complete
  // without its closing brace, so it is dropped, and the open inner block adds no message of its
  // own.
  expectFailure(
      "Mesh { 0; 0; MeshMaterialList { 2; 0;\n"
      "  Material Kept { " +
          kReals +
          " }\n"
          "  Material Cut { " +
          kReals + " EffectInstance { \"shader.fx\"; ",
      kMaterialMismatch, model);
  // Materials are appended one by one as they are completed, so Kept survives although its list
  // and its mesh do not.
  ASSERT_EQ(listCount(model.materials), 1);
  EXPECT_STREQ(model.materials[0].name, "Kept");
  EXPECT_EQ(listCount(model.meshes), 0);
}

// ---------------------------------------------------------------------------------------------
// Materials referred to by name

TEST_F(XFileParser, ListsMayReferToMaterialsDefinedOutsideThem) {
  XFileData model;
  ReadResult result =
      read(model, "Material Shared { " + kZeroReals +
                      " TextureFilename { \"old.tga\"; } }\n"
                      "Material Shared { " +
                      kReals +
                      " TextureFilename { \"shared.tga\"; } }\n"
                      "Frame F {\n"
                      " Material Inner { " +
                      kZeroReals +
                      " EffectInstance { \"fx\"; } }\n"
                      " Mesh { 1; 0;0;0;; 4; 3;0,0,0;, 3;0,0,0;, 3;0,0,0;, 3;0,0,0;;\n"
                      "  MeshMaterialList { 4; 4; 0, 1, 2, 3;;\n"
                      "   { Shared }\n"
                      "   {Inner}\n"
                      "   { Missing }\n"
                      "   Material Own { " +
                      kZeroReals +
                      " }\n"
                      "  }\n"
                      " }\n"
                      "}\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, materialNotFound("Missing"));
  // Definitions outside lists are not appended by themselves; references are, once each.
  ASSERT_EQ(listCount(model.materials), 3);
  EXPECT_STREQ(model.materials[0].name, "Shared");
  EXPECT_STREQ(model.materials[0].textureFileName, "shared.tga");  // the latest definition
  expectReals(model.materials[0]);
  EXPECT_STREQ(model.materials[1].name, "Inner");
  EXPECT_STREQ(model.materials[1].textureFileName, "null");
  EXPECT_STREQ(model.materials[2].name, "Own");
  ASSERT_EQ(listCount(model.meshes), 1);
  std::vector<int32_t> indices;
  for (const MeshFace& face : model.meshes[0].faces) indices.push_back(face.materialIndex);
  // A missing reference still uses up its place in the list, but no material is appended for it.
  // Local 0, 1, 2, 3 thus become 0, 1, -1, 2: Own is fourth in the list and third in the model.
  EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, -1, 2}));
}

TEST_F(XFileParser, ListsMayReferToMaterialsNamedInAnEarlierList) {
  XFileData model;
  // Second refers to one name defined before it and to one defined after it. Its faces use the
  // references in reverse order, 1 then 0.
  ReadResult result = read(model,
                           "Mesh First { 1; 0;0;0;; 1; 3;0,0,0;;\n"
                           " MeshMaterialList { 1; 1; 0;; Material Brick { " +
                               kReals +
                               " TextureFilename { \"brick.tga\"; } } }\n"
                               "}\n"
                               "Mesh Second { 1; 0;0;0;; 2; 3;0,0,0;, 3;0,0,0;;\n"
                               " MeshMaterialList { 2; 2; 1, 0;; { Brick } { Later } } }\n"
                               "Mesh Third { 1; 0;0;0;; 1; 3;0,0,0;;\n"
                               " MeshMaterialList { 1; 1; 0;; Material Later { " +
                               kZeroReals + " } } }\n");
  EXPECT_TRUE(result.ok);
  // A name is known from its definition on, not before.
  EXPECT_EQ(result.printed, materialNotFound("Later"));
  // The three are Brick from First, a further entry for Brick made by the reference in Second, and
  // Later from Third. A reference appends a material of its own instead of pointing to the
  // existing entry.
  ASSERT_EQ(listCount(model.materials), 3);
  EXPECT_STREQ(model.materials[1].name, "Brick");
  EXPECT_STREQ(model.materials[1].textureFileName, "brick.tga");
  expectReals(model.materials[1]);
  ASSERT_EQ(listCount(model.meshes), 3);
  // Local 1 is { Later }, which was not found, so the face has no material. Local 0 is the second
  // Brick entry at global position 1.
  EXPECT_EQ(model.meshes[1].faces[0].materialIndex, -1);
  EXPECT_EQ(model.meshes[1].faces[1].materialIndex, 1);
}

TEST_F(XFileParser, MaterialDefinitionsAloneAppendNothing) {
  XFileData model;
  ReadResult result =
      read(model, "Material Lonely { " + kReals + " }\nMaterial { " + kReals + " }");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  EXPECT_EQ(listCount(model.materials), 0);
}

TEST_F(XFileParser, NamedMaterialsBelongToTheirOwnFile) {
  XFileData model;
  ReadResult first = read(model, "Material Shared { " + kReals + " }\n", "first.x");
  EXPECT_TRUE(first.ok);
  // The same model is used for both reads, so the unknown name shows that definitions are
  // forgotten between files although meshes and materials are kept.
  ReadResult second = read(model,
                           "Mesh { 1; 0;0;0;; 1; 3;0,0,0;; MeshMaterialList { 1; 1; 0;; "
                           "{ Shared } } }",
                           "second.x");
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.printed, materialNotFound("Shared"));
  EXPECT_EQ(listCount(model.materials), 0);
  // An unknown reference does not cost the mesh: it is appended, and its face has no material.
  ASSERT_EQ(listCount(model.meshes), 1);
  EXPECT_EQ(model.meshes[0].faces[0].materialIndex, -1);
}

// ---------------------------------------------------------------------------------------------
// Empty texture file names

TEST_F(XFileParser, AnEmptyTextureFileNameLeavesTheMaterialWithoutTexture) {
  XFileData model;
  // Three forms of an absent name are tried: empty quotes, no value at all, and empty quotes in a
  // named block. After follows them with a real name to show that none of the three made the
  // reader lose its place.
  ReadResult result = read(model,
                           "MeshMaterialList { 4; 0;\n"
                           " Material Empty { " +
                               kReals +
                               " TextureFileName { \"\"; } }\n"
                               " Material Missing { " +
                               kReals +
                               " TextureFileName { } }\n"
                               " Material NamedEmpty { " +
                               kReals +
                               " TextureFilename Diffuse { \"\"; } }\n"
                               " Material After { " +
                               kReals +
                               " TextureFileName { \"after.tga\"; } }\n"
                               "}\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.materials), 4);
  const char* names[] = {"Empty", "Missing", "NamedEmpty", "After"};
  // If an empty name had swallowed the closing brace as its value, the following material's name
  // or reals would be wrong.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(model.materials[i].name, names[i]);
    expectReals(model.materials[i]);
  }
  EXPECT_STREQ(model.materials[0].textureFileName, "null");
  EXPECT_STREQ(model.materials[1].textureFileName, "null");
  EXPECT_STREQ(model.materials[2].textureFileName, "null");
  EXPECT_STREQ(model.materials[3].textureFileName, "after.tga");
}

// ---------------------------------------------------------------------------------------------
// Truncated lists

TEST_F(XFileParser, TruncatedListsFailWithTheirMessage) {
  // One vertex and one triangle, complete, with the mesh left open. Cases that begin with it get
  // past the vertex and face checks and fail in the block that follows.
  const std::string mesh = "Mesh { 1; 0;0;0;; 1; 3;0,0,0;;\n";
  // The message names the list that was being read when the text ended. After "1; 0;0;0;;" the
  // vertices are whole, so the faces are reported. For a material list it depends on how far the
  // text goes: the plain material message before the first count, the list message while face
  // indices are due, and the material message again once they are complete.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"Mesh { 3; 0;0;0;, 1;", kVertexMismatch},
      {"Mesh { 1; 0;0;", kVertexMismatch},
      {"Mesh {", kVertexMismatch},
      {"Mesh", kVertexMismatch},
      {"Mesh A", kVertexMismatch},
      {"Mesh { 1; 0;0;0;;", kFaceMismatch},
      {"Mesh { 1; 0;0;0;; 2; 3;0,0,0;,", kFaceMismatch},
      {"Mesh { 1; 0;0;0;; 2; 3;0,0,0;, 3;0,0", kFaceMismatch},
      {"Mesh { 1; 0;0;0;; 1; 4;", kFaceMismatch},
      {mesh + "MeshNormals { 2; 0;0;1;;", kNormalMismatch},
      {mesh + "MeshNormals { 1; 0;0;", kNormalMismatch},
      {mesh + "MeshNormals {", kNormalMismatch},
      {mesh + "MeshNormals normals", kNormalMismatch},
      {mesh + "MeshNormals { 1; 0;0;1;;", kNormalFaceMismatch},
      {mesh + "MeshNormals { 1; 0;0;1;; 1;", kNormalFaceMismatch},
      {mesh + "MeshNormals { 1; 0;0;1;; 1; 3;0,0", kNormalFaceMismatch},
      {mesh + "MeshNormals { 1; 0;0;1;; 1; 9; } }", kNormalFaceMismatch},
      {mesh + "MeshTextureCoords { 2; 0;0;, 1;", kTexCoordMismatch},
      {mesh + "MeshTextureCoords {", kTexCoordMismatch},
      {mesh + "MeshTextureCoords tc0", kTexCoordMismatch},
      {mesh + "MeshMaterialList { 1;", kMaterialListMismatch},
      {mesh + "MeshMaterialList { 1; 1;", kMaterialListMismatch},
      {"Mesh { 1; 0;0;0;; 2; 3;0,0,0;, 3;0,0,0;; MeshMaterialList { 1; 2; 0,",
       kMaterialListMismatch},
      {mesh + "MeshMaterialList {", kMaterialMismatch},
      {mesh + "MeshMaterialList mtls", kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;;", kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;; Material", kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;; Material M", kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0;", kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;; Material { " + kReals, kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;; Material { " + kReals + " TextureFileName {",
       kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;; Material { " + kReals + " TextureFileName Diffuse",
       kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;; Material { " + kReals + " TextureFileName { \"a",
       kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;; Material { " + kReals + " EffectInstance {",
       kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;; Material { " + kReals +
           " TextureFileName { \"a.tga\"; }",
       kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;; {", kMaterialMismatch},
      {mesh + "MeshMaterialList { 1; 1; 0;; { Shared", kMaterialMismatch},
  };
  for (const auto& c : cases) {
    XFileData model;
    ReadResult result = read(model, c.text);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.printed, c.message) << c.text;
    EXPECT_EQ(listCount(model.meshes), 0) << c.text;
    // This holds even where reals and texture name were complete, because a material is appended
    // after its closing brace and not before.
    EXPECT_EQ(listCount(model.materials), 0) << c.text;
  }
}

TEST_F(XFileParser, MaterialsCompletedBeforeATruncationStayAppended) {
  XFileData model;
  // One and Two have their closing braces, with and without a texture, while Three ends in the
  // middle of its reals.
  expectFailure(
      "Mesh { 1; 0;0;0;; 1; 3;0,0,0;; MeshMaterialList { 3; 1; 0;;\n"
      " Material One { " +
          kReals +
          " }\n"
          " Material Two { " +
          kReals +
          " TextureFileName { \"two.tga\"; } }\n"
          " Material Three { 1; 1;",
      kMaterialMismatch, model);
  ASSERT_EQ(listCount(model.materials), 2);
  EXPECT_STREQ(model.materials[0].name, "One");
  EXPECT_STREQ(model.materials[1].textureFileName, "two.tga");
  EXPECT_EQ(listCount(model.meshes), 0);
}

TEST_F(XFileParser, MeshesFinishedBeforeATruncationStayAppended) {
  XFileData model;
  // A is finished by the start of B. B gives one of its two claimed vertices and is dropped.
  expectFailure("Mesh A { 0; 0; }\nMesh B { 2; 1;1;1;,", kVertexMismatch, model);
  ASSERT_EQ(listCount(model.meshes), 1);
  EXPECT_STREQ(model.meshes[0].name, "A");
}

TEST_F(XFileParser, TinyFilesClaimingTwoBillionEntriesFailAtOnce) {
  // Written without spaces to keep the texts short. It is a complete mesh left open, so the huge
  // claim in the appended block is what fails.
  const std::string mesh = "Mesh{1;0;0;0;;1;3;0,0,0;;";
  // The claims include 2147483647, the largest signed 32-bit value, and 99999999999, which exceeds
  // 32 bits altogether. The last case contains one complete material, which may stay appended
  // after a failure, so the loop checks that no mesh is left and does not check the materials.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"Mesh{2000000000;1;2;3;;}", kVertexMismatch},
      {"Mesh{2147483647;", kVertexMismatch},
      {"Mesh{99999999999;", kVertexMismatch},
      {"Mesh{1;0;0;0;;2000000000;3;0,0,0;;}", kFaceMismatch},
      {mesh + "MeshNormals{2000000000;0;0;1;;}", kNormalMismatch},
      {mesh + "MeshTextureCoords{2000000000;0;0;;}", kTexCoordMismatch},
      {mesh + "MeshMaterialList{2000000000;1;0;;Material{" + kReals + "}", kMaterialMismatch},
  };
  for (const auto& c : cases) {
    // Guards the purpose of the table: a case that grew long would no longer show a tiny file with
    // a huge claim.
    ASSERT_LT(c.text.size(), 120u);
    // The memory these claims may take is checked under a hard limit in the robustness tests.
    XFileData model;
    ReadResult result = read(model, c.text);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.printed, c.message) << c.text;
    EXPECT_EQ(listCount(model.meshes), 0) << c.text;
    for (const MeshData& m : model.meshes) EXPECT_LT(m.vertices.capacity(), 1000u);
  }
}

// ---------------------------------------------------------------------------------------------
// The header

TEST_F(XFileParser, TheHeaderAloneNamesTheForm) {
  // Behind a binary or compressed header, text is read as that form and fails as it.
  const std::string path = pathOf("cube.x");
  // The header takes 16 bytes, so the data starts at offset 16. Its first two bytes are 0 and 1,
  // which read low byte first give 0x100, the token named in the binary message.
  const struct {
    const char* format;
    std::string message;
  } forms[] = {
      {"bin ", shown<Text::binaryTokenUnknown>(path.c_str(), 0x100u, 16ull)},
      {"tzip", shown<Text::compressedBlockBroken>(path.c_str(), 0ull)},
      {"bzip", shown<Text::compressedBlockBroken>(path.c_str(), 0ull)},
  };
  for (const auto& form : forms) {
    XFileData model;
    std::string text = std::string("xof 0303") + form.format + "0032";
    // The length is given explicitly because the data starts with a zero byte, at which a plain C
    // string would end. It is 2 bytes plus the 22 characters of the mesh text, so editing the text
    // means adjusting the 24.
    text += std::string("\0\x01Mesh { 1; 0;0;0;; 0; }", 24);
    ReadResult result = read(model, text, "cube.x");
    EXPECT_FALSE(result.ok) << form.format;
    EXPECT_EQ(result.printed, form.message) << form.format;
    // The bytes after the header contain a valid text mesh. No mesh in the model shows that the
    // reader did not fall back to reading them as text.
    EXPECT_EQ(listCount(model.meshes), 0);
    EXPECT_EQ(listCount(model.materials), 0);
    EXPECT_EQ(model.sourcePath, path);
  }
  // A text header, or none at all, is read as text.
  for (const char* text : {"xof 0303txt 0032\nMesh { 0; 0; }", "xof 0302txt 0064 Mesh{0;0;}",
                           "Mesh { 0; 0; } xof 0303bin 0032", " xof 0303bin 0032 Mesh{0;0;}"}) {
    // The last two texts contain the words of a binary header, but behind a mesh or behind a
    // single space. A header counts only from the very first byte, so both are read as text, and
    // the stray words cause no message.
    XFileData model;
    ReadResult result = read(model, text);
    EXPECT_TRUE(result.ok) << text;
    EXPECT_EQ(result.printed, "") << text;
    EXPECT_EQ(listCount(model.meshes), 1) << text;
  }
}

// ---------------------------------------------------------------------------------------------
// Long names

TEST_F(XFileParser, LongNamesAreCutTo259Bytes) {
  const std::string meshName(300, 'm');
  const std::string hugeName(1500, 'h');  // longer than a token as well
  const std::string materialName(400, 'a');
  // The cut falls well within the 500 letters, so the extension is lost with the rest: the stored
  // name is 259 times t.
  const std::string textureName = std::string(500, 't') + ".tga";
  // The second definition adds an x as byte 281, far beyond the cut, so the stored forms of the
  // two names are identical. They differ in their reals, which tells them apart.
  const std::string sharedName = std::string(280, 's');
  XFileData model;
  ReadResult result =
      read(model, "Material " + sharedName + " { " + kReals +
                      " }\n"
                      "Material " +
                      sharedName + "x { " + kZeroReals +
                      " }\n"
                      "Mesh " +
                      meshName +
                      " { 1; 0;0;0;; 1; 3;0,0,0;;\n"
                      " MeshMaterialList { 2; 1; 1;;\n"
                      "  Material " +
                      materialName + " { " + kReals + " TextureFileName { \"" + textureName +
                      "\"; } }\n"
                      "  { " +
                      sharedName +
                      " }\n"
                      " }\n"
                      "}\n"
                      "Mesh " +
                      hugeName + " { 0; 0; }\n");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.printed, "");
  ASSERT_EQ(listCount(model.meshes), 2);
  // The stored name is compared as a whole string, so this checks the exact length as well as the
  // letters.
  EXPECT_EQ(std::string(model.meshes[0].name), meshName.substr(0, 259));
  EXPECT_EQ(std::string(model.meshes[1].name), hugeName.substr(0, 259));
  ASSERT_EQ(listCount(model.materials), 2);
  EXPECT_EQ(std::string(model.materials[0].name), materialName.substr(0, 259));
  EXPECT_EQ(std::string(model.materials[0].textureFileName), textureName.substr(0, 259));
  // The reference finds its material by the whole name as the file gives it, although both
  // definitions are cut to the same 259 bytes and the other one came later.
  EXPECT_EQ(std::string(model.materials[1].name), sharedName.substr(0, 259));
  // These are the values of kReals, from the definition without the x. A lookup by the cut name
  // could have returned the later one, whose first face colour is 0.
  expectReals(model.materials[1]);
  // Local index 1 is the reference, the second entry of the list, and the mesh is the first with
  // materials, so the global index is 1 too.
  EXPECT_EQ(model.meshes[0].faces[0].materialIndex, 1);
}
