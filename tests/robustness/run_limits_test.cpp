// Whole runs over hostile inputs: face indices out of range, one vertex at every corner, a
// merged texture name of 2,000 bytes, standard input that ends at any byte, and an output that
// cannot be written whole. A run may end early, but never reads or writes out of range, and
// what it ends early leaves every file as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "atlas/atlas.h"
#include "driver/driver.h"
#include "pack/pack_support.h"
#include "robustness/limited_child.h"
#include "support/messages.h"
#include "support/test_support.h"
#include "xread/xread.h"

namespace {

std::string fixture(const std::string& name) {
  return readFile(std::string(QUORVIX_TEST_DATA) + "/robustness/" + name);
}

std::set<std::string> folderNames(const std::string& dir) {
  std::set<std::string> names;
  DIR* folder = opendir(dir.c_str());
  while (dirent* entry = folder ? readdir(folder) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  if (folder) closedir(folder);
  return names;
}

struct RunOutcome {
  int result = 0;
  std::string printed;
};

// One run over `dir`/`mesh`, with the atlas beside it when `atlas` is set, and `input` as the
// whole of standard input.
RunOutcome runOver(const std::string& dir, const std::string& mesh, bool atlas,
                   const std::string& input, bool check = false) {
  CommandLine commandLine;
  commandLine.inputPaths = {dir + "/" + mesh};
  commandLine.atlasGiven = atlas;
  commandLine.atlasPath = dir + "/atlas.json";
  commandLine.noPause = true;
  commandLine.options.check = check;
  commandLine.options.preview = check;
  commandLine.options.previewPath = dir + "/preview.svg";
  provideStdin(input);
  RunOutcome run;
  run.printed = captureStdout([&] { run.result = runSequence(commandLine); });
  return run;
}

XFileData readBack(const std::string& path) {
  XFileData model;
  std::string printed = captureStdout([&] { EXPECT_TRUE(readXFile(model, path.c_str())); });
  EXPECT_EQ(printed, "") << path;
  return model;
}

TEST(RunLimits, FaceIndicesOutOfRangeAreNeverFollowed) {
  // Vertex indices outside the mesh fail the file's read, which names the file and the mesh: the
  // run has nothing to merge and writes nothing.
  {
    const std::string dir = makeTempDir();
    writeFile(dir + "/in.x", fixture("out_of_range_indices.x"));
    writeFile(dir + "/atlas.json", fixture("atlas.json"));
    RunOutcome run = runOver(dir, "in.x", true, "", true);
    EXPECT_EQ(run.result, kExitEndedEarly) << run.printed;
    const std::string path = dir + "/in.x";
    EXPECT_NE(run.printed.find(shown<Text::faceIndexOutOfRange>(path.c_str(), "Broken", 0)),
              std::string::npos)
        << run.printed;
    EXPECT_EQ(folderNames(dir), (std::set<std::string>{"in.x", "atlas.json"}));
  }
  // Normal indices outside the normals are read as they are. Run with the check and the preview
  // too: every step that walks the faces takes part. The sanitizer build is what tells an
  // out-of-range access; here the output must stay consistent.
  for (const char* name : {"out_of_range_normals.x"}) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/in.x", fixture(name));
    writeFile(dir + "/atlas.json", fixture("atlas.json"));
    RunOutcome run = runOver(dir, "in.x", true, "", true);
    ASSERT_EQ(run.result, 0) << name << "\n" << run.printed;
    XFileData before = readBack(dir + "/in.x");
    XFileData after = readBack(dir + "/in.x_m.x");
    ASSERT_EQ(listCount(after.meshes), 1) << name;
    const MeshData& was = before.meshes[0];
    const MeshData& is = after.meshes[0];
    ASSERT_EQ(is.faces.size(), was.faces.size()) << name;
    EXPECT_EQ(listCount(is.vertices), listCount(is.texCoords)) << name;
    for (size_t f = 0; f < is.faces.size(); ++f) {
      for (int32_t c = 0; c < is.faces[f].indexCount; ++c) {
        int32_t original = was.faces[f].vertexIndices[c];
        int32_t written = is.faces[f].vertexIndices[c];
        bool inRange = original >= 0 && original < listCount(was.vertices);
        // A corner that named no vertex names none still, and nothing invents one for it.
        if (!inRange && !was.texCoordsPerNormal) {
          EXPECT_EQ(written, original) << name << " face " << f;
        }
        if (inRange) {
          EXPECT_GE(written, 0) << name << " face " << f;
          EXPECT_LT(written, listCount(is.vertices)) << name << " face " << f;
        }
      }
    }
  }
}

TEST(RunLimits, OneVertexAtEveryCornerGivesEachFaceOfAnotherTextureItsOwnCopies) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/in.x", fixture("one_vertex_corners.x"));
  writeFile(dir + "/atlas.json", fixture("atlas.json"));
  RunOutcome run = runOver(dir, "in.x", true, "", true);
  ASSERT_EQ(run.result, 0) << run.printed;
  XFileData merged = readBack(dir + "/in.x_m.x");
  ASSERT_EQ(listCount(merged.meshes), 1);
  const MeshData& mesh = merged.meshes[0];
  ASSERT_EQ(mesh.faces.size(), 3u);
  ASSERT_EQ(listCount(mesh.vertices), listCount(mesh.texCoords));
  // 0.5 of a 64-texel texture is texel 32: a.png starts at 0, b.png at 64 of 128.
  const float expectedU[3] = {0.25f, 0.75f, 0.75f};
  for (size_t f = 0; f < 3; ++f) {
    const MeshFace& face = mesh.faces[f];
    for (int32_t c = 0; c < face.indexCount; ++c) {
      int32_t index = face.vertexIndices[c];
      ASSERT_GE(index, 0);
      ASSERT_LT(index, listCount(mesh.vertices));
      const Vector3& vertex = mesh.vertices[static_cast<size_t>(index)];
      EXPECT_TRUE(vertex.x == 0 && vertex.y == 0 && vertex.z == 0);
      EXPECT_FLOAT_EQ(mesh.texCoords[static_cast<size_t>(index)].u, expectedU[f]) << f << c;
      EXPECT_FLOAT_EQ(mesh.texCoords[static_cast<size_t>(index)].v, 0.5f) << f << c;
    }
  }
  // The first face keeps the vertex; no corner of the other texture shares it.
  EXPECT_EQ(mesh.faces[0].vertexIndices[0], 0);
  for (size_t f = 1; f < 3; ++f) {
    for (int32_t c = 0; c < mesh.faces[f].indexCount; ++c)
      EXPECT_NE(mesh.faces[f].vertexIndices[c], 0);
  }
}

