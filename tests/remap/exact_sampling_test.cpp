// Where remapped coordinates sample, by the exact rule and by --snap-texels: small palette
// textures placed on a larger page at an offset (one trimmed, from a description; one typed at
// the console), a scene whose coordinates are the centres of every palette texel, the whole merge,
// and the written file read back and sampled nearest and bilinear on the page.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

using Colour = std::array<double, 3>;

// One palette texture and where it goes.
struct PaletteCase {
  const char* name;
  bool typed;                         // its size and position typed at the console
  int32_t sourceWidth, sourceHeight;  // the whole source image
  int32_t trimX, trimY;               // where the 4 x 4 palette starts inside it
  int32_t x, y;                       // where the palette's pixels start on the page
  int32_t pageWidth, pageHeight;
};

constexpr int32_t kPalette = 4;

// Offsets on both axes that differ, a page that is not square, so that a slip of either shows.
const PaletteCase kCases[] = {
    {"plain.png", false, 4, 4, 0, 0, 3, 2, 32, 16},
    {"trimmed.png", false, 8, 8, 3, 2, 9, 5, 32, 16},
    {"typed.png", true, 4, 4, 0, 0, 6, 9, 16, 16},
};

Colour paletteColour(int32_t i, int32_t j) {
  return Colour{static_cast<double>(i * 60), static_cast<double>(j * 60), 100.0};
}

// Every page texel has a colour of its own, the palette's texels theirs.
Colour pageColour(const PaletteCase& c, int32_t x, int32_t y) {
  const int32_t i = x - c.x;
  const int32_t j = y - c.y;
  if (i >= 0 && i < kPalette && j >= 0 && j < kPalette) return paletteColour(i, j);
  return Colour{200.0, static_cast<double>(x * 7), static_cast<double>(y * 13)};
}

Colour nearest(const PaletteCase& c, double u, double v) {
  return pageColour(c, static_cast<int32_t>(std::floor(u * c.pageWidth)),
                    static_cast<int32_t>(std::floor(v * c.pageHeight)));
}

// Bilinear, as a sampler filters: texel centres at whole numbers plus a half.
Colour bilinear(const PaletteCase& c, double u, double v) {
  const double x = u * c.pageWidth - 0.5;
  const double y = v * c.pageHeight - 0.5;
  const double x0 = std::floor(x);
  const double y0 = std::floor(y);
  const double fx = x - x0;
  const double fy = y - y0;
  Colour sum{};
  for (int32_t dy = 0; dy < 2; ++dy) {
    for (int32_t dx = 0; dx < 2; ++dx) {
      const double weight = (dx ? fx : 1.0 - fx) * (dy ? fy : 1.0 - fy);
      const Colour texel =
          pageColour(c, static_cast<int32_t>(x0) + dx, static_cast<int32_t>(y0) + dy);
      for (size_t k = 0; k < 3; ++k) sum[k] += weight * texel[k];
    }
  }
  return sum;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// One vertex per palette texel at (i, j, 0), with the coordinate of the texel's centre in the
// source image; triangles of consecutive vertices use every one.
std::string paletteScene(const PaletteCase& c) {
  std::string vertices, coords, faces;
  const int32_t count = kPalette * kPalette;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = k % kPalette;
    const int32_t j = k / kPalette;
    const char* end = k + 1 < count ? ",\n" : ";\n";
    vertices += number(i) + ";" + number(j) + ";0;" + end;
    coords += number((c.trimX + i + 0.5) / c.sourceWidth) + ";" +
              number((c.trimY + j + 0.5) / c.sourceHeight) + ";" + end;
  }
  const int32_t triangles = (count + 2) / 3;
  std::string materialIndices;
  for (int32_t t = 0; t < triangles; ++t) {
    faces += "3;" + std::to_string(3 * t % count) + "," + std::to_string((3 * t + 1) % count) +
             "," + std::to_string((3 * t + 2) % count) + ";" + (t + 1 < triangles ? ",\n" : ";\n");
    materialIndices += t + 1 < triangles ? "0," : "0;\n";
  }
  return "xof 0303txt 0032\n\nMesh Palette {\n" + std::to_string(count) + ";\n" + vertices +
         std::to_string(triangles) + ";\n" + faces + "MeshTextureCoords {\n" +
         std::to_string(count) + ";\n" + coords + "}\nMeshMaterialList {\n1;\n" +
         std::to_string(triangles) + ";\n" + materialIndices +
         "Material M { 1.0;1.0;1.0;1.0;; 8.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { \"" +
         c.name + "\"; } }\n}\n}\n";
}

