// The command line as the one table of options reads it: options before, between and after the
// files, "--" ending them, values taken whatever they start with, and each bad option refused
// with its message and the usage line.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "support/messages.h"
#include "support/test_support.h"

namespace {

// Runs argument lists through parseCommandLine inside the test process and compares three things:
// whether the line was accepted, the CommandLine it filled, and what it printed to standard
// output. An accepted line must print nothing, and a refused one exactly its message followed by
// the usage text. The console language is state shared by the whole process, so parse() puts it
// back to Japanese after each run; expectations built with shown() rely on that, and english()
// covers the run that chose English.
struct Parse {
  bool accepted = false;
  CommandLine commandLine;
  std::string printed;
};

Parse parse(std::vector<std::string> args) {
  // Inserted before any pointer is taken: growing the vector may move its strings, which would
  // leave argv pointing at freed memory.
  args.insert(args.begin(), "quorvix");
  std::vector<char*> argv;
  // The pointers reach into this function's own copy of the arguments, which outlives the parse.
  // No null pointer closes the array, so the count passed below is its only end.
  for (std::string& arg : args) argv.push_back(arg.data());
  Parse result;
  result.printed = captureStdout([&] {
    result.accepted =
        parseCommandLine(static_cast<int>(argv.size()), argv.data(), result.commandLine);
  });
  // Comes after the capture, so the run's messages keep the language its own "--lang" chose while
  // the next run starts from Japanese.
  setConsoleLanguage(Language::japanese);
  return result;
}

// Formats the English text whatever the console language is. It passes one string at most, so a
// text with "%s" needs its argument given, and snprintf ignores the null one for a text with no
// conversions. A result over 255 characters would be cut.
std::string english(Text key, const char* argument = nullptr) {
  char line[256];
  std::snprintf(line, sizeof line, textIn(key, Language::english), argument);
  return line;
}

TEST(CommandLine, OptionsStandAnywhereUntilTheEndOfOptions) {
  using Files = std::vector<std::string>;
  struct Case {
    std::vector<std::string> args;
    Files files;
    // Looks only at the settings its case is about; the files are compared separately.
    std::function<bool(const CommandLine&)> holds;
  };
  const std::vector<Case> cases = {
      {{"house.x", "-o", "out.x", "--atlas", "a.json"},
       Files{"house.x"},
       [](const CommandLine& c) {
         return c.outputGiven && c.outputPath == "out.x" && c.atlasGiven && c.atlasPath == "a.json";
       }},
      {{"a.x", "--textures", "one", "b.x", "--textures", "two", "--pot"},
       Files{"a.x", "b.x"},
       [](const CommandLine& c) {
         // A repeated "--textures" adds a folder in the order given instead of replacing the one
         // before.
         return c.options.pack.textureFolders == Files{"one", "two"} &&
                c.options.pack.settings.powerOfTwo;
       }},
      {{"--no-pause", "--", "-b.x", "--atlas"},
       Files{"-b.x", "--atlas"},
       [](const CommandLine& c) { return c.noPause && !c.atlasGiven; }},
      // A value is the next argument, even one that looks like an option; "-" alone is a file.
      {{"-o", "--check", "-", "--depfile", "-"},
       Files{"-"},
       [](const CommandLine& c) {
         // "-o" takes "--check" as its path, so the check stays off. The first "-" is then an
         // input, and the second is the depfile's value.
         return c.outputPath == "--check" && !c.options.check && c.depfilePath == "-";
       }},
      {{"-o", "--", "a.x", "--no-pause"},
       Files{"a.x"},
       [](const CommandLine& c) { return c.outputPath == "--" && c.noPause; }},
      {{"a.x", "--keep", "colors,normals", "--max-size", "16384", "--padding", "0", "--threads",
        "3", "--preview", "p.svg", "--depfile", "d.d", "--pack", "p.png", "--loose-names",
        "--check", "--single-material", "--merge-meshes"},
       Files{"a.x"},
       [](const CommandLine& c) {
         // 16384 and 0 are the edges of their ranges: 16385 and -1 are refused in the next test.
         const MergeOptions& o = c.options;
         return c.writing.keepColors && c.writing.keepNormals && o.pack.settings.maxSize == 16384 &&
                o.pack.settings.padding == 0 && o.threads == 3 && o.preview &&
                o.previewPath == "p.svg" && c.depfileGiven && c.depfilePath == "d.d" &&
                o.pack.enabled && o.pack.atlasPath == "p.png" && o.looseNames && o.check &&
                o.singleMaterial && c.writing.mergeMeshes;
       }},
      // DDS pages take a padding of their own unless one is given.
      {{"a.x", "--page-format", "dds", "--png-level", "9"},
       Files{"a.x"},
       [](const CommandLine& c) {
         // With no "--padding", choosing dds replaces the usual 2 with kDdsLeastPadding. Level 9
         // is the highest taken, as 10 is refused below.
         const PackSettings& s = c.options.pack.settings;
         return s.pageFormat == PageFormat::dds && s.padding == kDdsLeastPadding && s.pngLevel == 9;
       }},
      {{"a.x", "--padding", "8", "--page-format", "dds", "--page-format", "dds"},
       Files{"a.x"},
       [](const CommandLine& c) {
         // A given padding of 8 survives the page format, even when that option is repeated.
         return c.options.pack.settings.pageFormat == PageFormat::dds &&
                c.options.pack.settings.padding == 8;
       }},
      {{"a.x", "--version", "-h"},
       Files{"a.x"},
       [](const CommandLine& c) { return c.showHelp && c.showVersion; }},
      {{"a.x"},
       Files{"a.x"},
       [](const CommandLine& c) {
         // The defaults with no options at all. The thread count is compared with the machine's
         // own, since it differs from one machine to another.
         const MergeOptions& o = c.options;
         return o.threads == machineThreadCount() && !o.check && !o.preview && !o.pack.enabled &&
                o.pack.settings.maxSize == 4096 && o.pack.settings.padding == 2 &&
                o.pack.settings.pageFormat == PageFormat::png &&
                o.pack.settings.pngLevel == kDefaultPngLevel && !c.outputGiven &&
                !c.writing.keepNormals && !o.singleMaterial && !c.writing.mergeMeshes;
       }},
  };
  for (const Case& c : cases) {
    const std::string shownArgs = ::testing::PrintToString(c.args);
    Parse result = parse(c.args);
    // Stops the whole test on a refusal, because the settings compared next would mean nothing.
    ASSERT_TRUE(result.accepted) << shownArgs << "\n" << result.printed;
    EXPECT_EQ(result.printed, "") << shownArgs;
    EXPECT_EQ(result.commandLine.inputPaths, c.files) << shownArgs;
    EXPECT_TRUE(c.holds(result.commandLine)) << shownArgs;
  }
}

TEST(CommandLine, ABadOptionIsRefusedWithItsMessageAndTheUsageLine) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The first bad option decides the message: "--frobnicate" is reported, not the "--atlas" after
  // it that lacks a value. A value joined with "=" makes the whole word an unknown option, and
  // numbers take no "+" sign.
  const std::vector<Case> cases = {
      {{"a.x", "--atlas"}, shown<Text::optionWithoutValue>("--atlas")},
      {{"a.x", "-o"}, shown<Text::optionWithoutValue>("-o")},
      {{"a.x", "--frobnicate", "--atlas"}, shown<Text::unknownOption>("--frobnicate")},
      {{"--atlas=a.json", "a.x"}, shown<Text::unknownOption>("--atlas=a.json")},
      {{"a.x", "--keep", "normals,"}, shown<Text::unknownKeep>("normals,")},
      {{"a.x", "--keep", "normals,sheen"}, shown<Text::unknownKeep>("normals,sheen")},
      {{"a.x", "--max-size", "16385"}, shown<Text::badNumberValue>("16385")},
      {{"a.x", "--max-size", "0"}, shown<Text::badNumberValue>("0")},
      {{"a.x", "--padding", "-1"}, shown<Text::badNumberValue>("-1")},
      {{"a.x", "--padding", "257"}, shown<Text::badNumberValue>("257")},
      {{"a.x", "--threads", "0"}, shown<Text::badThreadCount>("0")},
      {{"a.x", "--threads", "+4"}, shown<Text::badThreadCount>("+4")},
      {{"a.x", "--threads", "1025"}, shown<Text::badThreadCount>("1025")},
      {{"a.x", "--encoding", "latin1"}, shown<Text::unknownEncoding>("latin1")},
      {{"a.x", "--lang", "fr"}, shown<Text::unknownLanguage>("fr")},
      {{"a.x", "--pack", "p.png", "--atlas", "a.json"}, shown<Text::packWithAtlas>()},
      {{"a.x", "--png-level", "0"}, shown<Text::badNumberValue>("0")},
      {{"a.x", "--png-level", "10"}, shown<Text::badNumberValue>("10")},
      {{"a.x", "--page-format", "DDS"}, shown<Text::unknownPageFormat>("DDS")},
      {{"a.x", "--padding", "3", "--page-format", "dds"},
       kWritesDds ? shown<Text::ddsPaddingTooSmall>(3) : shown<Text::ddsNotWritten>()},
  };
  for (const Case& c : cases) {
    Parse result = parse(c.args);
    EXPECT_FALSE(result.accepted) << ::testing::PrintToString(c.args);
    // Compared whole rather than searched, so a second message, or the usage line ahead of the
    // message, fails too.
    EXPECT_EQ(result.printed, c.message + shown<Text::usage>()) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, TheLanguageHoldsForEveryMessageWhereverItStands) {
  // The unknown option stands before "--lang", yet its message must already be English, so the
  // language has to be settled before any refusal is printed.
  Parse late = parse({"a.x", "--frobnicate", "--lang", "en"});
  EXPECT_FALSE(late.accepted);
  EXPECT_EQ(late.printed, english(Text::unknownOption, "--frobnicate") + english(Text::usage));
  // "--lang" as another option's value chooses nothing.
  Parse taken = parse({"-o", "--lang", "en", "--frobnicate"});
  EXPECT_FALSE(taken.accepted);
  // "-o" has used up "--lang", which leaves "en" as an input file and the message in Japanese.
  EXPECT_EQ(taken.printed, shown<Text::unknownOption>("--frobnicate") + shown<Text::usage>());
  // Nor after the end of the options.
  Parse filed = parse({"--", "--lang", "en"});
  EXPECT_TRUE(filed.accepted);
  EXPECT_EQ(filed.commandLine.inputPaths, (std::vector<std::string>{"--lang", "en"}));
}

TEST(CommandLine, EveryOptionOfTheTableIsNamedOnceAndFitsTheHelpsColumn) {
  // Long and short names share one set, so a name used twice is caught whichever kind it is.
  std::set<std::string> names;
  for (const OptionRow& row : optionTable()) {
    const std::string longName = row.longName;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // name begins with "--".
    EXPECT_EQ(longName.rfind("--", 0), 0u) << longName;
    EXPECT_TRUE(names.insert(longName).second) << longName;
    if (row.shortName) {
      // Two characters, as in "-o" or "-h".
      EXPECT_EQ(std::string(row.shortName).size(), 2u) << longName;
      EXPECT_TRUE(names.insert(row.shortName).second) << row.shortName;
    }
    // The help names the value of every option that takes one.
    EXPECT_EQ(row.valueName != nullptr, takesValue(row)) << longName;
    // An entry may fill the column exactly, but not pass it.
    EXPECT_LE(optionColumn(row).size(), kHelpColumnWidth) << longName;
  }
}

}  // namespace
