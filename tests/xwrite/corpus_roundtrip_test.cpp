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

#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

bool onPath(const char* tool) {
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string runCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  pclose(pipe);
  return output;
}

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

bool isTextXFile(const std::string& path) {
  std::string header = readFile(path).substr(0, 16);
  return header.size() == 16 && header.compare(0, 4, "xof ") == 0 &&
         header.compare(8, 4, "txt ") == 0;
}

TEST(CorpusRoundTrip, WrittenFilesLoadWithTheFacesCornersAndExtentWritten) {
  const std::string corpus = QUORVIX_CORPUS;
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  if (!onPath("assimp")) GTEST_SKIP() << "assimp is not on PATH (assimp-utils)";
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension == ".x" && isTextXFile(entry.path().string())) {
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

    for (const std::string& header : {input, bareHeader}) {
      SCOPED_TRACE("header of " + header);
      model.sourcePath = header;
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
      // meshes from other frames than the first mesh's carry the difference.
      ReadBack original = readBack(input);
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(back.low[axis], original.low[axis], 1e-4) << "axis " << axis;
        EXPECT_NEAR(back.high[axis], original.high[axis], 1e-4) << "axis " << axis;
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
