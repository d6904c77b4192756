// Where remapped texture coordinates land, and what a split leaves in the written file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atlas/atlas.h"
#include "pipeline/pipeline.h"
#include "remap/remap.h"
#include "support/messages.h"
#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

struct PlaceCase {
  float value;
  uint32_t size;
  uint32_t start;
  uint32_t mergedSize;
  double expected;  // the stored float, widened
};

TEST(PlaceCoordinate, SnapsDownToAWholeTexelThenScalesToTheMergedTexture) {
  const PlaceCase cases[] = {
      {0.5f, 256, 512, 1024, 0.625},
      {1.0f, 256, 512, 1024, 0.75},  // the right edge of the rectangle
      {0.0f, 256, 512, 1024, 0.5},
      // 0.7f lies just below 0.7, so the texel is 69, not 70.
      {0.7f, 100, 200, 1000, 0.26899999380111694},
      {0.9f, 64, 256, 512, 313.0 / 512.0},  // 57.6 texels truncate to 57
      // Slightly below 0 lands just before the rectangle instead of wrapping around.
      {-0.05f, 100, 200, 1000, static_cast<double>(0.195f)},
      // A start typed as a negative number is taken as signed.
      {0.5f, 100, static_cast<uint32_t>(-100), 1000, static_cast<double>(-0.05f)},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(static_cast<double>(placeCoordinate(c.value, c.size, c.start, c.mergedSize)),
              c.expected)
        << c.value << " of " << c.size << " at " << c.start << " in " << c.mergedSize;
    // The form that takes a moved coordinate in double places a float exactly the same.
    EXPECT_EQ(static_cast<double>(
                  placeCoordinate(static_cast<double>(c.value), c.size, c.start, c.mergedSize)),
              c.expected)
        << c.value << " of " << c.size << " at " << c.start << " in " << c.mergedSize;
  }
}

// A frame as the placement gets it: from a description (or a pack) with its own numbers, or
// typed at the console in whole numbers.
TexturePlacement describedFrame(double x, double trimX, double sourceWidth) {
  TexturePlacement placement;
  placement.packed = true;
  placement.packing.x = x;
  placement.packing.trimX = trimX;
  placement.packing.sourceWidth = sourceWidth;
  placement.width = static_cast<uint32_t>(atlasInteger(sourceWidth));
  placement.startX = static_cast<uint32_t>(atlasInteger(x - trimX));
  return placement;
}

TexturePlacement typedFrame(int32_t startX, int32_t width) {
  TexturePlacement placement;
  placement.width = static_cast<uint32_t>(width);
  placement.startX = static_cast<uint32_t>(startX);
  return placement;
}

TEST(PlaceFrameCoordinate, ExactFromTheFramesOwnNumbersOrSnappedAsBefore) {
  const struct {
    const char* what;
    TexturePlacement placement;
    double u;
    int32_t pageWidth;
    float exact;
    float snapped;
  } cases[] = {
      // A texel's centre lands on its centre; snapped, on its left edge.
      {"centre", describedFrame(64, 0, 16), 2.5 / 16, 128, 66.5f / 128, 66.0f / 128},
      // Fractions of the description stand; snapping truncated the start and the texels.
      {"fractions", describedFrame(10.5, 0.25, 3), 0.5, 64, 11.75f / 64, 11.0f / 64},
      {"trimmed", describedFrame(20, 3, 8), 0.5, 32, 21.0f / 32, 21.0f / 32},
      // 0.7f lies just below 0.7: exactly a little less than 270, snapped down to 269.
      {"just below", typedFrame(200, 100), static_cast<double>(0.7f), 1000,
       static_cast<float>((200 + static_cast<double>(0.7f) * 100) / 1000), 0.269f},
      {"typed negative start", typedFrame(-100, 100), 0.25, 1000, -0.075f, -0.075f},
  };
  for (const auto& c : cases) {
    const MergedTexture page{"page.png", c.pageWidth, c.pageWidth};
    EXPECT_EQ(placeFrameCoordinate(c.u, 0.0, c.placement, page, CoordinateRule::exact).u, c.exact)
        << c.what;
    EXPECT_EQ(placeFrameCoordinate(c.u, 0.0, c.placement, page, CoordinateRule::snappedToTexels).u,
              c.snapped)
        << c.what;
  }
}

struct WrittenCorner {
  Vector3 position;
  TexCoord2 coord;
};

// Merges a file as the run does, with an atlas description holding the frames given, and reads
// back the file written.
struct FrameAt {
  std::string name;
  int32_t width, height, startX, startY;
};

