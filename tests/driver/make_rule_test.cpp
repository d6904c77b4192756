// The dependency file's rule: names spelled as GNU make reads them back, and names that make
// cannot spell or that ninja would read otherwise refused before anything is written. That make
// and ninja read the spelled names back is shown with the programs themselves by
// depfile_make_test.py.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "robustness/limited_child.h"
#include "support/messages.h"
#include "support/test_support.h"

namespace {

const std::string kData = QUORVIX_TEST_DATA;

TEST(MakeRule, NamesAreSpelledAsMakeReadsThemBack) {
  const struct {
    std::vector<std::string> targets;
    std::vector<std::string> prerequisites;
    std::string rule;
  } cases[] = {
      {{"out.x"}, {"in.x", "atlas.json"}, "out.x: in.x atlas.json\n"},
      {{"my out.x", "a#1.png"}, {"cost $5.x"}, "my\\ out.x a\\#1.png: cost\\ $$5.x\n"},
      {{"C:\\work\\out.x"}, {"d:e.x"}, "C\\:\\work\\out.x: d\\:e.x\n"},
      // A "%" is a pattern only among the targets.
      {{"out.x"}, {"100%.png", "a\\%b.png"}, "out.x: 100%.png a\\%b.png\n"},
      // Make halves the backslashes before a blank it keeps.
      {{"a\\ b.x", "c\\\\ d.x"}, {"e\\ f.x"}, "a\\\\\\ b.x c\\\\\\\\\\ d.x: e\\\\\\ f.x\n"},
      {{"\xE6\x97\xA5\xE6\x9C\xAC.x", "\x96\xD8.png"},
       {"(1) {2} !@+,~.x"},
       "\xE6\x97\xA5\xE6\x9C\xAC.x \x96\xD8.png: (1)\\ {2}\\ !@+,~.x\n"},
      {{"out.x"}, {}, "out.x:\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(makeRule(c.targets, c.prerequisites), c.rule);
    for (const std::string& target : c.targets) {
      EXPECT_TRUE(readsBackFromMakeRule(target, MakeRole::target)) << target;
    }
    for (const std::string& prerequisite : c.prerequisites) {
      EXPECT_TRUE(readsBackFromMakeRule(prerequisite, MakeRole::prerequisite)) << prerequisite;
    }
  }
}

TEST(MakeRule, NamesMakeCannotSpellOrNinjaReadsOtherwiseAreRefused) {
  const struct {
    const char* name;
    bool asTarget;
    bool asPrerequisite;
  } cases[] = {
      // Make cannot spell these.
      {"a\nb.x", false, false},
      {"a=b.x", false, false},
      {"a;b.x", false, false},
      {"a|b.x", false, false},
      // Ninja ends a name at these, with or without a backslash.
      {"a\tb.x", false, false},
      {"a\rb.x", false, false},
      {"a\x01"
       "b.x",
       false, false},
      {"a\x7f"
       "b.x",
       false, false},
      {"Bob's.x", false, false},
      {"a\"b.x", false, false},
      {"a&b.x", false, false},
      {"a*b.x", false, false},
      {"a?b.x", false, false},
      {"a<b>.x", false, false},
      {"a^b.x", false, false},
      {"a`b.x", false, false},
      // Make reads a pattern, a home folder, an archive's member.
      {"a[1].x", false, false},
      {"~/a.x", false, false},
      {"lib(member)", false, false},
      // Ninja keeps the backslash make drops, or reads the end otherwise.
      {"a\\#b.x", false, false},
      {"a\\:b.x", false, false},
      {"a\\$b.x", false, false},
      {"a.x\\", false, false},
      {"a.x:", false, false},
      {"", false, false},
      // A target's "%" is spelled "\%", which ninja keeps; make joins a target's trailing
      // blank with the next target.
      {"50%.x", false, true},
      {"a.x ", false, true},
      // What both read back.
      {"a(1).x", true, true},
      {"a]b.x", true, true},
      {"x~.x", true, true},
      {"#1 $2: 3.x", true, true},
      {"a\\ b.x", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readsBackFromMakeRule(c.name, MakeRole::target), c.asTarget) << c.name;
    EXPECT_EQ(readsBackFromMakeRule(c.name, MakeRole::prerequisite), c.asPrerequisite) << c.name;
  }
}

struct ProgramRun {
  int status = -1;
  std::string out;
};

// `quorvix --no-pause --depfile merged.d ARGS` in `dir` with `input` as standard input, in a
// child (the options set the console's language for the process).
ProgramRun runIn(const std::string& dir, const std::vector<std::string>& args,
                 const std::string& input) {
  std::vector<std::string> words = {"quorvix", "--no-pause", "--depfile", "merged.d"};
  words.insert(words.end(), args.begin(), args.end());
  const std::string side = makeTempDir();
  ChildOutcome outcome = runInLimitedChild(ChildLimits{}, [&] {
    if (chdir(dir.c_str()) != 0) return false;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    provideStdin(input);
    int status = -1;
    const std::string out =
        captureStdout([&] { status = programEntry(static_cast<int>(words.size()), argv.data()); });
    writeFile(side + "/out", out);
    writeFile(side + "/status", std::to_string(status));
    return true;
  });
  ProgramRun run;
  EXPECT_TRUE(outcome.finished && outcome.result) << outcome.how;
  if (outcome.finished && outcome.result) run.status = std::stoi(readFile(side + "/status"));
  run.out = readFile(side + "/out");
  std::filesystem::remove_all(side);
  return run;
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(DepfileNames, ANameTheRuleCannotHoldEndsTheRunBeforeAnythingIsWritten) {
  const std::string house = readFile(kData + "/../../examples/house.x");
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* named;
    std::string input;
  } cases[] = {
      {"an output, known from the command line",
       {"--atlas", "atlas.json", "-o", "a;b.x", "house.x"},
       "a;b.x",
       ""},
      {"an input", {"--atlas", "atlas.json", "-o", "merged.x", "Bob's.x"}, "Bob's.x", ""},
      {"an atlas typed at the prompt", {"house.x"}, "[atlas].json", "[atlas].json\n"},
      {"a page of --pack", {"--pack", "50%.png", "house.x"}, "50%.png", ""},
      // Known only once the images are found, after the picture's path is; neither is written.
      {"a texture image found by --pack",
       {"--pack", "atlas.png", "--preview", "uv.svg", "-o", "merged.x", "house.x"},
       "side?.png",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string dir = makeTempDir();
    std::string model = house;
    model.replace(model.find("\"side.png\""), 10, "\"side?.png\"");
    writeFile(dir + "/house.x", model);
    writeFile(dir + "/Bob's.x", house);
    writeFile(dir + "/atlas.json", readFile(kData + "/../../examples/house_atlas.json"));
    writeFile(dir + "/[atlas].json", readFile(dir + "/atlas.json"));
    writeFile(dir + "/wall.tga", readFile(kData + "/pack/small.tga"));
    writeFile(dir + "/side?.png", readFile(kData + "/pack/small.png"));
    writeFile(dir + "/roof.png", readFile(kData + "/pack/small.png"));
    const std::set<std::string> before = entries(dir);
    ProgramRun run = runIn(dir, c.args, c.input);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(shown<Text::depfileCannotName>(c.named)), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(shown<Text::completed>()), std::string::npos) << run.out;
    EXPECT_EQ(entries(dir), before);
  }
}

}  // namespace
