#include "preview/preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/messages.h"
#include "support/test_support.h"

namespace {

// A frame as typed at the console: a start and a size.
struct TypedFrame {
  std::string name;
  int32_t width, height, startX, startY;
};

AtlasFrameList frameList(const std::vector<TypedFrame>& frames) {
  AtlasFrameList list;
  for (const TypedFrame& typed : frames) {
    AtlasFrame frame;
    frame.name = typed.name;
    frame.width = typed.width;
    frame.height = typed.height;
    frame.startX = typed.startX;
    frame.startY = typed.startY;
    appendFrame(list, frame);
  }
  return list;
}

std::vector<std::pair<size_t, size_t>> everyOverlap(const AtlasFrameList& list) {
  std::vector<std::pair<size_t, size_t>> pairs;
  auto span = [](int32_t start, int32_t size, int64_t& low, int64_t& high) {
    low = std::min<int64_t>(start, int64_t{start} + size);
    high = std::max<int64_t>(start, int64_t{start} + size);
  };
  for (size_t i = 0; i < list.frames.size(); ++i) {
    for (size_t j = i + 1; j < list.frames.size(); ++j) {
      const AtlasFrame& a = list.frames[i];
      const AtlasFrame& b = list.frames[j];
      int64_t ax0, ax1, ay0, ay1, bx0, bx1, by0, by1;
      span(a.startX, a.width, ax0, ax1);
      span(a.startY, a.height, ay0, ay1);
      span(b.startX, b.width, bx0, bx1);
      span(b.startY, b.height, by0, by1);
      bool empty = ax0 == ax1 || ay0 == ay1 || bx0 == bx1 || by0 == by1;
      if (!empty && ax0 < bx1 && bx0 < ax1 && ay0 < by1 && by0 < ay1) pairs.emplace_back(i, j);
    }
  }
  return pairs;
}

TEST(FrameOverlaps, SmallLayouts) {
  struct Case {
    const char* what;
    std::vector<TypedFrame> frames;
    std::vector<std::pair<size_t, size_t>> overlaps;
  };
  const std::vector<Case> cases = {
      {"edges that touch share no pixel",
       {{"a", 64, 64, 0, 0}, {"b", 64, 64, 64, 0}, {"c", 64, 64, 0, 64}, {"d", 64, 64, 64, 64}},
       {}},
      {"one pixel in common", {{"a", 64, 64, 0, 0}, {"b", 64, 64, 63, 63}}, {{0, 1}}},
      {"one inside another", {{"a", 256, 256, 0, 0}, {"b", 16, 16, 100, 100}}, {{0, 1}}},
      {"an empty frame covers nothing", {{"a", 64, 64, 0, 0}, {"b", 0, 10, 10, 10}}, {}},
      {"a negative width reaches left", {{"a", 64, 64, 0, 0}, {"b", -32, 16, 80, 0}}, {{0, 1}}},
      // A tall frame holding a small one, and a third meeting only the tall one further down:
      // the sweep must not stop at the small frame.
      {"past a frame that does not meet",
       {{"tall", 16, 200, 0, 0}, {"small", 16, 10, 0, 10}, {"low", 16, 10, 8, 150}},
       {{0, 1}, {0, 2}}},
  };
  for (const Case& c : cases) {
    bool cut = true;
    EXPECT_EQ(findOverlappingFrames(frameList(c.frames), 100, cut), c.overlaps) << c.what;
    EXPECT_FALSE(cut) << c.what;
  }
}

TEST(FrameOverlaps, SweepFindsWhatComparingEveryPairFinds) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 50; ++round) {
    std::vector<TypedFrame> frames;
    int count = 10 + round * 4;
    for (int i = 0; i < count; ++i) {
      // Mostly small frames, some tall or wide ones, now and then an empty or reversed one.
      std::uniform_int_distribution<int32_t> position(-50, 500);
      std::uniform_int_distribution<int32_t> size(random() % 8 == 0 ? -40 : 0,
                                                  random() % 6 == 0 ? 300 : 40);
      frames.push_back({"f", size(random), size(random), position(random), position(random)});
    }
    AtlasFrameList list = frameList(frames);
    bool cut = true;
    EXPECT_EQ(findOverlappingFrames(list, 1000000, cut), everyOverlap(list)) << "round " << round;
    EXPECT_FALSE(cut);
  }
}