XFileData mergeAndReadBack(const std::string& source, const std::string& output,
                           const std::vector<FrameAt>& frameTable, int32_t mergedWidth,
                           int32_t mergedHeight) {
  std::string frames;
  for (const FrameAt& frame : frameTable) {
    if (!frames.empty()) frames += ", ";
    frames += "\"" + frame.name + "\": {\"frame\": {\"x\": " + std::to_string(frame.startX) +
              ", \"y\": " + std::to_string(frame.startY) +
              "}, \"sourceSize\": {\"w\": " + std::to_string(frame.width) +
              ", \"h\": " + std::to_string(frame.height) + "}}";
  }
  RunState run;
  run.inputPaths = {source};
  run.atlasGiven = true;
  run.givenAtlasPath = source + ".json";
  writeFile(run.givenAtlasPath, "{\"frames\": {" + frames +
                                    "}, \"meta\": {\"image\": \"merged.png\", \"size\": {\"w\": " +
                                    std::to_string(mergedWidth) +
                                    ", \"h\": " + std::to_string(mergedHeight) + "}}}");
  XFileData written;
  std::string console = captureStdout([&] {
    EXPECT_EQ(runMerge(run, standardInput()), MergeResult::completed);
    EXPECT_TRUE(writeXFile(run.model, output));
    EXPECT_TRUE(readXFile(written, output.c_str()));
  });
  // Every coordinate found its texture's placement.
  EXPECT_EQ(console.find(std::string(textOf(Text::placementNotFound)).substr(0, 10)),
            std::string::npos)
      << console;
  return written;
}

TEST(RemapTextureCoordinates, SplitsWhereCoordinatesFollowTheNormalsKeepEachCornerItsCoordinate) {
  std::string dir = makeTempDir();
  std::string source = dir + "/wedge.x";
  writeFile(source, readFile(std::string(QUORVIX_TEST_DATA) + "/remap/coords_follow_normals.x"));
  // a.png 256x256 at (512,0) and b.png 128x64 at (0,256) in 1024x512.
  XFileData written =
      mergeAndReadBack(source, dir + "/wedge.x_m.x",
                       {{"a.png", 256, 256, 512, 0}, {"b.png", 128, 64, 0, 256}}, 1024, 512);

  // Each corner keeps the position of its own vertex and the coordinate of its own normal,
  // moved into its face's texture. The second face uses normals 1, 2, 3 at vertices 2, 1, 3; the
  // third, of the first face's texture, normals 0, 4, 1 at vertices 4, 0, 1.
  const WrittenCorner expected[3][3] = {
      {{{0, 0, 0}, {0.5f, 0.0f}}, {{1, 0, 0}, {0.75f, 0.0f}}, {{0, 1, 0}, {0.5f, 0.5f}}},
      {{{0, 1, 0}, {0.125f, 0.5f}}, {{1, 0, 0}, {0.0f, 0.625f}}, {{1, 1, 0}, {0.125f, 0.625f}}},
      {{{0, 0, 1}, {0.5f, 0.0f}}, {{0, 0, 0}, {0.625f, 0.25f}}, {{1, 0, 0}, {0.75f, 0.0f}}},
  };
  ASSERT_EQ(written.meshes.size(), 1u);
  const MeshData& mesh = written.meshes[0];
  ASSERT_EQ(mesh.faces.size(), 3u);
  // Two splits for the second face, one entry for each of the third face's mismatched corners.
  EXPECT_EQ(listCount(mesh.vertices), 9);
  EXPECT_EQ(listCount(mesh.texCoords), 9);
  for (size_t f = 0; f < 3; ++f) {
    ASSERT_EQ(mesh.faces[f].indexCount, 3);
    for (size_t c = 0; c < 3; ++c) {
      int32_t index = mesh.faces[f].vertexIndices[c];
      ASSERT_GE(index, 0);
      ASSERT_LT(index, listCount(mesh.vertices));
      const Vector3& position = mesh.vertices[static_cast<size_t>(index)];
      const TexCoord2& coord = mesh.texCoords[static_cast<size_t>(index)];
      const WrittenCorner& want = expected[f][c];
      EXPECT_EQ(position.x, want.position.x) << "face " << f << " corner " << c;
      EXPECT_EQ(position.y, want.position.y) << "face " << f << " corner " << c;
      EXPECT_EQ(position.z, want.position.z) << "face " << f << " corner " << c;
      EXPECT_EQ(coord.u, want.coord.u) << "face " << f << " corner " << c;
      EXPECT_EQ(coord.v, want.coord.v) << "face " << f << " corner " << c;
    }
  }
}

}  // namespace
