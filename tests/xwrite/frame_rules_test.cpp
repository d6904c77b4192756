// Frames, normals, colours and short material lists on small files of known numbers: where the
// reader puts each mesh, and what the writer makes of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/doubles.h"
#include "support/messages.h"
#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

std::string fixture(const std::string& name) {
  return std::string(QUORVIX_TEST_DATA) + "/frames/" + name;
}

struct Reading {
  XFileData model;
  bool read = true;
  std::string out;
  std::string err;
};

Reading readFixtures(const std::vector<std::string>& names) {
  Reading r;
  r.err = captureStderr([&] {
    r.out = captureStdout([&] {
      for (const std::string& name : names) {
        r.read = readXFile(r.model, fixture(name).c_str()) && r.read;
      }
    });
    // As the run names them, once every file is read.
    printDroppedContent(r.model);
  });
  return r;
}

// One written mesh: from its "Mesh NAME {" to the next mesh or the end.
std::string meshText(const std::string& written, const std::string& name) {
  size_t start = written.find("Mesh " + name + " {");
  if (start == std::string::npos) return "";
  size_t end = written.find("\r\nMesh ", start);
  return written.substr(start, end == std::string::npos ? end : end - start);
}

struct Landing {
  const char* name;
  std::vector<std::string> files;
  const char* header;
  const char* mesh;
  const char* vertices;  // the mesh's opening lines up to its last vertex
  const char* normals;   // its MeshNormals up to the last normal
  const char* colors;    // its MeshVertexColors whole; empty for none
};

// nested.x puts (x,y,z) at (10-2y, x+3, z) through a turn, a stretch and two moves; lifted.x
// moves by (0,0,5); bare.x has no frame. A normal follows by the inverse transpose: (1,1,1) of
// the turned face becomes (-1,2,2)/3, still square to the face as written.
const char kTurnedColors[] =
    " MeshVertexColors {\n"
    "  3;\n"
    "  0;1.000000;0.000000;0.000000;1.000000;;,\n"
    "  1;0.000000;1.000000;0.000000;1.000000;;,\n"
    "  2;0.000000;0.000000;1.000000;0.500000;;;\n"
    " }\n";
const char kTurnedNormals[] =
    " MeshNormals {\n"
    "  2;\n"
    "  -0.333333;0.666667;0.666667;,\n"
    "  -1.000000;0.000000;0.000000;;\n";

TEST(FrameRules, EachMeshLandsWhereItsFramesPutItUnderTheHeadersFrames) {
  const Landing cases[] = {
      {"two frames deep behind a lifted frame",
       {"nested.x", "lifted.x"},
       "lifted.x",
       "Turned",
       "Mesh Turned {\n 3;\n"
       " 10.000000;4.000000;-5.000000;,\n"
       " 8.000000;3.000000;-5.000000;,\n"
       " 10.000000;3.000000;-4.000000;;\n",
       kTurnedNormals,
       kTurnedColors},
      {"the header's own mesh as read",
       {"nested.x", "lifted.x"},
       "lifted.x",
       "Base",
       "Mesh Base {\n 3;\n"
       " 1.000000;0.000000;0.000000;,\n"
       " 0.000000;1.000000;0.000000;,\n"
       " 0.000000;0.000000;0.000000;;\n",
       " MeshNormals {\n  1;\n  1.000000;0.000000;0.000000;;\n",
       ""},
      {"lifted behind two frames deep",
       {"lifted.x", "nested.x"},
       "nested.x",
       "Base",
       "Mesh Base {\n 3;\n"
       " -3.000000;4.500000;5.000000;,\n"
       " -2.000000;5.000000;5.000000;,\n"
       " -3.000000;5.000000;5.000000;;\n",
       " MeshNormals {\n  1;\n  0.000000;-1.000000;0.000000;;\n",
       ""},
      {"lifted behind a header without frames",
       {"lifted.x"},
       "bare.x",
       "Base",
       "Mesh Base {\n 3;\n"
       " 1.000000;0.000000;5.000000;,\n"
       " 0.000000;1.000000;5.000000;,\n"
       " 0.000000;0.000000;5.000000;;\n",
       " MeshNormals {\n  1;\n  1.000000;0.000000;0.000000;;\n",
       ""},
      {"two frames deep behind a header without frames",
       {"nested.x"},
       "bare.x",
       "Turned",
       "Mesh Turned {\n 3;\n"
       " 10.000000;4.000000;0.000000;,\n"
       " 8.000000;3.000000;0.000000;,\n"
       " 10.000000;3.000000;1.000000;;\n",
       kTurnedNormals,
       kTurnedColors},
  };
  const std::string dir = makeTempDir();
  for (const Landing& c : cases) {
    SCOPED_TRACE(c.name);
    Reading r = readFixtures(c.files);
    ASSERT_TRUE(r.read) << r.out;
    useHeaderOf(r.model, fixture(c.header));
    const std::string output = dir + "/out.x";
    bool written = false;
    std::string printed = captureStdout([&] {
      written = writeXFile(r.model, output, WriteOptions{true, true});
    });
    ASSERT_TRUE(written) << printed;
    std::string mesh = meshText(readFile(output), c.mesh);
    EXPECT_EQ(mesh.find(crlf(c.vertices)), 0u) << mesh;
    EXPECT_NE(mesh.find(crlf(c.normals)), std::string::npos) << mesh;
    if (*c.colors) {
      EXPECT_NE(mesh.find(crlf(c.colors)), std::string::npos) << mesh;
    } else {
      EXPECT_EQ(mesh.find("MeshVertexColors"), std::string::npos) << mesh;
    }
  }
}