TEST(FrameOverlaps, StopsAtTheLimit) {
  AtlasFrameList list = frameList(std::vector<TypedFrame>(6, TypedFrame{"same", 8, 8, 0, 0}));
  bool cut = false;
  EXPECT_EQ(findOverlappingFrames(list, 3, cut).size(), 3u);
  EXPECT_TRUE(cut);
  EXPECT_EQ(findOverlappingFrames(list, 15, cut).size(), 15u);
  EXPECT_FALSE(cut);
}

TEST(FramesOutside, EdgesAndSizes) {
  AtlasFrameList list = frameList({
      {"fits exactly", 256, 128, 0, 0},
      {"left of 0", 16, 16, -1, 0},
      {"past the right edge", 16, 16, 241, 0},
      {"past the bottom", 16, 16, 0, 113},
      {"reversed past the left", -16, 16, 8, 0},
      {"inside", 16, 16, 240, 112},
  });
  EXPECT_EQ(findFramesOutside(list, {MergedTexture{"m.png", 256, 128}}),
            (std::vector<size_t>{1, 2, 3, 4}));
  // The merged size is reported as wrong by the remapping; nothing is inside a size of 0.
  EXPECT_TRUE(findFramesOutside(list, {MergedTexture{"m.png", 0, 128}}).empty());
  // Each frame is measured against its own page.
  list.frames[5].page = 1;
  EXPECT_EQ(
      findFramesOutside(list, {MergedTexture{"m.png", 256, 128}, MergedTexture{"n.png", 64, 64}}),
      (std::vector<size_t>{1, 2, 3, 4, 5}));
}

TEST(FrameOverlaps, OnlyFramesOfOnePageMeet) {
  AtlasFrameList list =
      frameList({{"a", 64, 64, 0, 0}, {"b", 64, 64, 32, 32}, {"c", 64, 64, 0, 0}});
  list.frames[1].page = 1;
  list.frames[2].page = 1;
  bool cut = true;
  EXPECT_EQ(findOverlappingFrames(list, 100, cut),
            (std::vector<std::pair<size_t, size_t>>{{1, 2}}));
}

MaterialData material(const char* texture) {
  MaterialData m;
  copyModelName(m.textureFileName, texture);
  return m;
}

MeshFace face(std::vector<int32_t> corners, int32_t materialIndex) {
  MeshFace f;
  f.indexCount = static_cast<int32_t>(corners.size());
  f.materialIndex = materialIndex;
  for (size_t c = 0; c < corners.size(); ++c) {
    f.vertexIndices[c] = corners[c];
    f.texCoordIndices[c] = corners[c];
  }
  return f;
}

TEST(TexCoordRanges, PerMeshAndTextureInOrderOfUse) {
  XFileData model;
  for (const char* texture : {"a.png", "a.png", "b.png", "null"})
    addMaterial(model, material(texture));
  MeshData ground;
  ground.texCoords = {{0.0f, 0.0f}, {1.0f, 1.0f}, {1.5f, 0.5f}, {0.5f, -0.25f}, {5.0f, 5.0f}};
  ground.faces = {
      face({0, 1, 0}, 2),   // b.png, inside
      face({0, 2, 1}, 0),   // a.png, u up to 1.5
      face({3, 0, 1}, 1),   // a.png through another material: v down to -0.25
      face({4, 4, 4}, 3),   // no texture: not looked at
      face({4, 4, 4}, -1),  // no material
      face({4, 4, 4}, 9),   // a material that does not exist
      face({0, 77, -1}, 2)  // corners naming no coordinate are passed over
  };
  MeshData sign;
  // Coordinates that follow the normals: t0 is named only by the vertex indices.
  sign.texCoordsPerNormal = true;
  sign.texCoords = {{2.0f, 2.0f}, {0.25f, 0.5f}, {NAN, 0.5f}};
  MeshFace byNormals = face({0, 0, 0}, 2);
  byNormals.normalIndices[0] = byNormals.normalIndices[1] = byNormals.normalIndices[2] = 1;
  MeshFace notANumber = face({0, 0, 0}, 0);
  notANumber.normalIndices[0] = notANumber.normalIndices[1] = notANumber.normalIndices[2] = 2;
  sign.faces = {byNormals, notANumber};
  addMesh(model, ground);
  addMesh(model, sign);

  std::vector<TexCoordRange> ranges = gatherTexCoordRanges(model);
  ASSERT_EQ(ranges.size(), 4u);
  auto expectRange = [](const TexCoordRange& r, size_t mesh, const char* texture, float minU,
                        float maxU, float minV, float maxV, bool outside) {
    EXPECT_EQ(r.meshIndex, mesh);
    EXPECT_EQ(r.texture, texture);
    EXPECT_EQ(r.minU, minU);
    EXPECT_EQ(r.maxU, maxU);
    EXPECT_EQ(r.minV, minV);
    EXPECT_EQ(r.maxV, maxV);
    EXPECT_EQ(r.outsideUnit, outside) << mesh << " " << texture;
  };
  expectRange(ranges[0], 0, "b.png", 0.0f, 1.0f, 0.0f, 1.0f, false);
  expectRange(ranges[1], 0, "a.png", 0.0f, 1.5f, -0.25f, 1.0f, true);
  expectRange(ranges[2], 1, "b.png", 0.25f, 0.25f, 0.5f, 0.5f, false);
  EXPECT_EQ(ranges[3].texture, "a.png");
  EXPECT_TRUE(ranges[3].outsideUnit);  // not a number is no place in a texture either
}

