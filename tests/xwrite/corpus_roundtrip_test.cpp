// Real exporters' files, read and written again, must load in an independent ".x" reader with
// the faces, corners and extent that were written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/doubles.h"
#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

struct Extent {
  long faces = 0;
  long corners = 0;
  float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
  float high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

// What was written: faces, face corners, and the box around the vertices that faces use.
Extent writtenExtent(const XFileData& model) {
  Extent extent;
  for (const MeshData& mesh : model.meshes) {
    for (const MeshFace& face : mesh.faces) {
      ++extent.faces;
      extent.corners += face.indexCount;
      for (int32_t c = 0; c < face.indexCount; ++c) {
        const Vector3& v = mesh.vertices.at(static_cast<size_t>(face.vertexIndices[c]));
        const float xyz[3] = {v.x, v.y, v.z};
        for (int axis = 0; axis < 3; ++axis) {
          extent.low[axis] = std::min(extent.low[axis], xyz[axis]);
          extent.high[axis] = std::max(extent.high[axis], xyz[axis]);
        }
      }
    }
  }
  return extent;
}

// What the reader reports for a file: whether it loaded, its counts and its bounding box.
struct ReadBack {
  bool loaded = false;
  long faces = -1;
  long vertices = -1;
  double low[3] = {};
  double high[3] = {};
  std::string report;
};

ReadBack readBack(const std::string& path) {
  ReadBack back;
  back.report = runCommand("assimp info '" + path + "' -r 2>&1");
  const std::string& r = back.report;
  back.loaded = r.find("Importing file ...                   OK") != std::string::npos;
  auto after = [&](const char* label) -> const char* {
    size_t at = r.find(std::string("\n") + label);
    return at == std::string::npos ? "" : r.c_str() + at + 1 + std::strlen(label);
  };
  std::sscanf(after("Faces:"), "%ld", &back.faces);
  std::sscanf(after("Vertices:"), "%ld", &back.vertices);
  std::sscanf(after("Minimum point"), " (%lf %lf %lf)", &back.low[0], &back.low[1], &back.low[2]);
  std::sscanf(after("Maximum point"), " (%lf %lf %lf)", &back.high[0], &back.high[1],
              &back.high[2]);
  return back;
}

// The world-space positions of every vertex of a file, as the independent reader exports them,
// in order.
std::vector<std::vector<double>> worldPositions(const std::string& path) {
  const std::string obj = path + ".obj";
  runCommand("assimp export '" + path + "' '" + obj + "' >/dev/null 2>&1");
  const std::string text = readFile(obj);
  std::vector<std::vector<double>> positions;
  for (size_t at = 0, next = 0; at < text.size(); at = next + 1) {
    next = text.find('\n', at);
    if (next == std::string::npos) next = text.size();
    double x, y, z;
    if (std::sscanf(text.c_str() + at, "v %lf %lf %lf", &x, &y, &z) == 3) {
      positions.push_back({x, y, z});
    }
  }
  std::sort(positions.begin(), positions.end());
  return positions;
}

TEST(CorpusRoundTrip, WrittenFilesLoadWithTheFacesCornersAndExtentWritten) {
  SKIP_WITHOUT_CORPUS();
  const std::string corpus = corpusFolder();
  if (!onPath("assimp")) GTEST_SKIP() << "assimp is not on PATH (assimp-utils)";
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension == ".x") {
      inputs.push_back(entry.path().string());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty());
  const std::string dir = makeTempDir();
  // Behind a bare header the meshes stand in no frame, so the reader's box is the written one.
  const std::string bareHeader = dir + "/bare.x";
  writeFile(bareHeader, "xof 0303txt 0032\r\n");
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    XFileData model;
    bool read = false;
    captureStdout([&] { read = readXFile(model, input.c_str()); });
    ASSERT_TRUE(read);
    Extent extent = writtenExtent(model);
    const std::string name = std::filesystem::path(input).filename().string();
    // The faces and corners read are the ones the independent reader finds in the file.
    ReadBack original = readBack(input);
    ASSERT_TRUE(original.loaded) << original.report;
    EXPECT_EQ(extent.faces, original.faces);
    EXPECT_EQ(extent.corners, original.vertices);

