// The one rule that pairs texture names with frame names: exact, then CP932 in its UTF-8 form,
// then (with the option) loosely, by base name and folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atlas/atlas.h"
#include "support/messages.h"
#include "support/test_support.h"

namespace {

// An atlas whose frame list and member names hold `names` as they stand.
RunAtlas atlasNamed(const std::vector<std::string>& names) {
  RunAtlas atlas;
  for (const std::string& name : names) {
    AtlasFrame frame;
    frame.name = name;
    appendFrame(atlas.frames, frame);
    AtlasEntry entry;
    entry.name = name;
    atlas.document.firstEntryByName.emplace(name, atlas.document.entries.size());
    atlas.document.entries.push_back(entry);
  }
  return atlas;
}

const std::string kWallCp932 = "\x95\xC7.png";             // 壁.png as Japanese Windows writes it
const std::string kWallUtf8 = "\xE5\xA3\x81.png";          // 壁.png
const std::string kSlashInCp932 = "\x83\x5C\x83\x74.png";  // ソフ.png: 0x5C inside a character

TEST(MatchFrameName, ExactThenEncodingThenLoose) {
  RunAtlas atlas =
      atlasNamed({"Wall.png", "wall.png", kWallUtf8, "roof", "house/door.png", "shed/door.png",
                  "a/win.png", "b/win.png", "\xE3\x82\xBD\xE3\x83\x95.png"});
  const struct {
    std::string texture;
    NameRule rule;
    std::string frame;  // empty for none
  } cases[] = {
      {"wall.png", NameRule::exact, "wall.png"},
      {"Wall.png", NameRule::exact, "Wall.png"},
      {kWallCp932, NameRule::encoding, kWallUtf8},
      {"C:\\art\\Roof.TGA", NameRule::loose, "roof"},
      {"./roof.bmp", NameRule::loose, "roof"},
      {"textures\\roof", NameRule::loose, "roof"},
      // Several frames share the key: the one whose folders agree furthest wins.
      {"C:\\art\\House\\door.dds", NameRule::loose, "house/door.png"},
      {"shed/./door.png", NameRule::loose, "shed/door.png"},
      {"door.png", NameRule::ambiguous, ""},
      {"c/win.png", NameRule::ambiguous, ""},
      // CP932 is read as characters before folders are cut: 0x5C there is no separator.
      {kSlashInCp932, NameRule::encoding, "\xE3\x82\xBD\xE3\x83\x95.png"},
      {"chimney.png", NameRule::none, ""},
      // Neither UTF-8 nor CP932: compared as it stands.
      {"\xFF\xFE.png", NameRule::none, ""},
  };
  for (const auto& c : cases) {
    for (NameMatch mode : {NameMatch::memberNames, NameMatch::frameNames}) {
      FrameMatch match = matchFrameName(atlas, mode, c.texture, true);
      EXPECT_EQ(match.rule, c.rule) << c.texture;
      if (c.frame.empty()) {
        EXPECT_EQ(match.position, kNoFrame) << c.texture;
      } else {
        ASSERT_NE(match.position, kNoFrame) << c.texture;
        EXPECT_EQ(frameNameAt(atlas, mode, match.position), c.frame) << c.texture;
      }
    }
    // The loose rule is looked at only when asked for.
    if (c.rule == NameRule::loose || c.rule == NameRule::ambiguous) {
      EXPECT_EQ(matchFrameName(atlas, NameMatch::frameNames, c.texture, false).rule, NameRule::none)
          << c.texture;
    }
  }
  FrameMatch tie = matchFrameName(atlas, NameMatch::frameNames, "door.png", true);
  ASSERT_EQ(tie.candidates.size(), 2u);
}

TEST(FindFramePosition, EachLooseNoteIsPrintedOnceARun) {
  for (bool loose : {false, true}) {
    RunAtlas atlas = atlasNamed({"textures/wall.png", "a/win.png", "b/win.png"});
    atlas.looseNames = loose;
    std::string out;
    std::string err = captureStderr([&] {
      out = captureStdout([&] {
        for (int pass = 0; pass < 3; ++pass) {
          size_t wall = findFramePosition(atlas, NameMatch::frameNames, "Wall.tga");
          EXPECT_EQ(wall, loose ? 0u : kNoFrame);
          EXPECT_EQ(findFramePosition(atlas, NameMatch::memberNames, "win.png"), kNoFrame);
        }
      });
    });
    if (loose) {
      EXPECT_EQ(out, shown<Text::looseNameMatched>("Wall.tga", "textures/wall.png") +
                         shown<Text::looseNameAmbiguous>("win.png", "[a/win.png], [b/win.png]"));
      EXPECT_EQ(err, "");
    } else {
      // Standard output stays as without the rule; the note goes to standard error.
      EXPECT_EQ(out, "");
      EXPECT_EQ(err, shown<Text::looseNameHint>("Wall.tga", "textures/wall.png"));
    }
  }
}

TEST(NameEncoding, Utf8IsCheckedAndCp932Converted) {
  EXPECT_TRUE(isUtf8(kWallUtf8));
  EXPECT_TRUE(isUtf8("plain ascii"));
  EXPECT_FALSE(isUtf8(kWallCp932));
  EXPECT_FALSE(isUtf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(isUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(isUtf8("\xE5\xA3"));      // cut short
  EXPECT_EQ(nameInUtf8(kWallCp932), kWallUtf8);
  EXPECT_EQ(nameInUtf8(kWallUtf8), kWallUtf8);
  EXPECT_EQ(nameInUtf8("\xFF\xFE"), "\xFF\xFE");
  std::string cp932;
  EXPECT_TRUE(utf8ToCp932Exactly(kWallUtf8, cp932));
  EXPECT_EQ(cp932, kWallCp932);
  // A character CP932 lacks is not stood in for.
  EXPECT_FALSE(utf8ToCp932Exactly("\xF0\x9F\x98\x80.png", cp932));
}

}  // namespace