TEST(TexCoordRanges, FacesInOneRepeatAreMovedIntoItAndOnlyTheOthersLieOutside) {
  XFileData model;
  for (const char* texture : {"a.png", "b.png"}) addMaterial(model, material(texture));
  MeshData mesh;
  mesh.texCoords = {{1.25f, 0.25f}, {1.75f, 0.25f}, {1.75f, 0.5f},      // a.png in repeat (1, 0)
                    {-0.5f, 2.25f}, {0.5f, 2.25f},  {0.5f, 2.5f},       // a.png across u = 0
                    {-2.0f, -0.5f}, {-1.5f, -1.0f}, {-1.75f, -0.75f}};  // b.png in (-2, -1)
  mesh.faces = {face({0, 1, 2}, 0), face({3, 4, 5}, 0), face({6, 7, 8}, 1)};
  addMesh(model, mesh);
  std::vector<TexCoordRange> ranges = gatherTexCoordRanges(model);
  ASSERT_EQ(ranges.size(), 2u);
  const TexCoordRange& a = ranges[0];
  // Where the faces sample: the first in 0.25..0.75, 0.25..0.5; the second as given in u.
  EXPECT_EQ(a.minU, -0.5f);
  EXPECT_EQ(a.maxU, 0.75f);
  EXPECT_EQ(a.minV, 0.25f);
  EXPECT_EQ(a.maxV, 0.5f);
  // What an atlas cannot hold: the second face, as given.
  EXPECT_TRUE(a.outsideUnit);
  EXPECT_EQ(a.outsideMinU, -0.5f);
  EXPECT_EQ(a.outsideMaxU, 0.5f);
  EXPECT_EQ(a.outsideMinV, 2.25f);
  EXPECT_EQ(a.outsideMaxV, 2.5f);
  const TexCoordRange& b = ranges[1];
  EXPECT_FALSE(b.outsideUnit);
  EXPECT_EQ(b.minU, 0.0f);
  EXPECT_EQ(b.maxU, 0.5f);
  EXPECT_EQ(b.minV, 0.0f);
  EXPECT_EQ(b.maxV, 0.5f);
}

