// One draw call: a scene of three framed files, whose materials tint one image two ways, show a
// plain texture (once tiled three times across) and colour faces without texture, packed with
// --bake-colors and --merge-meshes as the program runs it, is one mesh of one material on one
// page; every face corner, sampled on the page, finds its source texel times its material's
// colour, and every position stays where the frames put it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "pack/pack_support.h"
#include "remap/remap.h"
#include "support/doubles.h"
#include "support/test_support.h"
#include "xread/xread.h"

namespace {

// A texture whose every channel varies across it, alpha included.
RgbaImage colouredImage(int32_t width, int32_t height, int32_t seed) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      image.pixels.push_back(static_cast<uint8_t>(40 + 50 * x + seed));
      image.pixels.push_back(static_cast<uint8_t>(230 - 60 * y - seed));
      image.pixels.push_back(static_cast<uint8_t>(20 + 17 * (x + y) + 3 * seed));
      image.pixels.push_back(static_cast<uint8_t>(255 - 40 * ((x + 2 * y) % 4)));
    }
  }
  return image;
}

// The scene's three files: two bricks tinted apart sharing an edge under a scaling frame; a wall
// in 0..1 beside one running 0..3 across under a turning frame; green and grey faces without
// texture or coordinates under a moving frame.
const char kBricks[] = R"(xof 0303txt 0032
Frame Left {
 FrameTransformMatrix { 2.0,0.0,0.0,0.0, 0.0,2.0,0.0,0.0, 0.0,0.0,2.0,0.0, 10.0,0.0,0.0,1.0;; }
 Mesh Bricks {
  6;
  0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;, 2.0;0.0;0.0;, 2.0;1.0;0.0;;
  2;
  4;0,1,2,3;,
  4;1,4,5,2;;
  MeshTextureCoords {
   6;
   0.0;0.0;, 0.5;0.0;, 0.5;1.0;, 0.0;1.0;, 1.0;0.0;, 1.0;1.0;;
  }
  MeshMaterialList {
   2;
   2;
   0,
   1;;
   Material RedBrick { 1.0;0.5;0.25;1.0;; 8.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { "brick.png"; } }
   Material BlueBrick { 0.3;0.6;1.0;0.5;; 8.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { "brick.png"; } }
  }
 }
}
)";

const char kWalls[] = R"(xof 0303txt 0032
Frame Right {
 FrameTransformMatrix { 0.0,1.0,0.0,0.0, -1.0,0.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,5.0,1.0,1.0;; }
 Mesh Walls {
  6;
  0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;, 4.0;0.0;0.0;, 4.0;1.0;0.0;;
  2;
  4;0,1,2,3;,
  4;1,4,5,2;;
  MeshTextureCoords {
   6;
   0.125;0.25;, 0.875;0.25;, 0.875;0.75;, 0.125;0.75;, 3.0;0.0;, 3.0;1.0;;
  }
  MeshMaterialList {
   1;
   2;
   0,
   0;;
   Material Wall { 1.0;1.0;1.0;1.0;; 8.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { "wall.png"; } }
  }
 }
}
)";

const char kColours[] = R"(xof 0303txt 0032
Frame Low {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,-3.0,0.5,1.0;; }
 Mesh Colours {
  4;
  0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;;
  2;
  3;0,1,2;,
  3;0,2,3;;
  MeshMaterialList {
   2;
   2;
   0,
   1;;
   Material Green { 0.0;1.0;0.0;1.0;; 8.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
   Material Grey { 0.5;0.5;0.5;0.75;; 8.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
  }
 }
}
)";

struct Scene {
  std::string dir;
  std::vector<std::string> inputs;
  RgbaImage brick;
  RgbaImage wall;
};

