// Where remapped coordinates land, proved by sampling: small pictures packed the way packers store
// them (some trimmed, some turned 90 degrees clockwise), a scene that samples every kept texel of
// each, the whole merge, and the written file read back. Each coordinate must point at the atlas
// texel that holds the source texel it pointed at before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "pipeline/pipeline.h"
#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

// RGBA texels, row after row; 0 is transparent.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> texels;

  uint32_t at(int32_t x, int32_t y) const {
    return texels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  uint32_t& at(int32_t x, int32_t y) {
    return texels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

Picture blank(int32_t width, int32_t height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.texels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
  return picture;
}

// One source picture and how the atlas packs it.
struct FrameCase {
  const char* name;
  int32_t sourceWidth, sourceHeight;
  int32_t trimX, trimY;           // where the kept part starts in the source
  int32_t keptWidth, keptHeight;  // the kept part, unrotated: "frame" w, h
  bool rotated;
  int32_t x, y;  // where the packed pixels start in the atlas
};

// Margins of different widths on each side, and sizes that are not square, so that a swapped
// axis, size or offset lands on another texel.
const FrameCase kFrames[] = {
    {"plain.png", 8, 6, 0, 0, 8, 6, false, 1, 1},
    {"trimmed.png", 10, 8, 2, 1, 5, 6, false, 11, 2},
    {"turned.png", 6, 10, 0, 0, 6, 10, true, 18, 1},
    {"turned_trimmed.png", 12, 10, 3, 1, 7, 6, true, 30, 3},
};

// Powers of two no larger than 64, so that the writer's six decimals hold every whole texel
// exactly: unrotated coordinates are snapped to texel edges and must read back on them.
constexpr int32_t kMergedWidth = 64;
constexpr int32_t kMergedHeight = 32;

// Every kept texel has a colour of its own, so that a slip of one texel shows; the margin the
// packer cuts away is transparent.
Picture sourcePicture(const FrameCase& frame, uint32_t id) {
  Picture picture = blank(frame.sourceWidth, frame.sourceHeight);
  for (int32_t y = frame.trimY; y < frame.trimY + frame.keptHeight; ++y) {
    for (int32_t x = frame.trimX; x < frame.trimX + frame.keptWidth; ++x) {
      picture.at(x, y) =
          0xff000000u | id << 16 | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y);
    }
  }
  return picture;
}

// Turned clockwise: the top row becomes the right column.
Picture turnedClockwise(const Picture& picture) {
  Picture turned = blank(picture.height, picture.width);
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      turned.at(picture.height - 1 - y, x) = picture.at(x, y);
    }
  }
  return turned;
}

void pack(Picture& atlas, const Picture& source, const FrameCase& frame) {
  Picture kept = blank(frame.keptWidth, frame.keptHeight);
  for (int32_t y = 0; y < kept.height; ++y) {
    for (int32_t x = 0; x < kept.width; ++x) {
      kept.at(x, y) = source.at(frame.trimX + x, frame.trimY + y);
    }
  }
  if (frame.rotated) kept = turnedClockwise(kept);
  for (int32_t y = 0; y < kept.height; ++y) {
    for (int32_t x = 0; x < kept.width; ++x) {
      ASSERT_EQ(atlas.at(frame.x + x, frame.y + y), 0u) << frame.name << " overlaps a frame";
      atlas.at(frame.x + x, frame.y + y) = kept.at(x, y);
    }
  }
}

std::string number(int32_t value) {
  return std::to_string(value);
}

std::string atlasDescription() {
  std::string frames;
  for (const FrameCase& f : kFrames) {
    bool trimmed = f.keptWidth != f.sourceWidth || f.keptHeight != f.sourceHeight;
    std::string kept = "\"w\": " + number(f.keptWidth) + ", \"h\": " + number(f.keptHeight);
    if (!frames.empty()) frames += ",\n";
    frames += "\"" + std::string(f.name) + "\": {\"frame\": {\"x\": " + number(f.x) +
              ", \"y\": " + number(f.y) + ", " + kept +
              "}, \"rotated\": " + (f.rotated ? "true" : "false") +
              ", \"trimmed\": " + (trimmed ? "true" : "false") +
              ", \"spriteSourceSize\": {\"x\": " + number(f.trimX) + ", \"y\": " + number(f.trimY) +
              ", " + kept + "}, \"sourceSize\": {\"w\": " + number(f.sourceWidth) +
              ", \"h\": " + number(f.sourceHeight) + "}}";
  }
  return "{\"frames\": {\n" + frames +
         "},\n\"meta\": {\"image\": \"atlas.png\", \"size\": {\"w\": " + number(kMergedWidth) +
         ", \"h\": " + number(kMergedHeight) + "}}}\n";
}