TEST(CheckWarnings, TheTrimmedMarginIsLookedForWhereAMovedFaceSamples) {
  // a.png 64x64 with its first 8 columns trimmed away, packed at (0, 0) of 64x64.
  RunAtlas atlas;
  atlas.pages = {MergedTexture{"m.png", 64, 64}};
  AtlasFrame frame;
  frame.name = "a.png";
  frame.width = frame.height = 64;
  frame.packed = true;
  frame.packing.sized = true;
  frame.packing.width = 56;
  frame.packing.height = 64;
  frame.packing.sourceWidth = frame.packing.sourceHeight = 64;
  frame.packing.trimX = 8;
  frame.packing.x = 0;
  appendFrame(atlas.frames, frame);
  XFileData model;
  addMaterial(model, material("a.png"));
  MeshData mesh;
  copyModelName(mesh.name, "Floor");
  // In repeat 1 of u: it samples columns 4..32, some of them trimmed away.
  mesh.texCoords = {{1.0625f, 0.25f}, {1.5f, 0.25f}, {1.5f, 0.5f}};
  mesh.faces = {face({0, 1, 2}, 0)};
  addMesh(model, mesh);
  std::string printed = captureStdout([&] { printCheckWarnings(model, atlas); });
  EXPECT_EQ(printed, shown<Text::checkHeading>() +
                         shown<Text::coordsInTrimmedMargin>(0, "Floor", "a.png", "0.062", "0.500",
                                                            "0.250", "0.500") +
                         "\n");
}

// Frames of one rectangle are one image under several names: they do not overlap one another,
// and a frame that meets them overlaps the first of them.
TEST(CheckWarnings, FramesOfOneRectangleAreOneImage) {
  RunAtlas atlas;
  atlas.pages = {MergedTexture{"m.png", 64, 64}, MergedTexture{"n.png", 64, 64}};
  atlas.frames = frameList({{"a.png", 16, 16, 0, 0},
                            {"b.png", 16, 16, 0, 0},
                            {"c.png", 16, 16, 8, 8},
                            {"d.png", 16, 16, 40, 40},
                            {"e.png", 16, 8, 40, 40},
                            {"f.png", 16, 16, 40, 40}});
  atlas.frames.frames[5].page = 1;
  XFileData model;
  std::string printed = captureStdout([&] { printCheckWarnings(model, atlas); });
  EXPECT_EQ(printed, shown<Text::checkHeading>() + shown<Text::framesOverlap>("a.png", "c.png") +
                         shown<Text::framesOverlap>("d.png", "e.png") + "\n");
}

// A texture kept out of the atlas keeps its own image: its repeats are no warning.
TEST(CheckWarnings, TexturesKeptOutOfTheAtlasRepeatFreely) {
  XFileData model;
  for (const char* texture : {"stripe.tga", "wall.png"}) addMaterial(model, material(texture));
  MeshData mesh;
  copyModelName(mesh.name, "Floor");
  mesh.texCoords = {{-0.5f, 0.0f}, {1.5f, 0.0f}, {1.5f, 1.0f}};
  mesh.faces = {face({0, 1, 2}, 0), face({0, 1, 2}, 1)};
  addMesh(model, mesh);
  RunAtlas atlas;
  atlas.keptTextures = {"stripe.png"};  // named as frames are
  std::string printed = captureStdout([&] { printCheckWarnings(model, atlas); });
  EXPECT_EQ(printed, shown<Text::checkHeading>() +
                         shown<Text::coordsOutsideUnit>(0, "Floor", "wall.png", "-0.500", "1.500",
                                                        "0.000", "1.000") +
                         "\n");
}

TEST(SvgText, XmlTextStaysWellFormed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a&b<c>\"d'.png", "a&amp;b&lt;c&gt;&quot;d'.png"},
      {"\xE5\xA3\x81.png", "\xE5\xA3\x81.png"},          // UTF-8 passes
      {"\x95\xC7.png", "\xEF\xBF\xBD\xEF\xBF\xBD.png"},  // CP932 bytes are replaced one by one
      {"tab\tbell\x07", "tab\tbell\xEF\xBF\xBD"},        // XML has no control characters
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // an overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"end\xE5\xA3", "end\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
  };
  for (const auto& [bytes, expected] : cases) {
    std::string out;
    appendXmlText(out, bytes);
    EXPECT_EQ(out, expected) << bytes;
  }
}

TEST(SvgText, NumbersAndLinks) {
  const std::vector<std::pair<double, std::string>> numbers = {
      {0.0, "0"},       {256.0, "256"}, {12.5, "12.5"},   {12.345, "12.35"},       {0.05, "0.05"},
      {-1.25, "-1.25"}, {-0.004, "0"},  {255.999, "256"}, {1e30, "1000000000000"}, {NAN, "0"},
      {-INFINITY, "0"}};
  for (const auto& [value, expected] : numbers) {
    std::string out;
    appendShortNumber(out, value, 2);
    EXPECT_EQ(out, expected) << value;
  }
  std::string link;
  appendUriPath(link, "../tex/a b#1:\xE5\xA3\x81.png");
  EXPECT_EQ(link, "../tex/a%20b%231%3A%E5%A3%81.png");
}