Scene writeScene() {
  Scene scene;
  scene.dir = makeTempDir();
  std::filesystem::create_directories(scene.dir + "/out");
  writeFile(scene.dir + "/brick.png",
            encodeSource(SourceFormat::png, colouredImage(5, 3, 0), 0, scene.brick));
  writeFile(scene.dir + "/wall.png",
            encodeSource(SourceFormat::png, colouredImage(4, 2, 7), 0, scene.wall));
  for (const auto& [name, text] : {std::pair{"bricks.x", kBricks}, std::pair{"walls.x", kWalls},
                                   std::pair{"colours.x", kColours}}) {
    scene.inputs.push_back(scene.dir + "/" + name);
    writeFile(scene.inputs.back(), text);
  }
  return scene;
}

// The command line read as the program reads it, the merge and the writing as it runs them.
bool runTool(std::vector<std::string> args, const Scene& scene, std::string& printed) {
  args.insert(args.begin(), {"quorvix", "--no-pause", "--merge-meshes"});
  args.insert(args.end(), scene.inputs.begin(), scene.inputs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  CommandLine commandLine;
  bool done = false;
  printed = captureStdout([&] {
    if (!parseCommandLine(static_cast<int>(argv.size()), argv.data(), commandLine)) return;
    RunState run = runStateFor(commandLine);
    NoAnswers input;
    done = runMerge(run, input) == MergeResult::completed &&
           writeMergedOutput(run, commandLine) == WriteResult::written;
  });
  return done;
}

XFileData readModel(const std::vector<std::string>& paths) {
  XFileData model;
  captureStdout([&] {
    for (const std::string& path : paths) EXPECT_TRUE(readXFile(model, path.c_str())) << path;
  });
  return model;
}

// A face corner's coordinate moved a tenth of a texel of a `width` x `height` texture towards
// the face's centre, so that a corner on a texel's edge names the texel inside the face.
TexCoord2 towardsCentre(const MeshData& mesh, const MeshFace& face, int32_t corner, int32_t width,
                        int32_t height) {
  double u = 0.0;
  double v = 0.0;
  for (int32_t k = 0; k < face.indexCount; ++k) {
    const TexCoord2& c = mesh.texCoords[size_t(cornerTexCoord(mesh, face, k))];
    u += c.u / double(face.indexCount);
    v += c.v / double(face.indexCount);
  }
  const TexCoord2& c = mesh.texCoords[size_t(cornerTexCoord(mesh, face, corner))];
  auto step = [](double from, double to, int32_t size) {
    const double gap = to - from;
    return from + (std::fabs(gap) < 1e-9 ? 0.0 : (gap > 0 ? 0.1 : -0.1) / size);
  };
  return TexCoord2{float(step(c.u, u, width)), float(step(c.v, v, height))};
}

// The texel a coordinate names where its texture wraps, nearest below.
int32_t texelOf(float coordinate, int32_t size) {
  const double wrapped = double(coordinate) - std::floor(double(coordinate));
  return int32_t(std::floor(wrapped * size));
}

Vector3 worldPosition(const MeshData& mesh, int32_t vertex) {
  return transformPoint(mesh.vertices[size_t(vertex)], mesh.frameTransform);
}

TEST(BakeColors, OneMeshOneMaterialOnePageAndEveryCornerItsTexelTimesItsColour) {
  const Scene scene = writeScene();
  std::string printed;
  const std::string output = scene.dir + "/out/merged.x";
  ASSERT_TRUE(
      runTool({"--pack", scene.dir + "/out/A.png", "--bake-colors", "-o", output}, scene, printed))
      << printed;
  AtlasDocument document;
  captureStdout([&] {
    ASSERT_EQ(loadAtlasDocument(scene.dir + "/out/A.json", document), AtlasLoad::loaded);
  });
  ASSERT_EQ(document.pages.size(), 1u);
  const RgbaImage page = decodePng(scene.dir + "/out/" + document.pages[0].imageName);
  ASSERT_EQ(page.width, document.pages[0].width);

  const XFileData source = readModel(scene.inputs);
  const XFileData merged = readModel({output});
  ASSERT_EQ(merged.meshes.size(), 1u);
  ASSERT_EQ(merged.materials.size(), 1u);
  EXPECT_EQ(merged.materials[0].textureFileName, document.pages[0].imageName);
  for (float channel : merged.materials[0].faceColor) EXPECT_EQ(channel, 1.0f);
  const MeshData& after = merged.meshes[0];

  size_t face = 0;
  size_t corners = 0;
  size_t triangles = 0;
  for (const MeshData& before : source.meshes) {
    for (const MeshFace& was : before.faces) {
      ASSERT_LT(face, after.faces.size());
      const MeshFace& is = after.faces[face++];
      ASSERT_EQ(is.indexCount, was.indexCount);
      triangles += size_t(was.indexCount - 2);
      const MaterialData& material = source.materials[size_t(was.materialIndex)];
      const RgbaImage* texture = hasNoTexture(material) ? nullptr
                                 : std::string(material.textureFileName) == "brick.png"
                                     ? &scene.brick
                                     : &scene.wall;
      for (int32_t k = 0; k < was.indexCount; ++k) {
        SCOPED_TRACE(std::string(material.name) + " corner " + std::to_string(k));
        const TexCoord2 onPage = towardsCentre(after, is, k, page.width, page.height);
        const std::vector<double> found =
            colourOf(page, int32_t(std::floor(double(onPage.u) * page.width)),
                     int32_t(std::floor(double(onPage.v) * page.height)));
        std::vector<double> wanted(4, 255.0);
        if (!texture) {
          // A swatch's faces sample its centre.
          const TexCoord2& at = after.texCoords[size_t(cornerTexCoord(after, is, k))];
          char swatch[32];
          std::snprintf(swatch, sizeof swatch, "#color=%02X%02X%02X%02X",
                        colorLevel(material.faceColor[0]), colorLevel(material.faceColor[1]),
                        colorLevel(material.faceColor[2]), colorLevel(material.faceColor[3]));
          const auto entry = document.firstEntryByName.find(swatch);
          ASSERT_NE(entry, document.firstEntryByName.end()) << swatch;
          const PackedFrame& frame = document.entries[entry->second].packing;
          // The file keeps six decimals.
          EXPECT_NEAR(at.u, (frame.x + frame.width / 2) / page.width, 1e-6);
          EXPECT_NEAR(at.v, (frame.y + frame.height / 2) / page.height, 1e-6);
        } else {
          const TexCoord2 own = towardsCentre(before, was, k, texture->width, texture->height);
          wanted =
              colourOf(*texture, texelOf(own.u, texture->width), texelOf(own.v, texture->height));
        }
        for (size_t c = 0; c < 4; ++c) {
          EXPECT_NEAR(found[c], wanted[c] * material.faceColor[c], 1.0) << "channel " << c;
        }
        // The frames' transforms apply to the merged mesh as they did to the sources.
        const Vector3 a = worldPosition(before, was.vertexIndices[k]);
        const Vector3 b = worldPosition(after, is.vertexIndices[k]);
        EXPECT_NEAR(b.x, a.x, 1e-4);
        EXPECT_NEAR(b.y, a.y, 1e-4);
        EXPECT_NEAR(b.z, a.z, 1e-4);
        ++corners;
      }
    }
  }
  EXPECT_EQ(face, after.faces.size());
  EXPECT_EQ(corners, 4u * 4u + 2u * 3u);

  if (onPath("assimp")) {
    const std::string report = runCommand("assimp info '" + output + "' -tri 2>&1");
    std::smatch faces;
    ASSERT_TRUE(std::regex_search(report, faces, std::regex("\nFaces:\\s+(\\d+)"))) << report;
    EXPECT_EQ(std::stoul(faces[1]), triangles) << report;
  }

  // Without --bake-colors each look keeps its material: the two tints, the white wall, green
  // and grey.
  const std::string plain = scene.dir + "/out/plain.x";
  ASSERT_TRUE(runTool({"--pack", scene.dir + "/out/B.png", "-o", plain}, scene, printed))
      << printed;
  const XFileData unbaked = readModel({plain});
  EXPECT_EQ(unbaked.meshes.size(), 1u);
  EXPECT_EQ(unbaked.materials.size(), 5u);
}

}  // namespace