std::string real(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// One vertex per kept texel, at (frame, x, y) so that the written file names the texel it
// samples, with the coordinate of the texel's centre; triangles of consecutive vertices use
// every one of them.
std::string samplingScene() {
  std::vector<std::string> vertices, coords, faces, faceMaterials, materials;
  for (size_t m = 0; m < std::size(kFrames); ++m) {
    const FrameCase& f = kFrames[m];
    const size_t first = vertices.size();
    for (int32_t y = f.trimY; y < f.trimY + f.keptHeight; ++y) {
      for (int32_t x = f.trimX; x < f.trimX + f.keptWidth; ++x) {
        vertices.push_back(number(static_cast<int32_t>(m)) + ";" + number(x) + ";" + number(y) +
                           ";");
        coords.push_back(real((x + 0.5) / f.sourceWidth) + ";" + real((y + 0.5) / f.sourceHeight) +
                         ";");
      }
    }
    const size_t count = vertices.size() - first;
    for (size_t k = 0; k < count; k += 3) {
      faces.push_back("3;" + std::to_string(first + k) + "," +
                      std::to_string(first + (k + 1) % count) + "," +
                      std::to_string(first + (k + 2) % count) + ";");
      faceMaterials.push_back(std::to_string(m));
    }
    materials.push_back(
        "Material M" + std::to_string(m) +
        " { 1.0;1.0;1.0;1.0;; 8.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { \"" + f.name +
        "\"; } }");
  }
  auto list = [](const std::vector<std::string>& entries) {
    std::string out = std::to_string(entries.size()) + ";\n";
    for (size_t i = 0; i < entries.size(); ++i) {
      out += " " + entries[i] + (i + 1 < entries.size() ? ",\n" : ";\n");
    }
    return out;
  };
  std::string scene = "xof 0303txt 0032\n\nMesh Samples {\n" + list(vertices) + list(faces) +
                      "MeshTextureCoords {\n" + list(coords) + "}\nMeshMaterialList {\n" +
                      std::to_string(materials.size()) + ";\n" + list(faceMaterials);
  for (const std::string& material : materials) scene += material + "\n";
  return scene + "}\n}\n";
}

TEST(RotatedFrames, EveryRemappedCoordinateSamplesItsSourceTexel) {
  std::vector<Picture> sources;
  Picture atlas = blank(kMergedWidth, kMergedHeight);
  for (size_t m = 0; m < std::size(kFrames); ++m) {
    sources.push_back(sourcePicture(kFrames[m], static_cast<uint32_t>(m + 1)));
    ASSERT_NO_FATAL_FAILURE(pack(atlas, sources.back(), kFrames[m]));
  }
  const std::string dir = makeTempDir();
  RunState run;
  run.inputPaths = {dir + "/samples.x"};
  run.atlasGiven = true;
  run.givenAtlasPath = dir + "/atlas.json";
  writeFile(run.inputPaths[0], samplingScene());
  writeFile(run.givenAtlasPath, atlasDescription());
  const std::string output = dir + "/samples.x_m.x";
  XFileData written;
  provideStdin("");
  std::string console = captureStdout([&] {
    ASSERT_EQ(runMerge(run, standardInput()), MergeResult::completed);
    ASSERT_TRUE(writeXFile(run.model, output));
    ASSERT_TRUE(readXFile(written, output.c_str()));
  });
  ASSERT_EQ(written.meshes.size(), 1u) << console;
  const MeshData& mesh = written.meshes[0];

  std::set<std::tuple<int32_t, int32_t, int32_t>> sampled;
  for (const MeshFace& face : mesh.faces) {
    for (int32_t c = 0; c < face.indexCount; ++c) {
      const int32_t vertex = face.vertexIndices[c];
      const int32_t coord = face.texCoordIndices[c];
      ASSERT_TRUE(vertex >= 0 && vertex < listCount(mesh.vertices));
      ASSERT_TRUE(coord >= 0 && coord < listCount(mesh.texCoords));
      const Vector3& where = mesh.vertices[static_cast<size_t>(vertex)];
      const auto m = static_cast<int32_t>(where.x);
      const auto sourceX = static_cast<int32_t>(where.y);
      const auto sourceY = static_cast<int32_t>(where.z);
      ASSERT_TRUE(m >= 0 && static_cast<size_t>(m) < std::size(kFrames));
      const FrameCase& frame = kFrames[m];
      const TexCoord2& uv = mesh.texCoords[static_cast<size_t>(coord)];
      // The texel whose span holds the point.
      const double atlasX = std::floor(static_cast<double>(uv.u) * kMergedWidth);
      const double atlasY = std::floor(static_cast<double>(uv.v) * kMergedHeight);
      ASSERT_TRUE(atlasX >= 0 && atlasX < kMergedWidth && atlasY >= 0 && atlasY < kMergedHeight)
          << frame.name << " texel (" << sourceX << ", " << sourceY << ") went to u " << uv.u
          << " v " << uv.v;
      const uint32_t want = sources[static_cast<size_t>(m)].at(sourceX, sourceY);
      const uint32_t got = atlas.at(static_cast<int32_t>(atlasX), static_cast<int32_t>(atlasY));
      EXPECT_EQ(got, want) << frame.name << " texel (" << sourceX << ", " << sourceY
                           << ") went to u " << uv.u << " v " << uv.v << ", atlas texel (" << atlasX
                           << ", " << atlasY << ")";
      sampled.emplace(m, sourceX, sourceY);
    }
  }
  size_t kept = 0;
  for (const FrameCase& frame : kFrames) {
    kept += static_cast<size_t>(frame.keptWidth) * static_cast<size_t>(frame.keptHeight);
  }
  EXPECT_EQ(sampled.size(), kept);
  std::filesystem::remove_all(dir);
}

}  // namespace
