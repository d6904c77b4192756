#include <gtest/gtest.h>

#include "atlas/atlas.h"
#include "support/test_support.h"

namespace {

// Loads a description from text through the real intake path; returns what it printed.
std::string loadAtlasText(const std::string& json, bool& loaded) {
  std::string path = makeTempDir() + "/atlas.json";
  writeFile(path, json);
  std::string printed = captureStdout([&] { loaded = loadAtlasDocument(path); });
  return printed;
}

struct AtlasRead {
  AtlasFrameList frames;
  std::string mergedImageName;
  int32_t mergedWidth = 0;
  int32_t mergedHeight = 0;
  std::string printed;
};

AtlasRead readAtlasText(const std::string& json) {
  bool loaded = false;
  loadAtlasText(json, loaded);
  EXPECT_TRUE(loaded);
  AtlasRead read;
  read.printed = captureStdout([&] {
    readAtlasContents(read.frames, read.mergedImageName, read.mergedWidth, read.mergedHeight);
  });
  return read;
}

std::string frameJson(const std::string& name, const std::string& x, const std::string& y,
                      const std::string& w, const std::string& h) {
  return "\"" + name + "\": {\"frame\": {\"x\": " + x + ", \"y\": " + y +
         ", \"w\": 1, \"h\": 1}, \"sourceSize\": {\"w\": " + w + ", \"h\": " + h + "}}";
}

const char kMeta[] = "\"meta\": {\"image\": \"merged.png\", \"size\": {\"w\": 512, \"h\": 256}}";

}  // namespace

TEST(MapTextureName, CutsAtTheLastTgaPastTheFirstCharacter) {
  const struct {
    const char* given;
    const char* mapped;
  } cases[] = {
      {"wall.tga", "wall.png"}, {"a.tga.tga", "a.tga.png"}, {"x.tgabak", "x.png"},
      {"..tga", "..png"},       {"wall.TGA", "wall.TGA"},   {"wall.png", "wall.png"},
      {".tga", ".tga"},         {"", ""},
  };
  for (const auto& c : cases) {
    std::string name = c.given;
    mapTextureName(name);
    EXPECT_EQ(name, c.mapped) << c.given;
  }
}