TEST(RunLimits, AMergedTextureNameOf2000BytesIsCutToWhatTheModelHolds) {
  const std::string name = std::string(1996, 'g') + ".png";
  const std::string atlas =
      "{\"frames\": {\"a.png\": {\"frame\": {\"x\": 0, \"y\": 0}, \"sourceSize\": {\"w\": 64, "
      "\"h\": 64}}, \"b.png\": {\"frame\": {\"x\": 64, \"y\": 0}, \"sourceSize\": {\"w\": 64, "
      "\"h\": 64}}}, \"meta\": {\"image\": \"" +
      name + "\", \"size\": {\"w\": 128, \"h\": 64}}}";
  // From the description, and typed at the console.
  for (bool typed : {false, true}) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/in.x", fixture("one_vertex_corners.x"));
    writeFile(dir + "/atlas.json", typed ? "not a description" : atlas);
    RunOutcome run = runOver(dir, "in.x", !typed,
                             typed ? "none\n64 64 0 0\n64 64 64 0\n" + name + " 128 64\n" : "");
    ASSERT_EQ(run.result, 0) << run.printed;
    if (!typed) {
      EXPECT_NE(run.printed.find(shown<Text::mergedTextureName>(name.substr(0, 1023).c_str())),
                std::string::npos);
    }
    XFileData merged = readBack(dir + "/in.x_m.x");
    ASSERT_EQ(listCount(merged.materials), 1);
    EXPECT_EQ(std::string(merged.materials[0].textureFileName), name.substr(0, 259)) << typed;
  }
}

TEST(RunLimits, InputEndingAtAnyByteEndsTheRunAndTouchesNothing) {
  // Console entry asks for the atlas, three textures' sizes and positions, and the merged
  // texture. Cut anywhere before the last answer's first digit, the run ends early.
  const std::vector<std::string> answers = {"none.json\n",  "16 16 0 0\n",    "8 8 16 0\n",
                                            "16 16 0 16\n", "merged.png 32 ", "32\n"};
  std::string whole;
  for (const std::string& answer : answers) whole += answer;
  const size_t completesFrom = whole.size() - answers.back().size() + 1;
  const std::string dir = makeTempDir();
  const std::string mesh = fixture("two_textures.x");
  writeFile(dir + "/in.x", mesh);
  writeFile(dir + "/in.x_m.x", "an earlier output\n");
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    RunOutcome run = runOver(dir, "in.x", false, whole.substr(0, cut));
    const std::string at = "input cut after " + std::to_string(cut) + " bytes";
    if (cut < completesFrom) {
      EXPECT_EQ(run.result, kExitEndedEarly) << at;
      ASSERT_GE(run.printed.size(), kEndOfInput.size()) << at;
      EXPECT_EQ(run.printed.substr(run.printed.size() - kEndOfInput.size()), kEndOfInput) << at;
      EXPECT_EQ(readFile(dir + "/in.x_m.x"), "an earlier output\n") << at;
    } else {
      EXPECT_EQ(run.result, 0) << at << "\n" << run.printed;
      writeFile(dir + "/in.x_m.x", "an earlier output\n");
    }
    EXPECT_EQ(readFile(dir + "/in.x"), mesh) << at;
    EXPECT_EQ(folderNames(dir), (std::set<std::string>{"in.x", "in.x_m.x"})) << at;
  }
}

