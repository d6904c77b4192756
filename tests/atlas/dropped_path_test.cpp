#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "atlas/atlas.h"
#include "support/messages.h"
#include "support/test_support.h"

TEST(UndoDropQuoting, UndoesWhatTerminalsWrapADroppedPathIn) {
  // Each row gives the typed text and the result wanted. In the it's.json row the quote closes, \'
  // adds a literal quote and a new quote opens, so three pieces join into one path.
  const struct {
    const char* typed;
    const char* path;
  } cases[] = {
      {"/home/me/atlas.json", "/home/me/atlas.json"},
      {"'/home/me/my atlas.json' ", "/home/me/my atlas.json"},
      {"'/home/me/it'\\''s.json'", "/home/me/it's.json"},
      {"'/a\\ b'", "/a\\ b"},  // quoted backslashes stand
      {"/home/me/my\\ atlas.json", "/home/me/my atlas.json"},
      {"/a\\\\b\\x\\'c", "/a\\bx'c"},
      {"/a/b\\ ", "/a/b "},  // an escaped blank is part of the name
      {"/a/b.json \t ", "/a/b.json"},
      {"/a/b c.json", "/a/b c.json"},
      {"file:///home/me/my%20atlas.json", "/home/me/my atlas.json"},
      {"file:///home/me/%E5%a3%81.json ", "/home/me/\xE5\xA3\x81.json"},
      {"file://localhost/a%2fb%25.json", "/a/b%.json"},
      {"'file:///a%20b.json' ", "/a b.json"},
      // Refused: kept as typed.
      {"file://server/share/atlas.json", "file://server/share/atlas.json"},
      {"file:///a%00b.json", "file:///a%00b.json"},
      {"file:///a%2", "file:///a%2"},
      {"file:///a%zz", "file:///a%zz"},
      {"file://", "file://"},
      {"'/home/me/unclosed.json", "'/home/me/unclosed.json"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(undoDropQuoting(c.typed), c.path) << c.typed;
  }
}

TEST(RunAtlasIntake, ATypedPathThatOpensOnlyUndoneIsLoadedAndShownAsTyped) {
  if (!kDropsMayBeShellQuoted) GTEST_SKIP() << "drops are never shell-quoted here";
  const std::string folder = makeTempDir() + "/my atlas";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string atlasPath = folder + "/atlas.json";
  writeFile(atlasPath,
            "{\"frames\": {}, \"meta\": {\"image\": \"m.png\", \"size\": {\"w\": 8, \"h\": 8}}}");
  // The trailing blank stands outside the quotes, so it has to go along with them before the file
  // can be opened.
  const std::string quoted = "'" + atlasPath + "' ";
  const std::string missing = "'" + folder + "/missing.json' ";
  auto notFoundLines = [](const std::string& shownPath) {
    return cannotOpenLines(shownPath) + shown<Text::atlasNotFound>(shownPath.c_str()) +
           shown<Text::enterTexturesByHand>();
  };
  const struct {
    std::string typed;
    bool given;  // with --atlas rather than at the prompt
    std::string path;
    std::string printed;
  } cases[] = {
      {quoted, false, atlasPath,
       shown<Text::atlasPrompt>() + shown<Text::atlasLoaded>(quoted.c_str()) +
           shown<Text::mergedTextureName>("m.png")},
      // The first attempt's lines, once; the undone form names no file either.
      {missing, false, missing, shown<Text::atlasPrompt>() + notFoundLines(missing)},
      // A path on the command line is used as it stands.
      {quoted, true, quoted, notFoundLines(quoted)},
  };
  for (const auto& c : cases) {
    RunAtlas atlas;
    provideStdin(c.typed + "\n");
    // A null pointer makes the intake read the path from the standard input set up just above;
    // otherwise it takes c.typed and the prompt is not expected in the output.
    std::string printed = captureStdout(
        [&] { runAtlasIntake(standardInput(), c.given ? &c.typed : nullptr, atlas); });
    // Only the row whose kept path is the real file counts as loaded; the other two keep the
    // quoted text as their path.
    EXPECT_EQ(atlas.loaded, c.path == atlasPath) << c.typed;
    EXPECT_EQ(atlas.path, c.path) << c.typed;
    EXPECT_EQ(printed, c.printed) << c.typed;
  }
}
