// Real files with frames, alone and merged, their meshes kept apart or made one: an independent
// reader, which applies the frames, must find in the written file the world positions (and kept
// normals) it finds in the sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/doubles.h"
#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

using Point = std::array<double, 3>;

// Every face corner's world position and normal, as the reader exports them.
struct WorldCorners {
  bool loaded = false;
  std::string report;
  std::vector<Point> positions;
  std::vector<Point> normals;
};

// The reader's OBJ export writes world positions; its normals follow the frames' own matrices,
// which is wrong under a stretch, so the frames are applied first (-ptv), normals by the inverse
// transpose. Each distinct position is written once: the corners come from the face lines,
// duplicates and all.
WorldCorners worldCorners(const std::string& xPath, const std::string& objPath) {
  WorldCorners world;
  std::filesystem::remove(objPath);
  world.report = runCommand("assimp export '" + xPath + "' '" + objPath + "' -ptv 2>&1");
  std::istringstream obj(readFile(objPath));
  world.loaded = !obj.str().empty();
  std::vector<Point> v;
  std::vector<Point> vn;
  std::string line;
  while (std::getline(obj, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "v" || kind == "vn") {
      Point p{};
      fields >> p[0] >> p[1] >> p[2];
      (kind == "v" ? v : vn).push_back(p);
    } else if (kind == "f") {
      std::string corner;
      while (fields >> corner) {
        // "v", "v/vt", "v//vn" or "v/vt/vn", counted from 1.
        size_t first = corner.find('/');
        size_t last = corner.rfind('/');
        long position = std::stol(corner.substr(0, first));
        world.positions.push_back(v.at(static_cast<size_t>(position - 1)));
        if (first != std::string::npos && last + 1 < corner.size()) {
          long normal = std::stol(corner.substr(last + 1));
          world.normals.push_back(vn.at(static_cast<size_t>(normal - 1)));
        }
      }
    }
  }
  return world;
}

Point unit(Point p) {
  double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  if (length > 0.0) {
    for (double& c : p) c /= length;
  }
  return p;
}

bool near(const Point& a, const Point& b, double tolerance) {
  for (int i = 0; i < 3; ++i) {
    double scale = std::max({1.0, std::fabs(a[i]), std::fabs(b[i])});
    if (std::fabs(a[i] - b[i]) > tolerance * scale) return false;
  }
  return true;
}

std::string describe(const Point& p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.7g %.7g %.7g)", p[0], p[1], p[2]);
  return text;
}

// Matches two multisets of points within a relative tolerance; empty when every point of each
// has its own partner in the other, else what is left over.
std::string unmatched(const std::vector<Point>& expected, std::vector<Point> got,
                      double tolerance) {
  if (expected.size() != got.size()) {
    return std::to_string(expected.size()) + " expected, " + std::to_string(got.size()) + " got";
  }
  std::sort(got.begin(), got.end());
  std::vector<bool> taken(got.size(), false);
  size_t missing = 0;
  std::string first;
  for (const Point& p : expected) {
    // Partners lie within the tolerance in x: search that stretch of the sorted points.
    double reach = 2.0 * tolerance * std::max(1.0, std::fabs(p[0]));
    auto from = std::lower_bound(got.begin(), got.end(), Point{p[0] - reach, -HUGE_VAL, 0.0});
    // The nearest free partner: neighbours closer than the tolerance must not take each
    // other's.
    size_t best = got.size();
    double bestDistance = HUGE_VAL;
    for (auto it = from; it != got.end() && (*it)[0] <= p[0] + reach; ++it) {
      size_t at = static_cast<size_t>(it - got.begin());
      if (taken[at] || !near(p, *it, tolerance)) continue;
      double distance = 0.0;
      for (int i = 0; i < 3; ++i) distance = std::max(distance, std::fabs(p[i] - (*it)[i]));
      if (distance < bestDistance) {
        best = at;
        bestDistance = distance;
      }
    }
    if (best < got.size()) {
      taken[best] = true;
    } else if (missing++ == 0) {
      first = describe(p);
    }
  }
  if (missing == 0) return "";
  return std::to_string(missing) + " of " + std::to_string(expected.size()) +
         " without a partner, the first " + first;
}

struct MergeCase {
  const char* name;
  std::vector<const char*> files;  // read in this order
  size_t header;                   // the file whose header the output takes
};

