/*
 * Pins down how an atlas description becomes frames and pages, and how texture names, copy
 * suffixes, colours and typed paths are read. JSON text is written to a temporary file and loaded
 * with loadAtlasDocument. Then readAtlasContents fills the frame list and pages from that
 * document, so a load has to come before a read. Standard output is captured separately around
 * each of the two stages, which lets a test tell a load's shape error from the texture line a read
 * prints. The tests of names, colours and paths call their functions directly on tables of cases.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "atlas/atlas.h"
#include "support/messages.h"
#include "support/test_support.h"

namespace {

// Loads a description from text through the real intake path into `document`; returns what it
// printed.
std::string loadAtlasText(const std::string& json, AtlasDocument& document, bool& loaded) {
  std::string path = makeTempDir() + "/atlas.json";
  writeFile(path, json);
  // The lambda sets `loaded` by reference while its output is being captured. Any result other
  // than AtlasLoad::loaded counts as false, so callers tell the kinds of failure apart by the
  // printed text.
  std::string printed =
      captureStdout([&] { loaded = loadAtlasDocument(path, document) == AtlasLoad::loaded; });
  return printed;
}

// An atlas after both stages, with the text the second stage printed. What the load printed is not
// in it.
struct AtlasRead {
  RunAtlas atlas;
  std::string printed;
};

// Loads and then reads a description that is expected to be good. The check is EXPECT_TRUE because
// gtest's ASSERT macros need a function returning void, so after a failed load the read still
// runs, with the test already marked as failed.
AtlasRead readAtlasText(const std::string& json) {
  AtlasRead read;
  bool loaded = false;
  loadAtlasText(json, read.atlas.document, loaded);
  EXPECT_TRUE(loaded);
  read.printed = captureStdout(
      [&] { readAtlasContents(read.atlas.document, read.atlas.frames, read.atlas.pages); });
  return read;
}

// One member of the hash layout. The numbers are passed as text so that a case can put in a
// fraction, 1e300, true or a quoted string. `w` and `h` go to sourceSize, while the frame's own
// size stays 1 by 1, so a test that sees the given size knows it came from sourceSize. The name is
// pasted in unescaped.
std::string frameJson(const std::string& name, const std::string& x, const std::string& y,
                      const std::string& w, const std::string& h) {
  return "\"" + name + "\": {\"frame\": {\"x\": " + x + ", \"y\": " + y +
         ", \"w\": 1, \"h\": 1}, \"sourceSize\": {\"w\": " + w + ", \"h\": " + h + "}}";
}

// A whole meta member without the braces around it, for pasting after a frames member.
const char kMeta[] = "\"meta\": {\"image\": \"merged.png\", \"size\": {\"w\": 512, \"h\": 256}}";

}  // namespace

// The match is case-sensitive, and one at position 0 does not count: ".tga" stays as it is, while
// "..tga" matches at 1 and gives "..png". Whatever follows the match is dropped unless it is a
// valid copy suffix. A repeat of 0 is not valid, so "a.tga#repeat=0x1" loses its tail and becomes
// "a.png".
TEST(MapTextureName, CutsAtTheLastTgaPastTheFirstCharacter) {
  const struct {
    const char* given;
    const char* mapped;
  } cases[] = {
      {"wall.tga", "wall.png"},
      {"a.tga.tga", "a.tga.png"},
      {"x.tgabak", "x.png"},
      {"..tga", "..png"},
      {"wall.TGA", "wall.TGA"},
      {"wall.png", "wall.png"},
      {".tga", ".tga"},
      {"", ""},
      // A copy's suffixes stay after the mapped name; what only looks like one does not.
      {"wall.tga#repeat=3x1", "wall.png#repeat=3x1"},
      {"wall.tga#tint=FF8000FF#repeat=2x2", "wall.png#tint=FF8000FF#repeat=2x2"},
      {"a.tga#repeat=0x1", "a.png"},
      {"#color=00FF00FF", "#color=00FF00FF"},
  };
  for (const auto& c : cases) {
    std::string name = c.given;
    mapTextureName(name);
    EXPECT_EQ(name, c.mapped) << c.given;
  }
}

// A suffix counts only in its exact form. A tint is eight upper-case hex digits, and a repeat
// count has no leading zero and goes up to 64, so 64x2 is read and 65x1 stays in the texture's
// name. A repeat also needs a texture before it, but a colour swatch stands alone with an empty
// texture.
TEST(CopyName, TheSuffixesReadBackAsWritten) {
  struct Case {
    const char* name;
    const char* texture;
    bool tinted;
    // One byte for each pair of hex digits, in the order written: 80402001 gives 0x80, 0x40, 0x20,
    // 0x01. Without a tint it is opaque white, and a swatch's colour does not show up here either.
    uint8_t tint[4];
    // Tells "#repeat=1x1" from a name with no repeat, since both have counts of 1 by 1.
    bool repeated;
    int32_t across;
    int32_t down;
    bool swatch;
  };
  const Case cases[] = {
      {"wall.png", "wall.png", false, {255, 255, 255, 255}, false, 1, 1, false},
      {"wall.png#repeat=3x1", "wall.png", false, {255, 255, 255, 255}, true, 3, 1, false},
      {"wall.png#repeat=1x1", "wall.png", false, {255, 255, 255, 255}, true, 1, 1, false},
      {"wall.png#tint=80402001", "wall.png", true, {0x80, 0x40, 0x20, 0x01}, false, 1, 1, false},
      {"a#b.png#tint=FFFFFF80#repeat=64x2",
       "a#b.png",
       true,
       {255, 255, 255, 0x80},
       true,
       64,
       2,
       false},
      {"#color=10203040", "", false, {255, 255, 255, 255}, false, 1, 1, true},
      // Not the forms a copy's name takes: part of the texture's own name.
      {"wall.png#repeat=65x1",
       "wall.png#repeat=65x1",
       false,
       {255, 255, 255, 255},
       false,
       1,
       1,
       false},
      {"wall.png#repeat=02x1",
       "wall.png#repeat=02x1",
       false,
       {255, 255, 255, 255},
       false,
       1,
       1,
       false},
      {"wall.png#tint=80402",
       "wall.png#tint=80402",
       false,
       {255, 255, 255, 255},
       false,
       1,
       1,
       false},
      {"wall.png#tint=8040200a",
       "wall.png#tint=8040200a",
       false,
       {255, 255, 255, 255},
       false,
       1,
       1,
       false},
      {"#repeat=2x2", "#repeat=2x2", false, {255, 255, 255, 255}, false, 1, 1, false},
  };
  for (const Case& c : cases) {
    const CopyName copy = readCopyName(c.name);
    EXPECT_EQ(copy.texture, c.texture) << c.name;
    EXPECT_EQ(copy.tinted, c.tinted) << c.name;
    // Copied into vectors because comparing C arrays directly would compare their addresses, not
    // their bytes.
    EXPECT_EQ(std::vector<uint8_t>(copy.tint, copy.tint + 4),
              std::vector<uint8_t>(c.tint, c.tint + 4))
        << c.name;
    EXPECT_EQ(copy.repeated, c.repeated) << c.name;
    EXPECT_EQ(copy.repeatsU, c.across) << c.name;
    EXPECT_EQ(copy.repeatsV, c.down) << c.name;
    EXPECT_EQ(copy.swatch, c.swatch) << c.name;
    // The suffixes start where the texture's name ends, which need not be at the first '#': for
    // "a#b.png#tint=FFFFFF80#repeat=64x2" that is 7, not 1. With no suffix it is the length of the
    // whole name, and for a swatch it is 0.
    EXPECT_EQ(copySuffixStart(c.name), std::string(c.texture).size()) << c.name;
    // Written again, a copy's name is the same name.
    if (c.tinted || c.repeated || c.swatch) {
      EXPECT_EQ(copyName(copy), c.name);
    }
  }
}

// A level is the channel times 255, rounded: 0.5 gives 127.5 and so 128, 0.25 gives 63.75 and so
// 64. The last two cases sit on either side of the first step, 0.0019 giving 0.4845 and so 0,
// 0.002 giving 0.51 and so 1.
TEST(ColorLevel, ClampedAndRoundedHalfUpTo255ths) {
  const struct {
    float channel;
    int level;
  } cases[] = {{0.0f, 0},  {1.0f, 255}, {0.5f, 128},  {0.25f, 64},
               {-0.5f, 0}, {1.5f, 255}, {0.0019f, 0}, {0.002f, 1}};
  for (const auto& c : cases) EXPECT_EQ(colorLevel(c.channel), c.level) << c.channel;
}

// Only a quote in first place is removed. A closing quote becomes a blank that stays at the end of
// the path, so a quoted path comes out one character shorter than typed, not two.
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

TEST(AskAtlasPath, APathTooLongToHoldIsNeverCutShorter) {
  // Sized to meet the limit exactly: with its opening quote dropped and its closing one blanked,
  // the path is 1023 characters. One more letter makes it too long.
  const std::string name(1022, 'a');
  const struct {
    std::string typed;
    std::string path;  // empty: too long to hold, so the load refuses it
  } cases[] = {
      {"\"" + name + "\"", name + " "},
      {"\"" + name + "a\"", ""},
      {"\"" + std::string(1500, 'a') + "\"", ""},
      {std::string(1500, 'a'), ""},
  };
  for (const auto& c : cases) {
    provideStdin(c.typed + "\n");
    std::string path;
    captureStdout([&] { askAtlasPath(standardInput(), path); });
    if (c.path.empty()) {
      // The exact length is left open. What matters is that the path stays over the limit, because
      // one cut to fit could name a different file and be loaded in its place.
      EXPECT_GT(path.size(), kRunTextLimit) << c.typed.size();
    } else {
      EXPECT_EQ(path, c.path);
    }
  }
}

// The members are given out of order, and wall.tga maps to the name wall.png already has. Both
// frames must survive, since mapping a name does not merge entries.
TEST(ReadAtlasContents, OrdersFramesByNameMapsTgaAndTruncatesNumbers) {
  AtlasRead read = readAtlasText("{\"frames\": {" + frameJson("b.png", "1", "2", "3", "4") + ", " +
                                 frameJson("wall.tga", "12.9", "-0.5", "64.7", "3.5") + ", " +
                                 frameJson("a.png", "5", "6", "7", "8") + ", " +
                                 frameJson("wall.png", "0", "0", "9", "9") + "}, " + kMeta +
                                 "} trailing text is not examined");
  ASSERT_EQ(read.atlas.frames.frames.size(), 4u);
  const char* order[] = {"a.png", "b.png", "wall.png", "wall.png"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(read.atlas.frames.frames[i].name, order[i]);
  // The member wall.png sorts before wall.tga, so it is the one found by name.
  EXPECT_EQ(findFrame(read.atlas, "wall.png"), &read.atlas.frames.frames[2]);
  // The two wall.png entries can be told apart only by their numbers, and these are wall.tga's.
  // Fractions are cut towards zero: 12.9 gives 12, and -0.5 gives 0 where rounding down would give
  // -1.
  const AtlasFrame& fromTga = read.atlas.frames.frames[3];
  EXPECT_EQ(fromTga.startX, 12);
  EXPECT_EQ(fromTga.startY, 0);
  EXPECT_EQ(fromTga.width, 64);
  EXPECT_EQ(fromTga.height, 3);
  EXPECT_EQ(read.atlas.pages[0].imageName, "merged.png");
  EXPECT_EQ(read.atlas.pages[0].width, 512);
  EXPECT_EQ(read.atlas.pages[0].height, 256);
  EXPECT_EQ(read.printed, shown<Text::mergedTextureName>("merged.png"));
  EXPECT_EQ(findFrame(read.atlas, "c.png"), nullptr);
}

// An empty frames object is a valid description, unlike a missing one, which the load refuses.
TEST(ReadAtlasContents, EmptyFramesStillReadTheMergedTexture) {
  AtlasRead read = readAtlasText(std::string("{\"frames\": {}, ") + kMeta + "}");
  EXPECT_TRUE(read.atlas.frames.frames.empty());
  EXPECT_EQ(read.printed, shown<Text::mergedTextureName>("merged.png"));
}

// Names of 2000 characters are cut to 1023 without an error, for frames and for the page image.
// The coordinates are the two ends of the int32_t range, which must be accepted unchanged; the
// refusal cases include a value one below the lower end.
TEST(ReadAtlasContents, LongNamesAreCut) {
  std::string longName(2000, 'n');
  AtlasRead read = readAtlasText(
      "{\"frames\": {" + frameJson(longName, "2147483647", "-2147483648", "1", "1") +
      "}, \"meta\": {\"image\": \"" + longName + "\", \"size\": {\"w\": 2147483647, \"h\": 1}}}");
  ASSERT_EQ(read.atlas.frames.frames.size(), 1u);
  EXPECT_EQ(read.atlas.frames.frames[0].name.size(), 1023u);
  EXPECT_EQ(read.atlas.frames.frames[0].startX, INT32_MAX);
  EXPECT_EQ(read.atlas.frames.frames[0].startY, INT32_MIN);
  EXPECT_EQ(read.atlas.pages[0].imageName.size(), 1023u);
  EXPECT_EQ(read.atlas.pages[0].width, INT32_MAX);
}

// All cases load into the same document, which already holds a good description, so a load that
// changed it before failing would lose kept.png.
TEST(LoadAtlasDocument, RefusesShapesItCannotReadAndKeepsThePreviousDocument) {
  bool loaded = false;
  std::string good =
      "{\"frames\": {" + frameJson("kept.png", "1", "2", "3", "4") + "}, " + kMeta + "}";
  RunAtlas atlas;
  loadAtlasText(good, atlas.document, loaded);
  ASSERT_TRUE(loaded);
  // `where` is the slash-separated path to the first member that cannot be used, with array
  // elements given by index. In the case for frames/0/filename, substr(6) cuts the leading "x": {
  // from frameJson's text, and the brace put before it makes an array element that has no
  // filename.
  const struct {
    std::string json;
    const char* where;  // "" when the text does not parse at all
  } cases[] = {
      {"[1, 2]", "root"},
      {std::string("{") + kMeta + "}", "frames"},
      {std::string("{\"frames\": 5, ") + kMeta + "}", "frames"},
      {std::string("{\"frames\": [7], ") + kMeta + "}", "frames/0"},
      {"{\"frames\": [{" + frameJson("x", "1", "1", "1", "1").substr(6) + "], " + kMeta + "}",
       "frames/0/filename"},
      {std::string("{\"frames\": {\"a.png\": 3}, ") + kMeta + "}", "frames/a.png"},
      {"{\"frames\": {\"a.png\": {\"sourceSize\": {\"w\": 1, \"h\": 1}}}, " + std::string(kMeta) +
           "}",
       "frames/a.png/frame"},
      {"{\"frames\": {" + frameJson("a.png", "1", "true", "1", "1") + "}, " + kMeta + "}",
       "frames/a.png/frame/y"},
      {"{\"frames\": {" + frameJson("a.png", "1", "1", "\"256\"", "1") + "}, " + kMeta + "}",
       "frames/a.png/sourceSize/w"},
      {"{\"frames\": {}}", "meta"},
      {"{\"frames\": {}, \"meta\": {\"image\": 5, \"size\": {\"w\": 1, \"h\": 1}}}", "meta/image"},
      {"{\"frames\": {}, \"meta\": {\"image\": \"m.png\", \"size\": 5}}", "meta/size"},
      {"{\"frames\": {}, \"meta\": {\"image\": \"m.png\", \"size\": {\"w\": 1}}}", "meta/size/h"},
      // Numbers that could only give garbage coordinates, and names that would break the output.
      {"{\"frames\": {" + frameJson("a.png", "1e300", "1", "1", "1") + "}, " + kMeta + "}",
       "frames/a.png/frame/x"},
      {"{\"frames\": {" + frameJson("a.png", "1", "-2147483649", "1", "1") + "}, " + kMeta + "}",
       "frames/a.png/frame/y"},
      {"{\"frames\": {" + frameJson("a.png", "1", "1", "0", "1") + "}, " + kMeta + "}",
       "frames/a.png/sourceSize/w"},
      {"{\"frames\": {" + frameJson("a.png", "1", "1", "1", "-3.5") + "}, " + kMeta + "}",
       "frames/a.png/sourceSize/h"},
      {"{\"frames\": {\"a.png\": {\"frame\": {\"x\": 0, \"y\": 0, \"w\": -1, \"h\": 1}, "
       "\"sourceSize\": {\"w\": 1, \"h\": 1}}}, " +
           std::string(kMeta) + "}",
       "frames/a.png/frame/w"},
      {"{\"frames\": {\"a.png\": {\"frame\": {\"x\": 0, \"y\": 0}, \"spriteSourceSize\": "
       "{\"x\": 9e99, \"y\": 0}, \"sourceSize\": {\"w\": 1, \"h\": 1}}}, " +
           std::string(kMeta) + "}",
       "frames/a.png/spriteSourceSize/x"},
      {"{\"frames\": {}, \"meta\": {\"image\": \"m.png\", \"size\": {\"w\": 4294967296, \"h\": "
       "1}}}",
       "meta/size/w"},
      {"{\"frames\": {}, \"meta\": {\"image\": \"m.png\", \"size\": {\"w\": 1, \"h\": -1}}}",
       "meta/size/h"},
      {"{\"frames\": {}, \"meta\": {\"image\": \"m\\\".png\", \"size\": {\"w\": 1, \"h\": 1}}}",
       "meta/image"},
      {"{\"frames\": {}, \"meta\": {\"image\": \"m\\n} Mesh Evil {\", \"size\": {\"w\": 1, \"h\": "
       "1}}}",
       "meta/image"},
      {"{\"frames\": {}, \"meta\": {\"image\": \"m\\u0000.png\", \"size\": {\"w\": 1, \"h\": 1}}}",
       "meta/image"},
      {"", ""},
      {"{\"frames\": ", ""},
      {std::string(10000, '['), ""},
  };
  for (const auto& c : cases) {
    std::string printed = loadAtlasText(c.json, atlas.document, loaded);
    EXPECT_FALSE(loaded) << c.json;
    // Text that does not parse prints nothing from the load, while a wrong shape prints the path
    // to it.
    std::string expected = *c.where ? shown<Text::atlasShapeError>(c.where) : "";
    EXPECT_EQ(printed, expected) << c.json;
    // Nothing here calls readAtlasContents, so the frame list is never filled and the lookup
    // depends on the document alone.
    EXPECT_NE(matchFrameName(atlas, NameMatch::memberNames, "kept.png", false).position, kNoFrame)
        << "the previous document is kept after " << c.json;
  }
}

// The 200 open brackets would not parse by themselves. The cases with a wrong root must still
// report the shape error, which shows that the first value was judged without reading on.
TEST(LoadAtlasDocument, WhatFollowsTheFirstValueIsNotExaminedHoweverItNests) {
  std::string deep(200, '[');
  const struct {
    std::string json;
    bool loaded;
    std::string printed;
  } cases[] = {
      {"{\"frames\": {}, " + std::string(kMeta) + "}\n" + deep, true, ""},
      {" [] " + deep, false, shown<Text::atlasShapeError>("root")},
      {"5 " + deep, false, shown<Text::atlasShapeError>("root")},
      {"\"s\"" + deep, false, shown<Text::atlasShapeError>("root")},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected result, so the check passes only if the load sets it.
    bool loaded = !c.loaded;
    AtlasDocument document;
    EXPECT_EQ(loadAtlasText(c.json, document, loaded), c.printed) << c.json.substr(0, 40);
    EXPECT_EQ(loaded, c.loaded) << c.json.substr(0, 40);
  }
}

// The array layout takes each name from a filename member, where the hash layout uses the key. Its
// frames here leave out their own w and h, which are not required.
TEST(ReadAtlasContents, TheArrayLayoutGivesTheSameFramesAsTheHashLayout) {
  AtlasRead hash = readAtlasText("{\"frames\": {" + frameJson("b.png", "1", "2", "3", "4") + ", " +
                                 frameJson("a.tga", "5", "6", "7", "8") + "}, " + kMeta + "}");
  // The fixed y, w and h match b.png in the hash layout, so x alone shows which of the two b.png
  // elements was kept: 1 from the last, not 9 from the first.
  auto element = [](const std::string& name, const std::string& x) {
    return "{\"filename\": \"" + name + "\", \"frame\": {\"x\": " + x +
           ", \"y\": 2}, \"sourceSize\": {\"w\": 3, \"h\": 4}}";
  };
  // A repeated name keeps its last frame, as a repeated member of the hash layout does.
  AtlasRead array = readAtlasText("{\"frames\": [" + element("b.png", "9") + ", " +
                                  "{\"filename\": \"a.tga\", \"frame\": {\"x\": 5, \"y\": 6}, "
                                  "\"sourceSize\": {\"w\": 7, \"h\": 8}}, " +
                                  element("b.png", "1") + "], " + kMeta + "}");
  ASSERT_EQ(array.atlas.frames.frames.size(), hash.atlas.frames.frames.size());
  for (size_t i = 0; i < hash.atlas.frames.frames.size(); ++i) {
    const AtlasFrame& a = array.atlas.frames.frames[i];
    const AtlasFrame& h = hash.atlas.frames.frames[i];
    EXPECT_EQ(a.name, h.name);
    EXPECT_EQ(std::tie(a.width, a.height, a.startX, a.startY),
              std::tie(h.width, h.height, h.startX, h.startY));
  }
  // A member is found as written and as mapped, as the coverage check maps the material's name;
  // the frame list's names are mapped.
  EXPECT_NE(matchFrameName(array.atlas, NameMatch::memberNames, "a.tga", false).position, kNoFrame);
  EXPECT_NE(matchFrameName(array.atlas, NameMatch::memberNames, "a.png", false).position, kNoFrame);
  EXPECT_EQ(matchFrameName(array.atlas, NameMatch::frameNames, "a.tga", false).position, kNoFrame);
  EXPECT_NE(matchFrameName(array.atlas, NameMatch::frameNames, "a.png", false).position, kNoFrame);
}

// The frame's start is moved back by the trim offset, to where the untrimmed image's corner would
// be: 100 - 4 = 96 and 50 - 6 = 44, with the size 32 by 32 taken from sourceSize. A
// spriteSourceSize that is a string is passed over and leaves the start at 1, 2, whereas one
// holding a number out of range makes the load fail.
TEST(ReadAtlasContents, TrimmedFramesStartWhereTheSourceImageWouldAndRotatedOnesWarn) {
  AtlasRead read = readAtlasText(
      "{\"frames\": {"
      "\"t.png\": {\"frame\": {\"x\": 100, \"y\": 50, \"w\": 20, \"h\": 10}, \"trimmed\": true,"
      " \"spriteSourceSize\": {\"x\": 4, \"y\": 6, \"w\": 20, \"h\": 10},"
      " \"sourceSize\": {\"w\": 32, \"h\": 32}},"
      "\"r.png\": {\"frame\": {\"x\": 1, \"y\": 2}, \"rotated\": true,"
      " \"spriteSourceSize\": \"unreadable\", \"sourceSize\": {\"w\": 8, \"h\": 8}}}, " +
      std::string(kMeta) + "}");
  ASSERT_EQ(read.atlas.frames.frames.size(), 2u);
  // Frames are sorted by name, so r.png comes first although it is written second.
  const AtlasFrame& rotated = read.atlas.frames.frames[0];
  const AtlasFrame& trimmed = read.atlas.frames.frames[1];
  EXPECT_EQ(std::tie(trimmed.startX, trimmed.startY, trimmed.width, trimmed.height),
            std::make_tuple(96, 44, 32, 32));
  EXPECT_EQ(std::tie(rotated.startX, rotated.startY), std::make_tuple(1, 2));
  // A rotated frame adds nothing to standard output, which holds just the texture line.
  EXPECT_EQ(read.printed, shown<Text::mergedTextureName>("merged.png"));
}