TEST(FrameRules, AnOutputFrameWithoutInverseTakesOnlyMeshesThatShareIt) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool written;
  };
  const Case cases[] = {
      {"a mesh from other frames must move", {"nested.x", "singular.x"}, false},
      {"every mesh shares the frame", {"singular.x", "singular.x"}, true},
      {"the frame's own mesh alone", {"singular.x"}, true},
  };
  const std::string flatAsRead = crlf(
      "Mesh Flat {\n 3;\n"
      " 1.000000;2.000000;3.000000;,\n"
      " 1.000000;0.000000;0.000000;,\n"
      " 1.000000;1.000000;0.000000;;\n");
  const std::string dir = makeTempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reading r = readFixtures(c.files);
    ASSERT_TRUE(r.read) << r.out;
    const std::string output = dir + "/" + std::to_string(c.files.size()) + ".x";
    bool written = true;
    std::string printed = captureStdout([&] { written = writeXFile(r.model, output); });
    EXPECT_EQ(written, c.written);
    if (!c.written) {
      EXPECT_EQ(printed, shown<Text::framesCannotBeUndone>());
      EXPECT_FALSE(fileExists(output));
      continue;
    }
    EXPECT_EQ(printed, "");
    std::string text = readFile(output);
    EXPECT_NE(text.find(flatAsRead), std::string::npos) << text;
    // The frame is still there around the meshes, zeros and all.
    EXPECT_NE(text.find("Frame Zero {"), std::string::npos);
  }
}

// A mesh whose own frame flattens it (this one drops z) is written behind a header whose frames
// can be undone: its positions need no inverse, (1,2,3) landing at (1,2,0) as the independent
// reader places it.
TEST(FrameRules, AMeshFlattenedByItsOwnFrameIsWrittenBehindAFrameThatCanBeUndone) {
  Reading r = readFixtures({"flattened.x"});
  ASSERT_TRUE(r.read) << r.out;
  useHeaderOf(r.model, fixture("bare.x"));
  const std::string output = makeTempDir() + "/out.x";
  bool written = false;
  std::string printed = captureStdout([&] { written = writeXFile(r.model, output); });
  ASSERT_TRUE(written) << printed;
  EXPECT_EQ(meshText(readFile(output), "Decal")
                .find(crlf("Mesh Decal {\n 3;\n"
                           " 1.000000;2.000000;0.000000;,\n"
                           " 1.000000;0.000000;0.000000;,\n"
                           " 1.000000;1.000000;0.000000;;\n")),
            0u);
}

TEST(FrameRules, AMatrixShortOfNumbersIsNotUsedAndTheMeshAfterItIsRead) {
  Reading r = readFixtures({"short_matrix.x"});
  ASSERT_TRUE(r.read);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(r.model.meshes.size(), 1u);
  const MeshData& mesh = r.model.meshes[0];
  EXPECT_STREQ(mesh.name, "Short");
  EXPECT_EQ(mesh.vertices.size(), 3u);
  EXPECT_EQ(mesh.faces.size(), 1u);
  EXPECT_EQ(mesh.texCoords.size(), 3u);
  EXPECT_EQ(r.model.materials.size(), 1u);
  // Only the outer frame's move by (0,0,5); the inner one's doubling is not taken.
  Transform outer;
  outer.m[14] = 5.0;
  EXPECT_TRUE(sameTransform(mesh.frameTransform, outer));

  useHeaderOf(r.model, fixture("bare.x"));
  const std::string output = makeTempDir() + "/out.x";
  bool written = false;
  captureStdout([&] { written = writeXFile(r.model, output); });
  ASSERT_TRUE(written);
  EXPECT_EQ(meshText(readFile(output), "Short")
                .find(crlf("Mesh Short {\n 3;\n"
                           " 1.000000;0.000000;5.000000;,\n"
                           " 0.000000;1.000000;5.000000;,\n"
                           " 0.000000;0.000000;6.000000;;\n")),
            0u);
}

