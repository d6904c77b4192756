// Whole packing runs sampled back: a scene whose textures give every texel its own colour is
// merged with --pack as the program runs it, and every face corner of the written model must
// find, on the written page, the colour its own texture had at the original coordinate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "pack/pack_support.h"
#include "remap/remap.h"
#include "support/doubles.h"
#include "support/messages.h"
#include "support/test_support.h"
#include "xread/xread.h"

namespace {

struct Texture {
  SourceFormat format;
  int32_t width;
  int32_t height;
  const char* material;  // the texture name as the file writes it (and the reader keeps it)
  const char* file;      // where its image lies, from the scene's folder
  const char* frame;     // the description's name for it; nullptr when it stays out of the atlas
};

// Seam textures have sizes that are odd multiples of one another on each axis, so that a shared
// vertex at a texel centre of one is at a texel centre of the other.
const Texture kTextures[] = {
    {SourceFormat::png, 9, 5, "textures\\\\Wall.png", "model/textures/wall.png",
     "textures\\\\Wall.png"},
    {SourceFormat::tga, 3, 15, "C:\\\\art\\\\Roof.TGA", "shared/roof.tga", "C:\\\\art\\\\Roof.TGA"},
    {SourceFormat::bmp, 15, 5, "Door.bmp", "model/door.BMP", "Door.bmp"},
    {SourceFormat::bc1, 12, 8, "textures/glass.dds", "model/textures/glass.dds",
     "textures/glass.dds"},
    {SourceFormat::png, 5, 3, "tile.png", "model/tile.png", "tile.png"},
    {SourceFormat::png, 4, 2, "stripe.png", "model/stripe.png", nullptr},
    {SourceFormat::png, 7, 3, "\x96\xD8.png", "props/\xE6\x9C\xA8.png", "\xE6\x9C\xA8.png"},  // 木
};
constexpr size_t kStripe = 5;  // kept out of the atlas
constexpr size_t kBark = 6;    // the second model's

// The coordinate of texel i's centre in a texture of `size` texels.
double centre(int32_t i, int32_t size) {
  return (i + 0.5) / size;
}

struct Vertex {
  double u;
  double v;
};

struct Quad {
  int32_t material;
  int32_t corners[4];
};

// A text ".x" file of one mesh; vertex positions follow the coordinates.
std::string meshFile(const char* name, const std::vector<Vertex>& vertices,
                     const std::vector<Quad>& quads, const std::vector<const Texture*>& materials,
                     const std::vector<const char*>& materialNames) {
  auto number = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return std::string(text);
  };
  std::string x = "xof 0303txt 0032\nMesh " + std::string(name) + " {\n " +
                  std::to_string(vertices.size()) + ";\n";
  for (size_t i = 0; i < vertices.size(); ++i) {
    x += " " + number(vertices[i].u) + ";" + number(vertices[i].v) + ";0;";
    x += i + 1 < vertices.size() ? ",\n" : ";\n";
  }
  x += " " + std::to_string(quads.size()) + ";\n";
  for (size_t i = 0; i < quads.size(); ++i) {
    const int32_t* c = quads[i].corners;
    x += " 4;" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) +
         "," + std::to_string(c[3]) + (i + 1 < quads.size() ? ";,\n" : ";;\n");
  }
  x += " MeshTextureCoords {\n  " + std::to_string(vertices.size()) + ";\n";
  for (size_t i = 0; i < vertices.size(); ++i) {
    x += "  " + number(vertices[i].u) + ";" + number(vertices[i].v) + ";";
    x += i + 1 < vertices.size() ? ",\n" : ";\n";
  }
  x += " }\n MeshMaterialList {\n  " + std::to_string(materials.size()) + ";\n  " +
       std::to_string(quads.size()) + ";\n";
  for (size_t i = 0; i < quads.size(); ++i) {
    x += "  " + std::to_string(quads[i].material) + (i + 1 < quads.size() ? ",\n" : ";;\n");
  }
  for (size_t m = 0; m < materials.size(); ++m) {
    x += "  Material " + std::string(materialNames[m]) +
         " { 0.5;0.75;1.0;1.0;; 8.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { \"" +
         materials[m]->material + "\"; } }\n";
  }
  return x + " }\n}\n";
}

// The scene in a fresh folder: model/scene.x and props/props.x, their images where kTextures
// puts them, the one found only through --textures in shared/.
struct Scene {
  std::string dir;
  std::vector<std::string> inputs;
  std::vector<RgbaImage> pixels;  // per texture of kTextures, as a reader must decode it
  const Texture* kept = &kTextures[kStripe];
};

// Texture t of the scene: kTextures', but for the one kept out of the atlas.
const Texture& textureAt(const Scene& scene, size_t t) {
  return t == kStripe ? *scene.kept : kTextures[t];
}