std::string description(const PaletteCase& c) {
  const std::string kept = "\"w\": " + number(kPalette) + ", \"h\": " + number(kPalette);
  const bool trimmed = c.sourceWidth != kPalette || c.sourceHeight != kPalette;
  return std::string("{\"frames\": {\"") + c.name + "\": {\"frame\": {\"x\": " + number(c.x) +
         ", \"y\": " + number(c.y) + ", " + kept +
         "}, \"rotated\": false, \"trimmed\": " + (trimmed ? "true" : "false") +
         ", \"spriteSourceSize\": {\"x\": " + number(c.trimX) + ", \"y\": " + number(c.trimY) +
         ", " + kept + "}, \"sourceSize\": {\"w\": " + number(c.sourceWidth) +
         ", \"h\": " + number(c.sourceHeight) +
         "}}}, \"meta\": {\"image\": \"page.png\", \"size\": {\"w\": " + number(c.pageWidth) +
         ", \"h\": " + number(c.pageHeight) + "}}}\n";
}

// Merges the case's scene, exactly or snapped, and reads back the written coordinates, in vertex
// order.
std::vector<TexCoord2> mergedCoordinates(const PaletteCase& c, bool snapTexels) {
  const std::string dir = makeTempDir();
  RunState run;
  run.inputPaths = {dir + "/palette.x"};
  run.options.snapTexels = snapTexels;
  writeFile(run.inputPaths[0], paletteScene(c));
  if (c.typed) {
    provideStdin(dir + "/none.json\n" + number(c.sourceWidth) + " " + number(c.sourceHeight) + " " +
                 number(c.x - c.trimX) + " " + number(c.y - c.trimY) + " page.png " +
                 number(c.pageWidth) + " " + number(c.pageHeight) + "\n");
  } else {
    run.atlasGiven = true;
    run.givenAtlasPath = dir + "/atlas.json";
    writeFile(run.givenAtlasPath, description(c));
    provideStdin("");
  }
  const std::string output = dir + "/palette.x_m.x";
  XFileData written;
  std::string console = captureStdout([&] {
    ASSERT_EQ(runMerge(run, standardInput()), MergeResult::completed);
    ASSERT_TRUE(writeXFile(run.model, output));
    ASSERT_TRUE(readXFile(written, output.c_str()));
  });
  std::filesystem::remove_all(dir);
  EXPECT_EQ(written.meshes.size(), 1u) << console;
  if (written.meshes.size() != 1) return {};
  // No vertex is split: each keeps its coordinate's index.
  return written.meshes[0].texCoords;
}

TEST(ExactCoordinates, EveryTexelCentreSamplesItsOwnColourWhereSnappingBlendsFour) {
  for (const PaletteCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<TexCoord2> exact = mergedCoordinates(c, false);
    const std::vector<TexCoord2> snapped = mergedCoordinates(c, true);
    ASSERT_EQ(exact.size(), static_cast<size_t>(kPalette * kPalette));
    ASSERT_EQ(snapped.size(), exact.size());
    for (int32_t k = 0; k < kPalette * kPalette; ++k) {
      const int32_t i = k % kPalette;
      const int32_t j = k / kPalette;
      SCOPED_TRACE("texel " + std::to_string(i) + ", " + std::to_string(j));
      const Colour want = paletteColour(i, j);
      const TexCoord2 on = exact[static_cast<size_t>(k)];
      EXPECT_EQ(nearest(c, on.u, on.v), want);
      EXPECT_EQ(bilinear(c, on.u, on.v), want) << "u " << on.u << " v " << on.v;

      // Snapped to the texel's top-left corner: a bilinear sampler mixes the four texels there.
      const TexCoord2 corner = snapped[static_cast<size_t>(k)];
      EXPECT_EQ(static_cast<double>(corner.u) * c.pageWidth, c.x + i);
      EXPECT_EQ(static_cast<double>(corner.v) * c.pageHeight, c.y + j);
      Colour mixed{};
      for (int32_t dy = -1; dy <= 0; ++dy) {
        for (int32_t dx = -1; dx <= 0; ++dx) {
          const Colour texel = pageColour(c, c.x + i + dx, c.y + j + dy);
          for (size_t n = 0; n < 3; ++n) mixed[n] += texel[n] / 4.0;
        }
      }
      EXPECT_EQ(bilinear(c, corner.u, corner.v), mixed);
      EXPECT_NE(mixed, want);
    }
  }
}

}  // namespace