TEST(FrameRules, OneMaterialIndexGivesEveryFaceThatMaterial) {
  // Behind another file's material, the list's second material is the model's third.
  Reading r = readFixtures({"nested.x", "one_index.x"});
  ASSERT_TRUE(r.read);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(r.model.materials.size(), 3u);
  EXPECT_STREQ(r.model.materials[2].name, "Used");
  ASSERT_EQ(r.model.meshes.size(), 2u);
  const MeshData& strip = r.model.meshes[1];
  ASSERT_EQ(strip.faces.size(), 3u);
  for (const MeshFace& face : strip.faces) EXPECT_EQ(face.materialIndex, 2);

  useHeaderOf(r.model, fixture("one_index.x"));
  const std::string output = makeTempDir() + "/out.x";
  bool written = false;
  captureStdout([&] { written = writeXFile(r.model, output); });
  ASSERT_TRUE(written);
  EXPECT_NE(meshText(readFile(output), "Strip")
                .find(crlf(" MeshMaterialList {\n  3;\n  3;\n  2,\n  2,\n  2;;\n")),
            std::string::npos);
}

std::string droppedNote(const std::string& path, const std::string& kinds) {
  return shown<Text::droppedContent>(path.c_str(), kinds.c_str());
}

TEST(FrameRules, WhatTheOutputDropsIsNamedOnStandardErrorOncePerFile) {
  // Two skin weight blocks and a skin header, an animation, a frame without mesh: one line for
  // the file each time it is read, nothing for a file without any of them.
  Reading r = readFixtures({"dropped.x", "nested.x", "dropped.x"});
  ASSERT_TRUE(r.read);
  EXPECT_EQ(r.out, "");
  const std::string note =
      droppedNote(fixture("dropped.x"), shown<Text::droppedSkinWeights>() + ", " +
                                            shown<Text::droppedAnimation>() + ", " +
                                            shown<Text::droppedFrames>(1ULL));
  EXPECT_EQ(r.err, note + note);
  // The mesh around the skin weights is read whole.
  ASSERT_EQ(r.model.meshes.size(), 3u);
  EXPECT_EQ(r.model.meshes[0].vertices.size(), 4u);
  EXPECT_EQ(r.model.meshes[0].faces.size(), 2u);
  EXPECT_EQ(r.model.meshes[0].normals.size(), 1u);
}

// The frames without meshes ahead of the header's first mesh are copied with the text before
// that mesh, so they are not named as dropped.
TEST(FrameRules, FramesTheOutputKeepsAreNotNamedAsDropped) {
  Reading r = readFixtures({"camera_first.x"});
  ASSERT_TRUE(r.read);
  const std::string output = makeTempDir() + "/out.x";
  bool written = false;
  std::string err =
      r.err + captureStderr([&] { captureStdout([&] { written = writeXFile(r.model, output); }); });
  ASSERT_TRUE(written);
  ASSERT_NE(readFile(output).find("Frame Camera {"), std::string::npos);
  EXPECT_EQ(err.find(shown<Text::droppedFrames>(1ULL)), std::string::npos) << err;
}

// A normals face of another corner count than its face (readers take such a file) leaves the
// face's normal indices unset: with the normals kept, such a mesh goes without them rather than
// naming normals that do not exist.
TEST(FrameRules, KeptNormalsNameOnlyNormalsThatExist) {
  Reading r = readFixtures({"odd_normal_face.x"});
  ASSERT_TRUE(r.read);
  useHeaderOf(r.model, fixture("odd_normal_face.x"));
  const std::string output = makeTempDir() + "/out.x";
  XFileData back;
  captureStdout([&] {
    ASSERT_TRUE(writeXFile(r.model, output, WriteOptions{true, false}));
    ASSERT_TRUE(readXFile(back, output.c_str()));
  });
  ASSERT_EQ(back.meshes.size(), 1u);
  const MeshData& mesh = back.meshes[0];
  if (mesh.normals.empty()) return;  // left out is as good as right
  for (const MeshFace& face : mesh.faces) {
    for (int32_t c = 0; c < face.indexCount; ++c) {
      EXPECT_GE(face.normalIndices[c], 0);
      EXPECT_LT(face.normalIndices[c], listCount(mesh.normals));
    }
  }
}

}  // namespace