TEST(SvgText, LabelsAreCutToTheirRoomWithAnEllipsis) {
  struct Case {
    const char* what;
    std::string name;
    double roomEm;
    LabelFit fit;
  };
  // Widths in hundredths of an em: a 61, b 63, c 55, & 78, "." 32, p n g 63, the ellipsis 100.
  const std::vector<Case> cases = {
      {"room to spare", "brick.png", 10.0, {true, false, 9}},
      {"exactly its width", "abc", 1.79, {true, false, 3}},
      {"a little short: the start that leaves room for the ellipsis", "abc", 1.78, {true, true, 1}},
      {"the ellipsis alone", "abc", 1.0, {true, true, 0}},
      {"not even the ellipsis", "abc", 0.99, {false, false, 0}},
      {"no room at all", "abc", -1.0, {false, false, 0}},
      {"no room that is a number", "abc", NAN, {false, false, 0}},
      {"an empty name fits anywhere", "", 0.0, {true, false, 0}},
      // An ideograph is an em wide and is not split.
      {"ideographs", "\xE5\xA3\x81\xE5\xA3\x81\xE5\xA3\x81", 2.5, {true, true, 3}},
      {"halfwidth kana are narrow", "\xEF\xBD\xB6\xEF\xBE\x8D", 1.1, {true, false, 6}},
      // Bytes that are not UTF-8 are shown as U+FFFD, an em each, and cut one by one.
      {"bytes shown as U+FFFD", "\x95\xC7.png", 4.21, {true, false, 6}},
      {"cut after them", "\x95\xC7.png", 3.0, {true, true, 2}},
  };
  for (const Case& c : cases) {
    LabelFit fit = fitLabel(c.name, c.roomEm);
    EXPECT_EQ((std::vector<size_t>{fit.shown, fit.cut, fit.length}),
              (std::vector<size_t>{c.fit.shown, c.fit.cut, c.fit.length}))
        << c.what;
  }
  // A cut label names itself whole on hover.
  std::string out;
  appendLabel(out, "a&b.png", fitLabel("a&b.png", 2.4));
  EXPECT_EQ(out, "<title>a&amp;b.png</title>a&amp;\xE2\x80\xA6");
  out.clear();
  appendLabel(out, "a&b.png", fitLabel("a&b.png", 20.0));
  EXPECT_EQ(out, "a&amp;b.png");
}

TEST(MergedImageLink, RelativeFromThePreviewToTheImageBesideTheAtlas) {
  std::string root = makeTempDir();
  std::filesystem::create_directories(root + "/tex");
  std::filesystem::create_directories(root + "/out");
  writeFile(root + "/tex/atlas.png", "png");
  EXPECT_EQ(mergedImageLink(root + "/out/p.svg", root + "/tex/atlas.json", "atlas.png"),
            "../tex/atlas.png");
  EXPECT_EQ(mergedImageLink(root + "/tex/p.svg", root + "/tex/atlas.json", "atlas.png"),
            "atlas.png");
  EXPECT_EQ(mergedImageLink(root + "/out/p.svg", root + "/tex/atlas.json", "missing.png"), "");
  // A folder of that name is no image.
  EXPECT_EQ(mergedImageLink(root + "/out/p.svg", root + "/tex/atlas.json", "../out"), "");
  EXPECT_EQ(mergedImageLink(root + "/out/p.svg", root + "/tex/atlas.json", ""), "");
  // A folder named in CP932 bytes: the link keeps the bytes the system names it by.
  const std::string folder = root + "/\x95\xC7";
  std::filesystem::create_directories(folder);
  writeFile(folder + "/atlas.png", "png");
  EXPECT_EQ(mergedImageLink(root + "/out/p.svg", folder + "/atlas.json", "atlas.png"),
            "../\x95\xC7/atlas.png");
  std::filesystem::remove_all(root);
}

}  // namespace