    for (const std::string& header : {input, bareHeader}) {
      SCOPED_TRACE("header of " + header);
      useHeaderOf(model, header);
      std::string output = dir + "/" + name + (header == input ? "_m.x" : "_bare_m.x");
      bool written = false;
      std::string printed = captureStdout([&] { written = writeXFile(model, output); });
      ASSERT_TRUE(written) << printed;
      ReadBack back = readBack(output);
      ASSERT_TRUE(back.loaded) << back.report;
      EXPECT_EQ(back.faces, extent.faces);
      EXPECT_EQ(back.vertices, extent.corners);
      // Each mesh lands where its own frames put it: behind the bare header, which opens no
      // frame, its positions carry its frames' transforms; behind the input's header, the
      // meshes from other frames than the first mesh's carry the difference. A binary or
      // compressed input gives a bare header of its own.
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(back.low[axis], original.low[axis], 1e-4) << "axis " << axis;
        EXPECT_NEAR(back.high[axis], original.high[axis], 1e-4) << "axis " << axis;
      }
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(CorpusRoundTrip, TheSkyboxIsWrittenWithItsFVFDataAndLoadsBack) {
  const std::string corpus = QUORVIX_CORPUS;
  const std::string input = corpus + "/lenient/sdk_skybox01.x";
  if (!std::filesystem::exists(input)) GTEST_SKIP() << "no corpus at " << corpus;
  if (!onPath("assimp")) GTEST_SKIP() << "assimp is not on PATH (assimp-utils)";
  const std::string dir = makeTempDir();
  XFileData model;
  captureStderr([&] { captureStdout([&] { ASSERT_TRUE(readXFile(model, input.c_str())); }); });
  const std::string output = dir + "/sky_m.x";
  captureStdout([&] { ASSERT_TRUE(writeXFile(model, output)); });
  ReadBack original = readBack(input);
  ReadBack back = readBack(output);
  ASSERT_TRUE(back.loaded) << back.report;
  EXPECT_EQ(back.faces, 12);
  EXPECT_EQ(back.vertices, original.vertices);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(back.low[axis], original.low[axis], 1e-4) << "axis " << axis;
    EXPECT_NEAR(back.high[axis], original.high[axis], 1e-4) << "axis " << axis;
  }
  XFileData again;
  captureStderr([&] { captureStdout([&] { ASSERT_TRUE(readXFile(again, output.c_str())); }); });
  ASSERT_EQ(again.meshes.size(), 1u);
  EXPECT_TRUE(again.meshes[0].passedThrough);
  EXPECT_EQ(again.meshes[0].fvfData, model.meshes[0].fvfData);
  std::filesystem::remove_all(dir);
}

TEST(CorpusRoundTrip, TheCubeGivesOneOutputFromBinaryAndCompressedAndOneWorldFromAllThree) {
  SKIP_WITHOUT_CORPUS();
  const std::string corpus = corpusFolder();
  if (!onPath("assimp")) GTEST_SKIP() << "assimp is not on PATH (assimp-utils)";
  const std::string dir = makeTempDir();
  std::vector<std::string> outputs;
  for (const char* form : {"text", "binary", "compressed"}) {
    XFileData model;
    const std::string input = corpus + "/test_cube_" + form + ".x";
    bool read = false;
    captureStdout([&] { read = readXFile(model, input.c_str()); });
    ASSERT_TRUE(read) << input;
    outputs.push_back(dir + "/" + form + "_m.x");
    bool written = false;
    std::string printed = captureStdout([&] { written = writeXFile(model, outputs.back()); });
    ASSERT_TRUE(written) << printed;
  }
  // The text cube keeps its frames; the others stand under none, their frames baked in.
  EXPECT_EQ(readFile(outputs[0]).compare(0, 16, "xof 0303txt 0032"), 0);
  EXPECT_NE(readFile(outputs[0]).find("Frame"), std::string::npos);
  EXPECT_EQ(readFile(outputs[1]).compare(0, 18, "xof 0303txt 0032\r\n"), 0);
  EXPECT_EQ(readFile(outputs[1]).find("Frame"), std::string::npos);
  EXPECT_EQ(readFile(outputs[1]), readFile(outputs[2]));
  const auto textWorld = worldPositions(outputs[0]);
  const auto binaryWorld = worldPositions(outputs[1]);
  ASSERT_FALSE(textWorld.empty());
  ASSERT_EQ(textWorld.size(), binaryWorld.size());
  for (size_t i = 0; i < textWorld.size(); ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(textWorld[i][axis], binaryWorld[i][axis], 1e-5) << i;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