// Whether the texture kept out of the atlas has a face, only a material, or neither; or a face
// that repeats it and one in 0..1 beside it.
enum class Stripe { face, unusedMaterial, absent, split };

Scene writeScene(Stripe stripe, const Texture* kept = &kTextures[kStripe]) {
  Scene scene;
  scene.dir = makeTempDir();
  scene.kept = kept;
  for (const char* folder : {"/model/textures", "/props", "/shared", "/out"}) {
    std::filesystem::create_directories(scene.dir + folder);
  }
  for (size_t t = 0; t < std::size(kTextures); ++t) {
    const Texture& texture = textureAt(scene, t);
    const uint32_t first = 1 + 1000 * static_cast<uint32_t>(t);
    RgbaImage decoded;
    writeFile(
        scene.dir + "/" + texture.file,
        encodeSource(texture.format, distinctImage(texture.width, texture.height, first, true),
                     first, decoded));
    scene.pixels.push_back(std::move(decoded));
  }
  auto c = centre;
  std::vector<Vertex> walls = {
      // 0-1 the wall's own corners, 2-3 shared by the wall and the roof, 4-5 by the roof and
      // the door, 6-7 the door's own.
      {c(0, 9), c(0, 5)},
      {c(4, 9), c(4, 5)},
      {1 / 6.0, 0.3},
      {5 / 6.0, 0.7},
      {0.5, 0.1},
      {5 / 6.0, 0.9},
      {c(14, 15), c(4, 5)},
      {c(0, 15), c(2, 5)},
      // 8-11 the glass, across its blocks.
      {c(0, 12), c(0, 8)},
      {c(11, 12), c(0, 8)},
      {c(11, 12), c(7, 8)},
      {c(5, 12), c(3, 8)},
      // 12-15 the tile in the repeat u 1..2, v -1..0.
      {1 + c(0, 5), -1 + c(0, 3)},
      {1 + c(4, 5), -1 + c(0, 3)},
      {1 + c(4, 5), -1 + c(2, 3)},
      {1 + c(2, 5), -1 + c(1, 3)},
      // 16-19 the stripe from u -0.5 to 1.5, in no one repeat.
      {-0.5, c(0, 2)},
      {1.5, c(0, 2)},
      {1.5, c(1, 2)},
      {-0.5, c(1, 2)}};
  if (stripe == Stripe::split) {
    // 20-23 the stripe in 0..1.
    for (Vertex corner : {Vertex{c(0, 4), c(0, 2)}, Vertex{c(3, 4), c(0, 2)},
                          Vertex{c(3, 4), c(1, 2)}, Vertex{c(0, 4), c(1, 2)}}) {
      walls.push_back(corner);
    }
  }
  std::vector<Quad> quads = {
      {0, {0, 2, 3, 1}},   {1, {2, 4, 5, 3}},     {2, {4, 7, 6, 5}},
      {3, {8, 9, 10, 11}}, {4, {12, 13, 14, 15}},
  };
  if (stripe == Stripe::face || stripe == Stripe::split) quads.push_back({5, {16, 17, 18, 19}});
  if (stripe == Stripe::split) quads.push_back({5, {20, 21, 22, 23}});
  std::vector<const Texture*> materials = {&kTextures[0], &kTextures[1], &kTextures[2],
                                           &kTextures[3], &kTextures[4]};
  if (stripe != Stripe::absent) materials.push_back(kept);
  writeFile(scene.dir + "/model/scene.x",
            meshFile("Walls", walls, quads, materials,
                     {"Wall", "Roof", "Door", "Glass", "Tile", "Stripe"}));
  const std::vector<Vertex> props = {
      {c(0, 7), c(0, 3)}, {c(6, 7), c(0, 3)}, {c(6, 7), c(2, 3)}, {c(3, 7), c(1, 3)}};
  writeFile(scene.dir + "/props/props.x",
            meshFile("Props", props, {{0, {0, 1, 2, 3}}}, {&kTextures[kBark]}, {"Bark"}));
  scene.inputs = {scene.dir + "/model/scene.x", scene.dir + "/props/props.x"};
  return scene;
}

