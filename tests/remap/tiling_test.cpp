// Repeating textures: a face whose coordinates lie in one repeat [k, k+1] on an axis is moved
// back by k before it is placed, so that it samples in the atlas what it sampled in its wrapping
// texture, and faces that share a vertex but not a repeat get their own copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "remap/remap.h"
#include "support/doubles.h"
#include "support/test_support.h"
#include "xread/xread.h"

namespace {

TEST(FindRepeat, TheSmallestWholeRepeatThatHoldsEveryValue) {
  struct Case {
    const char* what;
    std::vector<float> values;
    bool fits;
    double k;
  };
  const Case cases[] = {
      {"inside 0..1", {0.25f, 0.75f}, true, 0.0},
      {"0..1 with both edges", {0.0f, 1.0f}, true, 0.0},
      {"all on 0 stays in 0..1", {0.0f, 0.0f, 0.0f}, true, 0.0},
      {"the second repeat", {1.25f, 1.5f}, true, 1.0},
      {"the second repeat with both edges", {1.0f, 2.0f}, true, 1.0},
      {"below 0", {-0.75f, -0.25f}, true, -1.0},
      {"-1..0 with both edges", {-1.0f, 0.0f}, true, -1.0},
      {"just below 0", {-1e-10f, -0.5f}, true, -1.0},
      {"across 0", {-1e-10f, 0.5f}, false, 0.0},
      {"across 3, in two repeats", {2.5f, 3.5f}, false, 0.0},
      {"wider than a repeat", {-0.5f, 1.5f}, false, 0.0},
      {"far out", {1000.25f, 1000.75f}, true, 1000.0},
      {"not a number", {0.5f, NAN}, false, 0.0},
      {"infinite", {INFINITY, INFINITY}, false, 0.0},
      {"beyond exact whole numbers", {1e20f, 1e20f}, false, 0.0},
      {"no values", {}, true, 0.0},
  };
  for (const Case& c : cases) {
    AxisRepeat repeat = findRepeat(c.values.data(), static_cast<int32_t>(c.values.size()));
    EXPECT_EQ(repeat.fits, c.fits) << c.what;
    EXPECT_EQ(repeat.k, c.k) << c.what;
  }
}

TEST(FindRepeat, ATiledFrameTakesThemFromTheWholeNumberAtOrBelowTheLeast) {
  struct Case {
    const char* what;
    std::vector<float> values;
    double start;
    double span;
    int32_t tiles;
  };
  const Case cases[] = {
      {"inside 0..1", {0.25f, 0.75f}, 0.0, 0.75, 1},
      {"the second repeat with both edges", {1.0f, 2.0f}, 1.0, 1.0, 1},
      {"below 0", {-0.75f, -0.25f}, -1.0, 0.75, 1},
      {"across 0", {-0.25f, 0.5f}, -1.0, 1.5, 2},
      {"0..3", {0.0f, 3.0f}, 0.0, 3.0, 3},
      {"wider than a repeat", {-0.5f, 1.5f}, -1.0, 2.5, 3},
      {"far out, across a whole number", {1000.5f, 1001.5f}, 1000.0, 1.5, 2},
      {"no values", {}, 0.0, 0.0, 1},
  };
  for (const Case& c : cases) {
    AxisRepeat repeat = findRepeat(c.values.data(), static_cast<int32_t>(c.values.size()));
    EXPECT_TRUE(repeat.measured) << c.what;
    EXPECT_EQ(repeat.start, c.start) << c.what;
    EXPECT_EQ(repeat.span, c.span) << c.what;
    EXPECT_EQ(tilesNeeded(repeat), c.tiles) << c.what;
    // Where they fit one repeat, the tiles take them as the untiled frame does.
    if (repeat.fits) {
      EXPECT_EQ(repeat.start, repeat.k) << c.what;
    }
  }
  // What no number of tiles holds.
  for (std::vector<float> values : {std::vector<float>{0.5f, NAN}, {1e20f, 1e20f}, {-3e9f, 3e9f}}) {
    EXPECT_EQ(tilesNeeded(findRepeat(values.data(), static_cast<int32_t>(values.size()))),
              INT32_MAX)
        << values[0];
  }
}

TEST(PlaceCoordinate, ATiledFrameTakesAFaceMovedBackIntoItsTiles) {
  // A 64-texel texture tiled three times across: a frame of 192 at 64 of 512. Moved back by its
  // start, the coordinate runs over 0..3 and names the texel it named in the wrapping texture.
  struct Case {
    float value;
    double start;
    int64_t texel;
  };
  const Case cases[] = {
      {0.0f, 0.0, 64},
      {1.0f, 0.0, 128},
      {2.5f, 0.0, 64 + 160},
      {3.0f, 0.0, 64 + 192},
      {-0.5f, -1.0, 96},
      {0.3f, -1.0, 64 + 83},
      {std::nextafter(2.0f, 0.0f), -1.0, 64 + 191},
  };
  for (const Case& c : cases) {
    const double shifted = shiftedCoordinate(c.value, c.start, 3);
    const float placed = placeCoordinate(shifted, 192, 64, 512, 3);
    EXPECT_EQ(static_cast<int64_t>(std::floor(static_cast<double>(placed) * 512.0)), c.texel)
        << c.value;
  }
}

MeshFace quad(int32_t first, int32_t material) {
  MeshFace face;
  face.indexCount = 4;
  face.materialIndex = material;
  for (int32_t c = 0; c < 4; ++c) {
    face.vertexIndices[c] = first + c;
    face.texCoordIndices[c] = first + c;
  }
  return face;
}

TEST(FaceRepeats, EachAxisOnItsOwnFromTheCoordinatesTheCornersUse) {
  MeshData mesh;
  mesh.texCoords = {{1.0f, 0.25f}, {2.0f, 0.5f},  {1.5f, 0.75f}, {1.25f, 0.0f},     // u 1, v 0
                    {1.5f, -1.0f}, {2.5f, -0.5f}, {2.0f, 0.0f},  {1.75f, -0.25f}};  // u none, v -1
  mesh.faces = {quad(0, 0), quad(4, 0)};
  FaceRepeats first = faceRepeats(mesh, mesh.faces[0]);
  EXPECT_TRUE(first.u.fits);
  EXPECT_EQ(first.u.k, 1.0);
  EXPECT_TRUE(first.v.fits);
  EXPECT_EQ(first.v.k, 0.0);
  FaceRepeats second = faceRepeats(mesh, mesh.faces[1]);
  EXPECT_FALSE(second.u.fits);
  EXPECT_TRUE(second.v.fits);
  EXPECT_EQ(second.v.k, -1.0);

  // Where the coordinates follow the normals, the corners name them by their normal indices;
  // corners naming no coordinate are passed over.
  mesh.texCoordsPerNormal = true;
  MeshFace byNormals = quad(0, 0);
  const int32_t normals[4] = {4, 5, 6, 99};
  for (int32_t c = 0; c < 4; ++c) byNormals.normalIndices[c] = normals[c];
  FaceRepeats followed = faceRepeats(mesh, byNormals);
  EXPECT_FALSE(followed.u.fits);
  EXPECT_TRUE(followed.v.fits);
  EXPECT_EQ(followed.v.k, -1.0);
}

TEST(ShiftedCoordinate, LandsOnTheTexelTheWrappedValueNames) {
  // A 64-texel texture at 64 of 256: its last texel is 127, and 128 is its neighbour's first.
  struct Case {
    const char* what;
    float value;
    double k;
    int64_t texel;
  };
  const Case cases[] = {
      {"just below 0 wraps to the last texel", -1e-10f, -1.0, 127},
      {"so close to 0 that 1 - it rounds to 1 in double", -1e-20f, -1.0, 127},
      // 1 - 0.25 - 2^-25 is 0.75 in float: texel 48 instead of 47.
      {"a hair below a texel's edge", -0x1.000002p-2f, -1.0, 111},
      {"-1 is the first texel", -1.0f, -1.0, 64},
      {"0 of the repeat below is its right edge", 0.0f, -1.0, 128},
      {"in the third repeat", 2.5f, 2.0, 96},
      {"just below 3", std::nextafter(3.0f, 0.0f), 2.0, 127},
      {"not moved", 0.25f, 0.0, 80},
  };
  for (const Case& c : cases) {
    double shifted = shiftedCoordinate(c.value, c.k);
    EXPECT_GE(shifted, 0.0) << c.what;
    EXPECT_LE(shifted, 1.0) << c.what;
    float placed = placeCoordinate(shifted, 64, 64, 256);
    EXPECT_EQ(static_cast<int64_t>(std::floor(static_cast<double>(placed) * 256.0)), c.texel)
        << c.what;
  }
  // Moved in float, the value just below 0 becomes 1 and names the neighbour's first texel.
  float inFloat = -1e-10f + 1.0f;
  EXPECT_EQ(placeCoordinate(inFloat, 64, 64, 256) * 256.0f, 128.0f);
  // Rotated frames take the moved value in double as well: b.png 32x32 turned at (64, 0) of
  // 128x64, where the source's last column is the packed pixels' last row and its row 16 the
  // packed pixels' column 15.
  PackedFrame packing;
  packing.x = 64;
  packing.y = 0;
  packing.sized = true;
  packing.width = packing.height = packing.sourceWidth = packing.sourceHeight = 32;
  packing.rotated = true;
  MergedTexture merged{"m.png", 128, 64};
  TexCoord2 turned = placeRotatedCoordinate(shiftedCoordinate(-0x1p-20f, -1.0),
                                            shiftedCoordinate(0.515625f, 0.0), packing, merged);
  EXPECT_EQ(std::floor(static_cast<double>(turned.v) * 64.0), 31.0);
  EXPECT_EQ(std::floor(static_cast<double>(turned.u) * 128.0), 64.0 + 32.0 - 1.0 - 16.0);
}

// One texture, a.png, 64x64 at (0, 0) of a 128x64 merged texture, placed as the run places it.
struct OneTexture {
  TexturePlacementTable placements;
  std::vector<MergedTexture> pages{MergedTexture{"m.png", 128, 64}};
};

OneTexture oneTexture(const XFileData& model) {
  OneTexture setup;
  setup.placements =
      placementTable(model, [](TexturePlacement& record) { record.width = record.height = 64; });
  return setup;
}

MaterialData materialNamed(const char* texture) {
  MaterialData material;
  copyModelName(material.textureFileName, texture);
  return material;
}

TEST(RemapTextureCoordinates, FacesSharingAVertexKeepItOnlyWhenTextureAndShiftsAgree) {
  // Two triangles share vertex 0 at (1, 1), which lies in the repeats 0 and 1 of both axes; the
  // first triangle lies in 0..1.
  struct Case {
    const char* what;
    TexCoord2 second[2];  // the second triangle's other corners
    int32_t secondMaterial;
    bool split;
    bool perNormal;
  };
  const Case cases[] = {
      {"the same repeat", {{0.5f, 0.25f}, {0.75f, 0.75f}}, 0, false, false},
      {"the next repeat of u", {{1.5f, 0.25f}, {1.75f, 0.75f}}, 0, true, false},
      {"the next repeat of v only", {{0.5f, 1.25f}, {0.75f, 1.5f}}, 0, true, false},
      {"another material of the same texture and repeat",
       {{0.5f, 0.25f}, {0.75f, 0.75f}},
       1,
       false,
       false},
      {"another texture", {{0.5f, 0.25f}, {0.75f, 0.75f}}, 2, true, false},
      {"no repeat holds it: left as it was, in 0",
       {{0.5f, 0.25f}, {1.75f, 0.75f}},
       0,
       false,
       false},
      {"the next repeat, coordinates following the normals",
       {{1.5f, 0.25f}, {1.75f, 0.75f}},
       0,
       true,
       true},
  };
  for (const Case& c : cases) {
    XFileData model;
    for (const char* texture : {"a.png", "a.png", "b.png"}) {
      addMaterial(model, materialNamed(texture));
    }
    MeshData mesh;
    mesh.vertices.resize(5);
    mesh.texCoords = {{1.0f, 1.0f}, {0.5f, 0.25f}, {0.75f, 0.75f}, c.second[0], c.second[1]};
    MeshFace first;
    first.indexCount = 3;
    first.materialIndex = 0;
    MeshFace second = first;
    second.materialIndex = c.secondMaterial;
    const int32_t firstCorners[3] = {0, 1, 2};
    const int32_t secondCorners[3] = {0, 3, 4};
    for (int32_t k = 0; k < 3; ++k) {
      first.vertexIndices[k] = first.texCoordIndices[k] = first.normalIndices[k] = firstCorners[k];
      second.vertexIndices[k] = second.texCoordIndices[k] = second.normalIndices[k] =
          secondCorners[k];
    }
    mesh.faces = {first, second};
    if (c.perNormal) {
      mesh.texCoordsPerNormal = true;
      mesh.normals.resize(5);
    }
    addMesh(model, mesh);
    OneTexture setup = oneTexture(model);
    std::vector<VertexUsageTable> tables;
    captureStdout([&] {
      ASSERT_TRUE(gatherVertexUsage(model, tables));
      ASSERT_TRUE(remapTextureCoordinates(model, tables, setup.placements, setup.pages));
    });
    const MeshData& merged = model.meshes[0];
    ASSERT_EQ(merged.texCoords.size(), c.split ? 6u : 5u) << c.what;
    EXPECT_EQ(merged.faces[0].vertexIndices[0], 0) << c.what;  // the first face keeps it
    int32_t shared = merged.faces[1].vertexIndices[0];
    EXPECT_EQ(shared, c.split ? 5 : 0) << c.what;
    // The first face's corner sits on a.png's far corner; a copy in the next repeat of an axis
    // sits on its near edge there.
    const TexCoord2& kept = merged.texCoords[0];
    EXPECT_EQ(kept.u, 0.5f) << c.what;
    EXPECT_EQ(kept.v, 1.0f) << c.what;
    if (c.split && c.secondMaterial == 0) {
      const TexCoord2& copy = merged.texCoords[static_cast<size_t>(shared)];
      bool nextU = c.second[0].u > 1.0f;
      EXPECT_EQ(copy.u, nextU ? 0.0f : 0.5f) << c.what;
      EXPECT_EQ(copy.v, nextU ? 1.0f : 0.0f) << c.what;
    }
  }
}

// The fixture merged through the whole run, and the same file as read.
struct TiledRun {
  XFileData source;
  XFileData merged;
};

TiledRun mergeTiledFixture() {
  const std::string data = std::string(QUORVIX_TEST_DATA) + "/remap/";
  std::string dir = makeTempDir();
  writeFile(dir + "/tiled.x", readFile(data + "tiled.x"));
  writeFile(dir + "/tiled_atlas.json", readFile(data + "tiled_atlas.json"));
  RunState run;
  run.inputPaths = {dir + "/tiled.x"};
  run.atlasGiven = true;
  run.givenAtlasPath = dir + "/tiled_atlas.json";
  TiledRun result;
  captureStdout([&] {
    EXPECT_EQ(runMerge(run, standardInput()), MergeResult::completed);
    EXPECT_TRUE(readXFile(result.source, (dir + "/tiled.x").c_str()));
  });
  result.merged = std::move(run.model);
  return result;
}

// Where a frame of tiled_atlas.json (128x64) keeps a source texel.
struct Frame {
  int64_t x, y, size;
  bool rotated;
};

TEST(RemapTextureCoordinates, EveryTiledFaceSamplesInTheAtlasWhatItSampledInItsWrappingTexture) {
  TiledRun run = mergeTiledFixture();
  const int64_t mergedWidth = 128;
  const int64_t mergedHeight = 64;
  const Frame a{0, 0, 64, false};
  const Frame b{64, 0, 32, true};
  const Frame c{96, 0, 32, false};
  // Per face of the two meshes, its frame, and whether a repeat holds it on both axes.
  const std::vector<std::vector<std::pair<Frame, bool>>> faces = {
      {{a, true}, {a, true}, {a, true}, {b, true}, {a, true}, {a, false}},
      {{c, true}, {c, true}, {c, true}},
  };
  ASSERT_EQ(run.merged.meshes.size(), 2u);
  size_t sampled = 0;
  for (size_t m = 0; m < faces.size(); ++m) {
    const MeshData& before = run.source.meshes[m];
    const MeshData& after = run.merged.meshes[m];
    ASSERT_EQ(after.faces.size(), faces[m].size());
    for (size_t f = 0; f < faces[m].size(); ++f) {
      const auto& [frame, tiled] = faces[m][f];
      const MeshFace& was = before.faces[f];
      const MeshFace& is = after.faces[f];
      ASSERT_EQ(is.indexCount, 4);
      TexCoord2 source[4];
      TexCoord2 placed[4];
      for (int32_t k = 0; k < 4; ++k) {
        source[k] = before.texCoords[static_cast<size_t>(cornerTexCoord(before, was, k))];
        int32_t index = cornerTexCoord(after, is, k);
        ASSERT_GE(index, 0);
        placed[k] = after.texCoords[static_cast<size_t>(index)];
      }
      if (!tiled) {
        // Left as before: scaled into the frame as if the texture were 0..1.
        for (int32_t k = 0; k < 4; ++k) {
          EXPECT_EQ(placed[k].u, placeCoordinate(source[k].u, 64, 0, 128)) << f << " " << k;
          EXPECT_EQ(placed[k].v, placeCoordinate(source[k].v, 64, 0, 64)) << f << " " << k;
        }
        continue;
      }
      // Points inside the face: its centre and halfway from it to each corner. Every face spans
      // an odd number of texels or a whole repeat, so none lies on a rotated texel's edge.
      std::vector<std::vector<double>> weights = {{0.25, 0.25, 0.25, 0.25}};
      for (int32_t k = 0; k < 4; ++k) {
        std::vector<double> near(4, 0.125);
        near[static_cast<size_t>(k)] = 0.625;
        weights.push_back(near);
      }
      for (const std::vector<double>& w : weights) {
        double u = 0, v = 0, mergedU = 0, mergedV = 0;
        for (size_t k = 0; k < 4; ++k) {
          u += w[k] * static_cast<double>(source[k].u);
          v += w[k] * static_cast<double>(source[k].v);
          mergedU += w[k] * static_cast<double>(placed[k].u);
          mergedV += w[k] * static_cast<double>(placed[k].v);
        }
        // The texel the source names where its texture wraps, and where the atlas keeps it.
        int64_t column =
            static_cast<int64_t>(std::floor((u - std::floor(u)) * static_cast<double>(frame.size)));
        int64_t row =
            static_cast<int64_t>(std::floor((v - std::floor(v)) * static_cast<double>(frame.size)));
        int64_t x = frame.rotated ? frame.x + frame.size - 1 - row : frame.x + column;
        int64_t y = frame.rotated ? frame.y + column : frame.y + row;
        EXPECT_EQ(static_cast<int64_t>(std::floor(mergedU * mergedWidth)), x)
            << "mesh " << m << " face " << f << " at " << u << ", " << v;
        EXPECT_EQ(static_cast<int64_t>(std::floor(mergedV * mergedHeight)), y)
            << "mesh " << m << " face " << f << " at " << u << ", " << v;
        ++sampled;
      }
    }
  }
  EXPECT_EQ(sampled, 8u * 5u);
  // The road's faces lie in three repeats of u: the two shared edges split once each.
  EXPECT_EQ(run.merged.meshes[1].vertices.size(), 12u);
  EXPECT_EQ(run.merged.meshes[1].texCoords.size(), 12u);
}

}  // namespace