TEST(NormaliseQuotes, DropsTheLeadingQuoteAndBlanksTheOthers) {
  const struct {
    const char* typed;
    const char* path;
  } cases[] = {
      {"C:\\a.json", "C:\\a.json"},
      {"\"C:\\my dir\\a.json\"", "C:\\my dir\\a.json "},
      {"a\"b\"c", "a b c"},
      {"\"", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string path = c.typed;
    normaliseQuotes(path);
    EXPECT_EQ(path, c.path) << c.typed;
  }
}

TEST(ReadAtlasContents, OrdersFramesByNameMapsTgaAndTruncatesNumbers) {
  AtlasRead read = readAtlasText(
      "{\"frames\": {" + frameJson("b.png", "1", "2", "3", "4") + ", " +
      frameJson("wall.tga", "12.9", "-0.5", "64.7", "-3.5") + ", " +
      frameJson("a.png", "5", "6", "7", "8") + ", " + frameJson("wall.png", "0", "0", "9", "9") +
      "}, " + kMeta + "} trailing text is not examined");
  ASSERT_EQ(read.frames.frames.size(), 4u);
  const char* order[] = {"a.png", "b.png", "wall.png", "wall.png"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(read.frames.frames[i].name, order[i]);
  // The member wall.png sorts before wall.tga, so it is the one found by name.
  EXPECT_EQ(findFrame(read.frames, "wall.png"), &read.frames.frames[2]);
  const AtlasFrame& fromTga = read.frames.frames[3];
  EXPECT_EQ(fromTga.startX, 12);
  EXPECT_EQ(fromTga.startY, 0);
  EXPECT_EQ(fromTga.width, 64);
  EXPECT_EQ(fromTga.height, -3);
  EXPECT_EQ(read.mergedImageName, "merged.png");
  EXPECT_EQ(read.mergedWidth, 512);
  EXPECT_EQ(read.mergedHeight, 256);
  EXPECT_EQ(read.printed, "結合後テクスチャファイル[merged.png]\n");
  EXPECT_EQ(findFrame(read.frames, "c.png"), nullptr);
}

TEST(ReadAtlasContents, EmptyFramesStillReadTheMergedTexture) {
  AtlasRead read = readAtlasText(std::string("{\"frames\": {}, ") + kMeta + "}");
  EXPECT_TRUE(read.frames.frames.empty());
  EXPECT_EQ(read.printed, "結合後テクスチャファイル[merged.png]\n");
}

TEST(ReadAtlasContents, LongNamesAreCutAndHugeNumbersSaturate) {
  std::string longName(2000, 'n');
  AtlasRead read = readAtlasText("{\"frames\": {" + frameJson(longName, "1e300", "-1e300", "1", "1") +
                                 "}, \"meta\": {\"image\": \"" + longName +
                                 "\", \"size\": {\"w\": 4294967296, \"h\": 1}}}");
  ASSERT_EQ(read.frames.frames.size(), 1u);
  EXPECT_EQ(read.frames.frames[0].name.size(), 1023u);
  EXPECT_EQ(read.frames.frames[0].startX, INT32_MAX);
  EXPECT_EQ(read.frames.frames[0].startY, INT32_MIN);
  EXPECT_EQ(read.mergedImageName.size(), 1023u);
  EXPECT_EQ(read.mergedWidth, INT32_MAX);
}

TEST(LoadAtlasDocument, RefusesShapesItCannotReadAndKeepsThePreviousDocument) {
  bool loaded = false;
  std::string good = "{\"frames\": {" + frameJson("kept.png", "1", "2", "3", "4") + "}, " + kMeta + "}";
  loadAtlasText(good, loaded);
  ASSERT_TRUE(loaded);
  const struct {
    std::string json;
    const char* where;  // "" when the text does not parse at all
  } cases[] = {
      {"[1, 2]", "root"},
      {std::string("{") + kMeta + "}", "frames"},
      {std::string("{\"frames\": [], ") + kMeta + "}", "frames"},
      {std::string("{\"frames\": {\"a.png\": 3}, ") + kMeta + "}", "frames/a.png"},
      {"{\"frames\": {\"a.png\": {\"sourceSize\": {\"w\": 1, \"h\": 1}}}, " + std::string(kMeta) + "}",
       "frames/a.png/frame"},
      {"{\"frames\": {" + frameJson("a.png", "1", "true", "1", "1") + "}, " + kMeta + "}",
       "frames/a.png/frame/y"},
      {"{\"frames\": {" + frameJson("a.png", "1", "1", "\"256\"", "1") + "}, " + kMeta + "}",
       "frames/a.png/sourceSize/w"},
      {"{\"frames\": {}}", "meta"},
      {"{\"frames\": {}, \"meta\": {\"image\": 5, \"size\": {\"w\": 1, \"h\": 1}}}", "meta/image"},
      {"{\"frames\": {}, \"meta\": {\"image\": \"m.png\", \"size\": 5}}", "meta/size"},
      {"{\"frames\": {}, \"meta\": {\"image\": \"m.png\", \"size\": {\"w\": 1}}}", "meta/size/h"},
      {"", ""},
      {"{\"frames\": ", ""},
      {std::string(10000, '['), ""},
  };
  for (const auto& c : cases) {
    std::string printed = loadAtlasText(c.json, loaded);
    EXPECT_FALSE(loaded) << c.json;
    std::string expected = *c.where
                               ? std::string("Error : JSONファイルの形式が正しくありません [") +
                                     c.where + "]\n"
                               : "";
    EXPECT_EQ(printed, expected) << c.json;
    EXPECT_TRUE(atlasHasFrame("kept.png")) << "the previous document is kept after " << c.json;
  }
}
