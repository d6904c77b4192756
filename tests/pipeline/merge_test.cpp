// The merge as one function over a run's own state: runs in one process share nothing, the
// dialogue's answers come from whatever input the caller hands it, and an observer sees every
// step in order.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/pipeline.h"
#include "support/test_support.h"

namespace {

// Answers the dialogue from a fixed list of words; nothing is read from standard input.
struct ScriptedInput : ConsoleInput {
  std::deque<std::string> words;
  bool readLine(std::string& line) override { return readWord(line); }
  bool readWord(std::string& word) override {
    if (words.empty()) return false;
    word = words.front();
    words.pop_front();
    return true;
  }
  NumberInput readNumber(long& value) override {
    std::string word;
    if (!readWord(word)) return NumberInput::endOfInput;
    value = std::stol(word);
    return NumberInput::ok;
  }
};

struct StepLog : MergeObserver {
  std::vector<std::pair<bool, MergeStep>> events;  // true when the step started
  void stepStarted(MergeStep step) override { events.emplace_back(true, step); }
  void stepEnded(MergeStep step) override { events.emplace_back(false, step); }
};

// The bundled example in a fresh folder; returns the path of its ".x" file.
std::string copyExample() {
  const std::string examples = std::string(QUORVIX_TEST_DATA) + "/../../examples";
  std::string dir = makeTempDir();
  writeFile(dir + "/house.x", readFile(examples + "/house.x"));
  writeFile(dir + "/house_atlas.json", readFile(examples + "/house_atlas.json"));
  return dir + "/house.x";
}

TEST(RunMerge, ASecondRunInTheSameProcessSeesNothingOfTheFirst) {
  const std::string scene = copyExample();
  RunState first;
  first.inputPaths = {scene};
  first.atlasGiven = true;
  first.givenAtlasPath = scene.substr(0, scene.size() - 2) + "_atlas.json";
  ScriptedInput noAnswers;
  captureStdout([&] { EXPECT_EQ(runMerge(first, noAnswers), MergeResult::completed); });
  ASSERT_TRUE(first.atlas.loaded);

  // No description this time: every texture and the merged texture are asked for, and only the
  // script answers (standard input is empty).
  RunState second;
  second.inputPaths = {scene};
  second.atlasGiven = true;
  second.givenAtlasPath = scene + ".missing.json";
  ScriptedInput answers;
  answers.words = {"10", "10", "0",  "0", "20",        "20",  "10", "0",
                   "30", "30", "30", "0", "typed.png", "100", "50"};
  provideStdin("");
  std::string printed;
  printed = captureStdout([&] { EXPECT_EQ(runMerge(second, answers), MergeResult::completed); });
  EXPECT_TRUE(answers.words.empty()) << printed;
  EXPECT_FALSE(second.atlas.loaded);
  ASSERT_EQ(second.atlas.frames.frames.size(), 3u);
  EXPECT_EQ(second.atlas.frames.frames[0].name, "wall.tga");  // not mapped without a description
  EXPECT_EQ(second.atlas.pages.at(0).imageName, "typed.png");
  ASSERT_EQ(second.model.materials.size(), 1u);
  EXPECT_STREQ(second.model.materials[0].textureFileName, "typed.png");
  // Vertex 0 of the wall, at (0, 1) of a 10x10 texture placed at (0, 0) of 100x50.
  EXPECT_EQ(second.model.meshes[0].texCoords[0].u, 0.0f);
  EXPECT_EQ(second.model.meshes[0].texCoords[0].v, 0.2f);
  EXPECT_STREQ(first.model.materials[0].textureFileName, "house_atlas.png");
}

TEST(RunMerge, TheObserverSeesEveryStepStartAndEndInOrder) {
  const std::string scene = copyExample();
  RunState run;
  run.inputPaths = {scene, scene};
  run.atlasGiven = true;
  run.givenAtlasPath = scene.substr(0, scene.size() - 2) + "_atlas.json";
  run.options.check = true;
  StepLog log;
  ScriptedInput noAnswers;
  captureStdout([&] { EXPECT_EQ(runMerge(run, noAnswers, &log), MergeResult::completed); });
  const MergeStep expected[] = {
      MergeStep::atlasIntake, MergeStep::readFile,
      MergeStep::coverage,    MergeStep::placement,
      MergeStep::readFile,    MergeStep::coverage,
      MergeStep::placement,   MergeStep::placementPositions,
      MergeStep::vertexUsage, MergeStep::checkWarnings,
      MergeStep::remap,       MergeStep::collapse,
  };
  ASSERT_EQ(log.events.size(), 2 * std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(log.events[2 * i], std::make_pair(true, expected[i])) << i;
    EXPECT_EQ(log.events[2 * i + 1], std::make_pair(false, expected[i])) << i;
  }

  // A run that ends early still ends the step it ended in, and reaches no later step.
  RunState broken;
  broken.inputPaths = {scene};
  broken.atlasGiven = true;
  broken.givenAtlasPath = scene + ".missing.json";
  StepLog brokenLog;
  captureStdout(
      [&] { EXPECT_EQ(runMerge(broken, noAnswers, &brokenLog), MergeResult::endedEarly); });
  ASSERT_FALSE(brokenLog.events.empty());
  EXPECT_EQ(brokenLog.events.back(), std::make_pair(false, MergeStep::placement));
}

}  // namespace