// Reads each case's files (under `root`) into one model, writes it behind the header's text,
// positions alone and with the normals, and compares what the reader finds in both.
void expectSameWorld(const std::string& root, const std::vector<MergeCase>& cases) {
  const std::string dir = makeTempDir();
  std::map<std::string, WorldCorners> sources;
  for (const MergeCase& merge : cases) {
    for (const char* file : merge.files) {
      if (sources.count(file)) continue;
      std::string obj = dir + "/source" + std::to_string(sources.size()) + ".obj";
      WorldCorners& world = sources[file] = worldCorners(root + "/" + file, obj);
      ASSERT_TRUE(world.loaded) << file << ": " << world.report;
    }
  }

  for (const MergeCase& merge : cases) {
    SCOPED_TRACE(merge.name);
    XFileData model;
    WorldCorners expected;
    for (const char* file : merge.files) {
      std::string path = root + "/" + file;
      bool read = false;
      captureStderr([&] { captureStdout([&] { read = readXFile(model, path.c_str()); }); });
      ASSERT_TRUE(read) << file;
      const WorldCorners& source = sources[file];
      expected.positions.insert(expected.positions.end(), source.positions.begin(),
                                source.positions.end());
      for (const Point& n : source.normals) expected.normals.push_back(unit(n));
    }
    useHeaderOf(model, root + "/" + merge.files[merge.header]);

    bool everyMeshHasNormals = true;
    for (const MeshData& mesh : model.meshes) everyMeshHasNormals &= normalsAreWhole(mesh);
    for (bool merged : {false, true}) {
      for (bool keepNormals : {false, true}) {
        SCOPED_TRACE(std::string(merged ? "merged, " : "") +
                     (keepNormals ? "normals kept" : "positions only"));
        const std::string output = dir + "/out.x";
        WriteOptions options;
        options.keepNormals = keepNormals;
        options.mergeMeshes = merged;
        bool written = false;
        std::string printed;
        captureStderr([&] {
          printed = captureStdout([&] { written = writeXFile(model, output, options); });
        });
        ASSERT_TRUE(written) << printed;
        WorldCorners back = worldCorners(output, dir + "/out.obj");
        ASSERT_TRUE(back.loaded) << back.report;
        EXPECT_EQ(unmatched(expected.positions, back.positions, 1e-4), "");
        XFileData reread;
        captureStdout([&] { EXPECT_TRUE(readXFile(reread, output.c_str())); });
        if (merged) {
          ASSERT_EQ(reread.meshes.size(), 1u);
        }
        if (!keepNormals) continue;
        if (merged && !everyMeshHasNormals) {
          // Some mesh has none, so the merged mesh has none.
          EXPECT_TRUE(reread.meshes[0].normals.empty());
          continue;
        }
        for (Point& n : back.normals) n = unit(n);
        EXPECT_EQ(unmatched(expected.normals, back.normals, 1e-4), "");
      }
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(WorldPositions, RealFilesLandWhereTheirOwnFramesPutThem) {
  SKIP_WITHOUT_CORPUS();
  const std::string corpus = corpusFolder();
  if (!onPath("assimp")) GTEST_SKIP() << "assimp is not on PATH (assimp-utils)";
  // Rotations, axis flips, a scale and translations; merged, the output's frames are those of
  // the header's first mesh: none (the tiger), the chair's turn, the shapes' scaled flip, the
  // airplane's first frame.
  expectSameWorld(
      corpus,
      {
          {"chair", {"sdk_chair.x"}, 0},
          {"shapes", {"sdk_shapes1.x"}, 0},
          {"airplane, 8 meshes in 9 frames", {"lenient/sdk_airplane_2.x"}, 0},
          {"tiger", {"lenient/sdk_tiger.x"}, 0},
          {"four behind the tiger",
           {"sdk_chair.x", "sdk_shapes1.x", "lenient/sdk_airplane_2.x", "lenient/sdk_tiger.x"},
           3},
          {"four behind the chair",
           {"lenient/sdk_tiger.x", "lenient/sdk_airplane_2.x", "sdk_shapes1.x", "sdk_chair.x"},
           3},
          {"chair behind the shapes", {"sdk_chair.x", "sdk_shapes1.x"}, 1},
          {"chair behind the airplane", {"lenient/sdk_airplane_2.x", "sdk_chair.x"}, 0},
      });
}

// The real files' nested frames commute; these do not, and one of them stretches, so that
// normals moved by the positions' own matrix would point elsewhere.
TEST(WorldPositions, NestedTurnedAndStretchedFramesLandWhereTheyPutTheirMesh) {
  if (!onPath("assimp")) GTEST_SKIP() << "assimp is not on PATH (assimp-utils)";
  expectSameWorld(std::string(QUORVIX_TEST_DATA) + "/frames",
                  {
                      {"two frames deep behind a lifted one", {"nested.x", "lifted.x"}, 1},
                      {"lifted behind two frames deep", {"lifted.x", "nested.x"}, 1},
                  });
}

}  // namespace