// The command line read as the program reads it, the merge and the writing as it runs them.
bool runTool(std::vector<std::string> args, const Scene& scene, std::string* printed = nullptr) {
  args.insert(args.begin(), {"quorvix", "--no-pause"});
  args.insert(args.end(), scene.inputs.begin(), scene.inputs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  CommandLine commandLine;
  bool done = false;
  const std::string out = captureStdout([&] {
    if (!parseCommandLine(static_cast<int>(argv.size()), argv.data(), commandLine)) return;
    RunState run = runStateFor(commandLine);
    NoAnswers input;
    done = runMerge(run, input) == MergeResult::completed &&
           writeMergedOutput(run, commandLine) == WriteResult::written;
  });
  if (printed) *printed = out;
  return done;
}

// The stripe, which repeats its texture, stays out of the atlas: no copy may tile it.
std::vector<std::string> packArgs(const Scene& scene, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {
      "--pack", scene.dir + "/out/atlas.png", "--textures",   scene.dir + "/shared",
      "-o",     scene.dir + "/out/merged.x",  "--max-repeat", "1"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct Description {
  AtlasDocument document;
  std::vector<RgbaImage> pages;
};

Description readDescription(const std::string& path) {
  Description description;
  captureStdout(
      [&] { EXPECT_EQ(loadAtlasDocument(path, description.document), AtlasLoad::loaded) << path; });
  for (const MergedTexture& page : description.document.pages) {
    description.pages.push_back(decodePng(folderOfPath(path) + page.imageName));
    EXPECT_EQ(description.pages.back().width, page.width) << page.imageName;
    EXPECT_EQ(description.pages.back().height, page.height) << page.imageName;
  }
  return description;
}

size_t textureIndex(const Scene& scene, const char* material) {
  for (size_t t = 0; t < std::size(kTextures); ++t) {
    const Texture& texture = textureAt(scene, t);
    if (std::string(texture.material) == material) return t;
  }
  ADD_FAILURE() << "no texture " << material;
  return 0;
}

// The texel a source coordinate names where its texture wraps.
int64_t texelOf(double coordinate, int32_t size) {
  return static_cast<int64_t>(std::floor((coordinate - std::floor(coordinate)) * size));
}

// The atlas texel a merged coordinate names. The move snaps a coordinate down to its texel's
// near edge, and the file keeps six decimals: the edge may lie a hair above the written value.
int64_t atlasTexelOf(float coordinate, int32_t size) {
  return static_cast<int64_t>(std::floor(double(coordinate) * size + 1e-3));
}

// Every corner of the written model against the source texel it sampled, every face of a packed
// texture on its frame's page, and a face that keeps its own texture left as it was; counts the
// corners, and of them the ones left as they were.
void checkMergedModel(const Scene& scene, const std::string& outputPath,
                      const Description& description, size_t& corners,
                      size_t* keptCorners = nullptr) {
  XFileData source;
  XFileData merged;
  captureStdout([&] {
    for (const std::string& input : scene.inputs) EXPECT_TRUE(readXFile(source, input.c_str()));
    EXPECT_TRUE(readXFile(merged, outputPath.c_str()));
  });
  const AtlasDocument& document = description.document;
  EXPECT_EQ(merged.meshes.size(), source.meshes.size());
  for (size_t m = 0; m < source.meshes.size() && m < merged.meshes.size(); ++m) {
    const MeshData& before = source.meshes[m];
    const MeshData& after = merged.meshes[m];
    EXPECT_EQ(after.faces.size(), before.faces.size());
    for (size_t f = 0; f < before.faces.size() && f < after.faces.size(); ++f) {
      SCOPED_TRACE("mesh " + std::to_string(m) + " face " + std::to_string(f));
      const MeshFace& was = before.faces[f];
      const MeshFace& is = after.faces[f];
      const MaterialData& ownMaterial = source.materials[static_cast<size_t>(was.materialIndex)];
      const MaterialData& material = merged.materials[static_cast<size_t>(is.materialIndex)];
      const size_t t = textureIndex(scene, ownMaterial.textureFileName);
      const Texture& texture = textureAt(scene, t);
      ASSERT_EQ(is.indexCount, was.indexCount);
      if (!texture.frame || std::string(material.textureFileName) == ownMaterial.textureFileName) {
        EXPECT_STREQ(material.name, ownMaterial.name);
        EXPECT_STREQ(material.textureFileName, ownMaterial.textureFileName);
        for (int32_t k = 0; k < was.indexCount; ++k) {
          const TexCoord2& a = before.texCoords[size_t(cornerTexCoord(before, was, k))];
          const TexCoord2& b = after.texCoords[size_t(cornerTexCoord(after, is, k))];
          EXPECT_EQ(b.u, a.u) << k;
          EXPECT_EQ(b.v, a.v) << k;
          ++corners;
          if (keptCorners) ++*keptCorners;
        }
        continue;
      }
      auto entry = document.firstEntryByName.find(texture.frame);
      ASSERT_NE(entry, document.firstEntryByName.end()) << texture.frame;
      const size_t page = document.entries[entry->second].page;
      EXPECT_EQ(material.textureFileName, document.pages[page].imageName);
      const RgbaImage& atlas = description.pages[page];
      for (int32_t k = 0; k < was.indexCount; ++k) {
        const TexCoord2& a = before.texCoords[size_t(cornerTexCoord(before, was, k))];
        const TexCoord2& b = after.texCoords[size_t(cornerTexCoord(after, is, k))];
        const int64_t x = atlasTexelOf(b.u, atlas.width);
        const int64_t y = atlasTexelOf(b.v, atlas.height);
        ASSERT_TRUE(x >= 0 && x < atlas.width && y >= 0 && y < atlas.height) << k;
        EXPECT_EQ(colourOf(atlas, int32_t(x), int32_t(y)),
                  colourOf(scene.pixels[t], int32_t(texelOf(a.u, texture.width)),
                           int32_t(texelOf(a.v, texture.height))))
            << texture.material << " corner " << k << " at " << a.u << ", " << a.v;
        ++corners;
      }
    }
  }
}

// Every packed rectangle holds its texture, and a bilinear sample half a texel outside any edge
// gives that edge's own texel; counts the frames.
void checkFrames(const Scene& scene, const Description& description, size_t& frames) {
  for (size_t t = 0; t < std::size(kTextures); ++t) {
    const Texture& texture = textureAt(scene, t);
    auto entry = description.document.firstEntryByName.find(texture.frame ? texture.frame : "");
    if (!texture.frame) {
      EXPECT_EQ(entry, description.document.firstEntryByName.end());
      continue;
    }
    ASSERT_NE(entry, description.document.firstEntryByName.end()) << texture.frame;
    const AtlasEntry& frame = description.document.entries[entry->second];
    const RgbaImage& page = description.pages[frame.page];
    const RgbaImage& own = scene.pixels[t];
    const int32_t x0 = int32_t(frame.packing.x);
    const int32_t y0 = int32_t(frame.packing.y);
    ASSERT_EQ(frame.packing.width, own.width) << texture.frame;
    ASSERT_EQ(frame.packing.height, own.height) << texture.frame;
    for (int32_t y = 0; y < own.height; ++y) {
      for (int32_t x = 0; x < own.width; ++x) {
        ASSERT_EQ(colourOf(page, x0 + x, y0 + y), colourOf(own, x, y))
            << texture.frame << " texel " << x << "," << y;
      }
    }
    const double left = x0 - 0.5;
    const double right = x0 + own.width + 0.5;
    const double top = y0 - 0.5;
    const double bottom = y0 + own.height + 0.5;
    for (int32_t y = 0; y < own.height; ++y) {
      EXPECT_EQ(bilinear(page, left, y0 + y + 0.5), colourOf(own, 0, y)) << texture.frame;
      EXPECT_EQ(bilinear(page, right, y0 + y + 0.5), colourOf(own, own.width - 1, y))
          << texture.frame;
    }
    for (int32_t x = 0; x < own.width; ++x) {
      EXPECT_EQ(bilinear(page, x0 + x + 0.5, top), colourOf(own, x, 0)) << texture.frame;
      EXPECT_EQ(bilinear(page, x0 + x + 0.5, bottom), colourOf(own, x, own.height - 1))
          << texture.frame;
    }
    EXPECT_EQ(bilinear(page, left, top), colourOf(own, 0, 0)) << texture.frame;
    EXPECT_EQ(bilinear(page, right, bottom), colourOf(own, own.width - 1, own.height - 1))
        << texture.frame;
    ++frames;
  }
}

TEST(PackMerge, EveryCornerSamplesOnThePageWhatItSampledInItsOwnTexture) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> pages;
  } cases[] = {
      {"one page", {}, {"atlas.png"}},
      {"pages of 28", {"--max-size", "28"}, {"atlas.png", "atlas_1.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene scene = writeScene(Stripe::face);
    std::string printed;
    ASSERT_TRUE(runTool(packArgs(scene, c.options), scene, &printed)) << printed;
    const Description description = readDescription(scene.dir + "/out/atlas.json");
    ASSERT_EQ(description.document.pages.size(), c.pages.size()) << printed;
    for (size_t p = 0; p < c.pages.size(); ++p) {
      EXPECT_EQ(description.document.pages[p].imageName, c.pages[p]);
    }
    // One material per page, and the one kept out of the atlas.
    XFileData merged;
    captureStdout([&] { ASSERT_TRUE(readXFile(merged, (scene.dir + "/out/merged.x").c_str())); });
    std::set<std::string> textures;
    for (const MaterialData& material : merged.materials) textures.insert(material.textureFileName);
    std::set<std::string> expected(c.pages.begin(), c.pages.end());
    expected.insert("stripe.png");
    EXPECT_EQ(textures, expected);
    size_t corners = 0;
    checkMergedModel(scene, scene.dir + "/out/merged.x", description, corners);
    EXPECT_EQ(corners, 7u * 4u);
    size_t frames = 0;
    checkFrames(scene, description, frames);
    EXPECT_EQ(frames, std::size(kTextures) - 1);
  }
}

// Packs the scene, then merges it again with --atlas on the written description; `options` go
// to both runs, `packOptions` to the pack alone.
void expectAnAtlasRunToRepeatThePack(Stripe stripe, std::vector<std::string> packOptions = {},
                                     const std::vector<std::string>& options = {}) {
  packOptions.insert(packOptions.end(), options.begin(), options.end());
  for (const char* maxSize : {"4096", "28"}) {
    SCOPED_TRACE(maxSize);
    const Scene scene = writeScene(stripe);
    std::string printed;
    std::vector<std::string> sized = packOptions;
    sized.insert(sized.end(), {"--max-size", maxSize});
    ASSERT_TRUE(runTool(packArgs(scene, sized), scene, &printed)) << printed;
    std::vector<std::string> again = {"--atlas", scene.dir + "/out/atlas.json", "-o",
                                      scene.dir + "/out/again.x"};
    again.insert(again.end(), options.begin(), options.end());
    ASSERT_TRUE(runTool(again, scene, &printed)) << printed;
    const std::string packed = readFile(scene.dir + "/out/merged.x");
    EXPECT_FALSE(packed.empty());
    EXPECT_EQ(readFile(scene.dir + "/out/again.x"), packed);
  }
}

TEST(PackMerge, AnAtlasRunOnTheWrittenDescriptionWritesTheSameFile) {
  expectAnAtlasRunToRepeatThePack(Stripe::absent);
}

// The description names the texture kept out of the atlas, so the --atlas run keeps it out
// again instead of finding it missing at the coverage check.
TEST(PackMerge, AnAtlasRunRepeatsAPackThatKeptATextureOut) {
  expectAnAtlasRunToRepeatThePack(Stripe::face);
}

// The description names the stripe's tiled copy, which the --atlas run finds for its faces.
TEST(PackMerge, AnAtlasRunRepeatsAPackThatTiledATexture) {
  expectAnAtlasRunToRepeatThePack(Stripe::face, {"--max-repeat", "4"});
}

// The stripe's face in 0..1 goes to its copy, the one that repeats it three times keeps it:
// the --atlas run tells them apart as the pack did.
TEST(PackMerge, AnAtlasRunRepeatsAPackThatKeptSomeFacesOfATextureOut) {
  expectAnAtlasRunToRepeatThePack(Stripe::split, {"--max-repeat", "2"});
}

// The description holds tinted copies, which the --atlas run finds for the same materials when
// it bakes colours too, tiled or not; without --bake-colors it finds no frame of the textures' own.
TEST(PackMerge, AnAtlasRunRepeatsAPackThatBakedColoursWhenItBakesThemToo) {
  expectAnAtlasRunToRepeatThePack(Stripe::face, {"--max-repeat", "4"}, {"--bake-colors"});
  expectAnAtlasRunToRepeatThePack(Stripe::split, {"--max-repeat", "2"}, {"--bake-colors"});
  const Scene scene = writeScene(Stripe::absent);
  std::string printed;
  ASSERT_TRUE(runTool(packArgs(scene, {"--bake-colors"}), scene, &printed)) << printed;
  EXPECT_FALSE(runTool({"--atlas", scene.dir + "/out/atlas.json", "-o", scene.dir + "/out/again.x"},
                       scene, &printed));
  EXPECT_NE(printed.find(shown<Text::usedTextureMissing>()), std::string::npos) << printed;
}

// A texture whose faces repeat it is packed tiled as often as they need, as far as --max-repeat
// and the page allow; its faces sample the copy where they sampled the wrapping texture, and the
// copy's padding wraps round. Faces beyond keep their own texture.
TEST(PackMerge, ATilingTextureIsPackedAsOftenAsItsFacesRepeatIt) {
  const Texture narrow{SourceFormat::png,      4, 2, "stripe.png", "model/stripe.png",
                       "stripe.png#repeat=3x1"};
  const Texture wide{SourceFormat::png,      6, 2, "stripe.png", "model/stripe.png",
                     "stripe.png#repeat=3x1"};
  const Texture splitOff{SourceFormat::png,      4, 2, "stripe.png", "model/stripe.png",
                         "stripe.png#repeat=1x1"};
  const struct {
    const char* what;
    Stripe stripe;
    const Texture* texture;
    std::vector<std::string> options;
    bool tiled;
    size_t keptCorners;
  } cases[] = {
      {"three tiles across", Stripe::face, &narrow, {"--max-repeat", "4", "--check"}, true, 0},
      {"beyond --max-repeat", Stripe::face, &narrow, {"--max-repeat", "2"}, false, 4},
      {"beyond --max-size",
       Stripe::face,
       &wide,
       {"--max-repeat", "4", "--max-size", "16", "--padding", "0"},
       false,
       4},
      {"one face in, one beyond", Stripe::split, &splitOff, {"--max-repeat", "2"}, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scene scene = writeScene(c.stripe, c.texture);
    std::string printed;
    ASSERT_TRUE(runTool(packArgs(scene, c.options), scene, &printed)) << printed;
    // --check has nothing to say of faces a tiled copy holds.
    if (c.tiled) {
      EXPECT_NE(printed.find(shown<Text::noWarnings>()), std::string::npos) << printed;
    }
    const Description description = readDescription(scene.dir + "/out/atlas.json");
    size_t corners = 0;
    size_t kept = 0;
    checkMergedModel(scene, scene.dir + "/out/merged.x", description, corners, &kept);
    const size_t faces = c.stripe == Stripe::split ? 8 : 7;
    EXPECT_EQ(corners, faces * 4);
    EXPECT_EQ(kept, c.keptCorners);
    const auto entry = description.document.firstEntryByName.find(c.texture->frame);
    ASSERT_EQ(entry != description.document.firstEntryByName.end(),
              c.tiled || c.stripe == Stripe::split)
        << printed;
    if (!c.tiled) continue;
    // Every tile holds the texture, and the padding goes on from the opposite edge.
    const AtlasEntry& frame = description.document.entries[entry->second];
    const RgbaImage& page = description.pages[frame.page];
    const RgbaImage& own = scene.pixels[kStripe];
    ASSERT_EQ(frame.packing.width, 3 * own.width);
    ASSERT_EQ(frame.packing.height, own.height);
    const int32_t x0 = int32_t(frame.packing.x);
    const int32_t y0 = int32_t(frame.packing.y);
    for (int32_t y = -1; y <= own.height; ++y) {
      for (int32_t x = -1; x <= 3 * own.width; ++x) {
        EXPECT_EQ(colourOf(page, x0 + x, y0 + y),
                  colourOf(own, (x + own.width) % own.width, (y + own.height) % own.height))
            << x << "," << y;
      }
    }
  }
}

// A kept texture keeps its own image: "*.tga" is not renamed "*.png" as frame names are.
TEST(PackMerge, AKeptTgaTextureKeepsItsOwnName) {
  const Texture stripe{SourceFormat::tga, 4, 2, "stripe.tga", "model/stripe.tga", nullptr};
  const Scene scene = writeScene(Stripe::face, &stripe);
  std::string printed;
  ASSERT_TRUE(runTool(packArgs(scene), scene, &printed)) << printed;
  size_t corners = 0;
  checkMergedModel(scene, scene.dir + "/out/merged.x",
                   readDescription(scene.dir + "/out/atlas.json"), corners);
  EXPECT_EQ(corners, 7u * 4u);
}

// The description names each frame as the model names its texture (in UTF-8): "*.tga" stays
// "*.tga", and a run with --atlas on it, which maps ".tga" on both sides, writes the same file.
TEST(PackMerge, FramesAreNamedAsTheModelNamesTheirTextures) {
  const std::string dir = makeTempDir();
  const Texture wall{SourceFormat::tga, 3, 5, "wall.tga", "wall.tga", "wall.tga"};
  const Texture tree{SourceFormat::tga, 5, 3, "\x96\xD8.tga", "\xE6\x9C\xA8.tga",
                     "\xE6\x9C\xA8.tga"};  // 木.tga
  const Texture roof{SourceFormat::png, 3, 3, "roof.png", "roof.png", "roof.png"};
  uint32_t first = 1;
  for (const Texture* texture : {&wall, &tree, &roof}) {
    RgbaImage decoded;
    writeFile(
        dir + "/" + texture->file,
        encodeSource(texture->format, distinctImage(texture->width, texture->height, first, false),
                     first, decoded));
    first += 1000;
  }
  Scene scene;
  scene.dir = dir;
  scene.inputs = {dir + "/house.x"};
  writeFile(scene.inputs[0], meshFile("House", {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}},
                                      {{0, {0, 1, 2, 3}}, {1, {0, 1, 2, 3}}, {2, {0, 1, 2, 3}}},
                                      {&wall, &tree, &roof}, {"Wall", "Tree", "Roof"}));
  std::string printed;
  ASSERT_TRUE(runTool({"--pack", dir + "/atlas.png", "-o", dir + "/packed.x"}, scene, &printed))
      << printed;
  // The atlas holds the image itself: no file is taken under another name, and none is said to.
  EXPECT_EQ(printed.find(shown<Text::textureRenamed>("wall.tga", "wall.png")), std::string::npos)
      << printed;
  AtlasDocument document;
  captureStdout(
      [&] { ASSERT_EQ(loadAtlasDocument(dir + "/atlas.json", document), AtlasLoad::loaded); });
  std::vector<std::string> names;
  for (const AtlasEntry& entry : document.entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"roof.png", "wall.tga", "\xE6\x9C\xA8.tga"}));
  ASSERT_TRUE(runTool({"--atlas", dir + "/atlas.json", "-o", dir + "/again.x"}, scene, &printed))
      << printed;
  EXPECT_EQ(readFile(dir + "/again.x"), readFile(dir + "/packed.x"));
}

// The same pixels under several names are packed once, and every name is a frame of their one
// rectangle: a copy in another format, the file under a name in other letter case, and another
// model's own copy under the same name. Other pixels get a rectangle of their own.
TEST(PackMerge, OneImageUnderSeveralNamesIsPackedOnce) {
  const std::string dir = makeTempDir();
  const Texture wall{SourceFormat::png, 5, 3, "wall.png", "a/wall.png", "wall.png"};
  const Texture copy{SourceFormat::bmp, 5, 3, "wall_copy.bmp", "a/wall_copy.bmp", "wall_copy.bmp"};
  const Texture spelt{SourceFormat::png, 5, 3, "WALL.png", "a/wall.png", "WALL.png"};
  const Texture other{SourceFormat::png, 5, 3, "wall.png", "b/wall.png", "wall.png"};
  const Texture roof{SourceFormat::png, 5, 3, "roof.png", "a/roof.png", "roof.png"};
  for (const char* folder : {"/a", "/b"}) std::filesystem::create_directories(dir + folder);
  for (const Texture* texture : {&wall, &copy, &other, &roof}) {
    RgbaImage decoded;
    const uint32_t first = texture == &roof ? 5000 : 1;
    writeFile(dir + "/" + texture->file,
              encodeSource(texture->format, distinctImage(5, 3, first, false), first, decoded));
  }
  const std::vector<Vertex> corners = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
  Scene scene;
  scene.dir = dir;
  scene.inputs = {dir + "/a/a.x", dir + "/b/b.x"};
  writeFile(scene.inputs[0],
            meshFile("A", corners,
                     {{0, {0, 1, 2, 3}}, {1, {0, 1, 2, 3}}, {2, {0, 1, 2, 3}}, {3, {0, 1, 2, 3}}},
                     {&wall, &copy, &spelt, &roof}, {"Wall", "Copy", "Spelt", "Roof"}));
  writeFile(scene.inputs[1], meshFile("B", corners, {{0, {0, 1, 2, 3}}}, {&other}, {"Other"}));
  std::string printed;
  ASSERT_TRUE(runTool({"--pack", dir + "/atlas.png", "-o", dir + "/packed.x"}, scene, &printed))
      << printed;
  const Description description = readDescription(dir + "/atlas.json");
  std::map<std::string, std::string> placeOf;
  for (const AtlasEntry& entry : description.document.entries) {
    const PackedFrame& p = entry.packing;
    placeOf[entry.name] = std::to_string(p.x) + "," + std::to_string(p.y) + " " +
                          std::to_string(p.width) + "x" + std::to_string(p.height);
  }
  ASSERT_EQ(placeOf.size(), 4u) << printed;
  EXPECT_EQ(placeOf["wall_copy.bmp"], placeOf["wall.png"]);
  EXPECT_EQ(placeOf["WALL.png"], placeOf["wall.png"]);
  EXPECT_NE(placeOf["roof.png"], placeOf["wall.png"]);
  // Two cells of 10x8 with the padding: the page holds no third.
  ASSERT_EQ(description.pages.size(), 1u);
  EXPECT_LE(description.pages[0].width * description.pages[0].height, 2 * 10 * 8);
  ASSERT_TRUE(runTool({"--atlas", dir + "/atlas.json", "-o", dir + "/again.x"}, scene, &printed))
      << printed;
  EXPECT_EQ(readFile(dir + "/again.x"), readFile(dir + "/packed.x"));
}

// The atlas is said to be built only once it is in place: a run that fails at writing the model
// leaves no atlas and does not say it made one.
TEST(PackMerge, TheAtlasIsSaidToBeBuiltOnlyOnceItIsInPlace) {
  const Scene scene = writeScene(Stripe::absent);
  const std::string built = shown<Text::packBuilt>((scene.dir + "/out/atlas.json").c_str(), 1);
  std::filesystem::create_directories(scene.dir + "/out/folder.x");
  std::string printed;
  std::vector<std::string> args = packArgs(scene);
  args.back() = scene.dir + "/out/folder.x";
  EXPECT_FALSE(runTool(args, scene, &printed));
  EXPECT_EQ(printed.find(built), std::string::npos) << printed;
  EXPECT_FALSE(fileExists(scene.dir + "/out/atlas.json"));
  ASSERT_TRUE(runTool(packArgs(scene), scene, &printed)) << printed;
  EXPECT_EQ(printed.substr(printed.size() - built.size() - shown<Text::completed>().size()),
            built + shown<Text::completed>());
}

// A texture no face uses is passed over, as with --atlas, instead of being asked for at the
// console.
TEST(PackMerge, ATextureNoFaceUsesIsPassedOver) {
  const Scene scene = writeScene(Stripe::unusedMaterial);
  std::string printed;
  ASSERT_TRUE(runTool(packArgs(scene), scene, &printed)) << printed;
  size_t corners = 0;
  checkMergedModel(scene, scene.dir + "/out/merged.x",
                   readDescription(scene.dir + "/out/atlas.json"), corners);
  EXPECT_EQ(corners, 6u * 4u);
}

// The images read are inputs: a page may not replace the texture it is built from.
TEST(PackMerge, APackPathNamingATextureImageIsRefused) {
  const Scene scene = writeScene(Stripe::absent);
  const std::string wall = scene.dir + "/model/textures/wall.png";
  const std::string before = readFile(wall);
  std::string printed;
  EXPECT_FALSE(runTool(
      {"--pack", wall, "--textures", scene.dir + "/shared", "-o", scene.dir + "/out/merged.x"},
      scene, &printed));
  EXPECT_NE(printed.find(shown<Text::outputIsAnInput>(wall.c_str())), std::string::npos) << printed;
  EXPECT_TRUE(readFile(wall) == before) << "the texture was replaced";
  EXPECT_FALSE(fileExists(scene.dir + "/out/merged.x"));
}

// Where two models in different folders name different images alike, the run names both and
// writes nothing, rather than have the second model's faces sample the first one's image; one
// image both names find is packed once.
TEST(PackMerge, ImagesNamedAlikeInTwoFoldersAreNotMixedUp) {
  const std::string dir = makeTempDir();
  const Texture texture{SourceFormat::png, 3, 3, "tex.png", "a/tex.png and b/tex.png", "tex.png"};
  std::vector<RgbaImage> own;
  std::vector<std::string> inputs;
  for (const char* folder : {"a", "b"}) {
    std::filesystem::create_directories(dir + "/" + folder);
    const uint32_t first = own.empty() ? 1 : 5000;
    RgbaImage decoded;
    writeFile(dir + "/" + folder + "/tex.png",
              encodeSource(SourceFormat::png, distinctImage(3, 3, first, false), first, decoded));
    own.push_back(decoded);
    inputs.push_back(dir + "/" + folder + "/" + folder + ".x");
    writeFile(inputs.back(), meshFile(folder,
                                      {{centre(0, 3), centre(0, 3)},
                                       {centre(2, 3), centre(0, 3)},
                                       {centre(2, 3), centre(2, 3)},
                                       {centre(1, 3), centre(1, 3)}},
                                      {{0, {0, 1, 2, 3}}}, {&texture}, {"Tex"}));
  }
  Scene scene;
  scene.dir = dir;
  scene.inputs = inputs;
  std::string printed;
  EXPECT_FALSE(runTool({"--pack", dir + "/atlas.png", "-o", dir + "/merged.x"}, scene, &printed));
  const std::string named = shown<Text::packNameTwoImages>("tex.png", (dir + "/a/tex.png").c_str(),
                                                           (dir + "/b/tex.png").c_str());
  EXPECT_NE(printed.find(named), std::string::npos) << printed;
  EXPECT_FALSE(fileExists(dir + "/merged.x"));
  EXPECT_FALSE(fileExists(dir + "/atlas.png"));

  std::filesystem::create_directories(dir + "/shared");
  std::filesystem::rename(dir + "/a/tex.png", dir + "/shared/tex.png");
  std::filesystem::remove(dir + "/b/tex.png");
  ASSERT_TRUE(runTool(
      {"--pack", dir + "/atlas.png", "--textures", dir + "/shared", "-o", dir + "/merged.x"}, scene,
      &printed))
      << printed;
  XFileData merged;
  captureStdout([&] { ASSERT_TRUE(readXFile(merged, (dir + "/merged.x").c_str())); });
  ASSERT_EQ(merged.meshes.size(), 2u);
  for (const MeshData& mesh : merged.meshes) {
    const MaterialData& material = merged.materials[size_t(mesh.faces[0].materialIndex)];
    const RgbaImage page = decodePng(dir + "/" + material.textureFileName);
    ASSERT_FALSE(page.pixels.empty()) << material.textureFileName;
    const TexCoord2& corner = mesh.texCoords[size_t(cornerTexCoord(mesh, mesh.faces[0], 0))];
    EXPECT_EQ(colourOf(page, int32_t(atlasTexelOf(corner.u, page.width)),
                       int32_t(atlasTexelOf(corner.v, page.height))),
              colourOf(own[0], 0, 0));
  }
}

}  // namespace