TEST(RunLimits, AnOutputThatCannotBeWrittenWholeLeavesTheOldOneAndNoTemporaryFile) {
  // Far more bytes than the file size limit lets the child write; its console output stays
  // below the limit.
  std::string mesh = "xof 0303txt 0032\nMesh Big {\n 3000;\n";
  for (int i = 0; i < 3000; ++i)
    mesh += " 1.0;2.0;3.0;" + std::string(i + 1 < 3000 ? ",\n" : ";\n");
  mesh += " 1;\n 3;0,1,2;;\n MeshTextureCoords {\n  3000;\n";
  for (int i = 0; i < 3000; ++i) mesh += "  0.5;0.5;" + std::string(i + 1 < 3000 ? ",\n" : ";\n");
  mesh +=
      " }\n MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;"
      " TextureFilename { \"a.png\"; } } }\n}\n";
  const std::string dir = makeTempDir();
  writeFile(dir + "/in.x", mesh);
  writeFile(dir + "/atlas.json", fixture("atlas.json"));
  writeFile(dir + "/in.x_m.x", "an earlier output\n");
  ChildLimits limits;
  limits.fileSizeLimit = 16384;
  ChildOutcome outcome = runInLimitedChild(limits, [&] {
    RunOutcome run = runOver(dir, "in.x", true, "");
    std::fputs(run.printed.c_str(), stdout);
    return run.result == 0;
  });
  ASSERT_TRUE(outcome.finished) << outcome.how;
  EXPECT_FALSE(outcome.result) << outcome.printed;
  EXPECT_NE(outcome.printed.find(kWriteFailed), std::string::npos) << outcome.printed;
  EXPECT_EQ(outcome.printed.find(shown<Text::completed>()), std::string::npos);
  EXPECT_EQ(readFile(dir + "/in.x_m.x"), "an earlier output\n");
  EXPECT_EQ(readFile(dir + "/in.x"), mesh);
  EXPECT_EQ(folderNames(dir), (std::set<std::string>{"in.x", "in.x_m.x", "atlas.json"}));
}

TEST(RunLimits, APackOfManyPagesHoldsFewFilesOpen) {
  // 4x4 images with 2 pixels of padding fill an 8x8 page each: 200 pages, written while no more
  // than 16 files may be open beyond those the test has.
  constexpr int kTextures = 200;
  const std::string dir = makeTempDir();
  ASSERT_EQ(mkdir((dir + "/out").c_str(), 0700), 0);
  std::string vertices, faces, indices, materials, coordinates;
  for (int i = 0; i < kTextures; ++i) {
    const std::string n = std::to_string(i);
    const char* more = i + 1 < kTextures ? ",\n" : ";\n";
    vertices += " " + n + ";0;0;, " + n + ";1;0;, " + n + ";0;1;" + more;
    faces += " 3;" + std::to_string(3 * i) + "," + std::to_string(3 * i + 1) + "," +
             std::to_string(3 * i + 2) + ";" + more;
    indices += " " + n + (i + 1 < kTextures ? "," : ";;");
    materials +=
        " Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"t" + n + ".png\"; } }\n";
    coordinates += " 0;0;, 1;0;, 0;1;" + std::string(more);
    std::string png;
    const RgbaImage image = distinctImage(4, 4, static_cast<uint32_t>(16 * i), false);
    stbi_write_png_to_func(pack_support::appendBytes, &png, 4, 4, 4, image.pixels.data(), 16);
    writeFile(dir + "/t" + n + ".png", png);
  }
  const std::string count = std::to_string(kTextures);
  writeFile(dir + "/in.x", "xof 0303txt 0032\nMesh m {\n " + std::to_string(3 * kTextures) + ";\n" +
                               vertices + " " + count + ";\n" + faces + " MeshMaterialList { " +
                               count + "; " + count + ";" + indices + "\n" + materials +
                               " }\n MeshTextureCoords { " + std::to_string(3 * kTextures) + ";\n" +
                               coordinates + " }\n}\n");
  ChildLimits limits;
  limits.extraOpenFiles = 16;
  ChildOutcome outcome = runInLimitedChild(limits, [&] {
    CommandLine commandLine;
    commandLine.inputPaths = {dir + "/in.x"};
    commandLine.noPause = true;
    commandLine.options.pack.enabled = true;
    commandLine.options.pack.atlasPath = dir + "/out/atlas.png";
    commandLine.options.pack.settings.maxSize = 8;
    commandLine.outputGiven = true;
    commandLine.outputPath = dir + "/out/merged.x";
    commandLine.depfileGiven = true;
    commandLine.depfilePath = dir + "/out/merged.d";
    int result = -1;
    std::fputs(captureStdout([&] { result = runSequence(commandLine); }).c_str(), stdout);
    return result == 0;
  });
  ASSERT_TRUE(outcome.finished) << outcome.how;
  EXPECT_TRUE(outcome.result) << outcome.printed;
  std::set<std::string> expected = {"atlas.json", "merged.x", "merged.d", "atlas.png"};
  for (int page = 1; page < kTextures; ++page) {
    expected.insert("atlas_" + std::to_string(page) + ".png");
  }
  EXPECT_EQ(folderNames(dir + "/out"), expected);
}

}  // namespace
