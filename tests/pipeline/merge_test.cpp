// The merge as one function over a run's own state: runs in one process share nothing, the
// dialogue's answers come from whatever input the caller hands it, and an observer sees every
// step in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/pipeline.h"
#include "support/messages.h"
#include "support/test_support.h"
#include "xwrite/xwrite.h"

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
  // The wall and the side share a look; the red roof keeps its own.
  ASSERT_EQ(second.model.materials.size(), 2u);
  EXPECT_STREQ(second.model.materials[0].textureFileName, "typed.png");
  EXPECT_STREQ(second.model.materials[1].textureFileName, "typed.png");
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

// Answers with `answer` after running `onFirstQuestion` once: the user changing a file while the
// run waits for them.
struct AnswerAfterAnEdit : ConsoleInput {
  std::function<void()> onFirstQuestion;
  std::string answer = "10";
  bool readLine(std::string& line) override { return readWord(line); }
  bool readWord(std::string& word) override {
    if (onFirstQuestion) std::exchange(onFirstQuestion, nullptr)();
    word = answer;
    return true;
  }
  NumberInput readNumber(long& value) override {
    if (onFirstQuestion) std::exchange(onFirstQuestion, nullptr)();
    value = 10;
    return NumberInput::ok;
  }
};

// Sets a file's times ten seconds back: a description the stamps can tell unchanged.
void settle(const std::string& path) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 10;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Adds an 8x8 frame named `frame` to the description, settled again where asked.
void addFrame(const std::string& description, const std::string& frame, bool settled) {
  std::string text = readFile(description);
  const std::string frames = "{\"frames\": {";
  text.insert(text.find(frames) + frames.size(),
              "\"" + frame + "\": {\"frame\": {\"x\":0,\"y\":0,\"w\":8,\"h\":8}, " +
                  "\"sourceSize\": {\"w\":8,\"h\":8}},");
  writeFile(description, text);
  if (settled) settle(description);
}

// Adds a frame to the description when the first file's coverage check starts, after the frame
// list was made: the check passes and the placement asks for the frame.
struct FrameAddedAfterIntake : MergeObserver {
  std::string descriptionPath;
  bool settled = false;  // the description's times set back after the change
  bool added = false;
  void stepStarted(MergeStep step) override {
    if (step != MergeStep::coverage || added) return;
    added = true;
    addFrame(descriptionPath, "extra.png", settled);
  }
};

// Files are read ahead of the one the run works on, but a question at the console stops that:
// a file changed while the user answers is read as it is after the answer.
TEST(RunMerge, AFileChangedWhileAQuestionWaitsIsReadAsItIsAfterTheAnswer) {
  const std::string scene = copyExample();
  const std::string dir = scene.substr(0, scene.rfind('/'));
  const std::string house = readFile(scene);
  const std::string first = dir + "/first.x";
  std::string asking = house;
  asking.replace(asking.find("roof.png"), 8, "extra.png");
  writeFile(first, asking);
  RunState run;
  run.inputPaths = {first};
  for (int i = 0; i < 40; ++i) {
    run.inputPaths.push_back(dir + "/later" + std::to_string(i) + ".x");
    writeFile(run.inputPaths.back(), house);
  }
  run.atlasGiven = true;
  run.givenAtlasPath = dir + "/house_atlas.json";
  run.options.threads = 4;
  run.pool = startWorkerPool(4);
  FrameAddedAfterIntake observer;
  observer.descriptionPath = run.givenAtlasPath;
  AnswerAfterAnEdit input;
  std::string changed = house;
  changed.replace(changed.find("2.0;1.0;0.0;"), 12, "2.0;7.0;0.0;");
  input.onFirstQuestion = [&] { writeFile(run.inputPaths.back(), changed); };
  const std::string printed =
      captureStdout([&] { EXPECT_EQ(runMerge(run, input, &observer), MergeResult::completed); });
  ASSERT_TRUE(observer.added);
  EXPECT_FALSE(input.onFirstQuestion) << printed;
  ASSERT_EQ(run.model.meshes.size(), run.inputPaths.size());
  EXPECT_EQ(run.model.meshes.back().vertices[5].y, 7.0f);
  EXPECT_EQ(run.model.meshes[1].vertices[5].y, 1.0f);
}

// Between small files the description is told unchanged by its stamps now and then only; after
// a question it is looked at again at once: a frame the user added while answering covers the
// next file.
TEST(RunMerge, ADescriptionChangedWhileAQuestionWaitsCoversTheNextFile) {
  const std::string scene = copyExample();
  const std::string dir = scene.substr(0, scene.rfind('/'));
  const std::string house = readFile(scene);
  RunState run;
  run.atlasGiven = true;
  run.givenAtlasPath = dir + "/house_atlas.json";
  settle(run.givenAtlasPath);
  std::string asking = house;
  asking.replace(asking.find("roof.png"), 8, "extra.png");
  run.inputPaths = {dir + "/first.x"};
  writeFile(run.inputPaths.back(), asking);
  std::string later = house;
  later.replace(later.find("roof.png"), 8, "roof2.png");
  for (int i = 0; i < 3; ++i) {
    run.inputPaths.push_back(dir + "/later" + std::to_string(i) + ".x");
    writeFile(run.inputPaths.back(), later);
  }
  FrameAddedAfterIntake observer;
  observer.descriptionPath = run.givenAtlasPath;
  observer.settled = true;
  AnswerAfterAnEdit input;
  input.onFirstQuestion = [&] { addFrame(run.givenAtlasPath, "roof2.png", true); };
  const std::string printed =
      captureStdout([&] { EXPECT_EQ(runMerge(run, input, &observer), MergeResult::completed); });
  ASSERT_TRUE(observer.added);
  EXPECT_FALSE(input.onFirstQuestion) << printed;
  EXPECT_EQ(run.model.meshes.size(), run.inputPaths.size()) << printed;
}

TEST(RunMerge, ATexturedMeshWithoutCoordinatesMergesWithEachAtItsFramesCorner) {
  const std::string house = copyExample();
  std::string text = readFile(house);
  const size_t coords = text.find("  MeshTextureCoords {");
  text.erase(coords, text.find("}", coords) + 1 - coords);
  writeFile(house, text);
  RunState run;
  run.inputPaths = {house};
  run.atlasGiven = true;
  run.givenAtlasPath = house.substr(0, house.size() - 2) + "_atlas.json";
  ScriptedInput noAnswers;
  std::string noted;
  captureStdout([&] {
    noted = captureStderr([&] { EXPECT_EQ(runMerge(run, noAnswers), MergeResult::completed); });
  });
  EXPECT_EQ(noted, shown<Text::meshWithoutCoordinates>(house.c_str(), "HouseMesh"));
  // The wall's frame at (0, 0), the side's at (256, 0) and the roof's at (256, 128) of 512x256:
  // every corner of a face sits at its frame's top left.
  const TexCoord2 corners[] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 0.5f}};
  const MeshData& mesh = run.model.meshes.at(0);
  ASSERT_EQ(mesh.faces.size(), 3u);
  for (size_t f = 0; f < 3; ++f) {
    const MeshFace& face = mesh.faces[f];
    for (int32_t c = 0; c < face.indexCount; ++c) {
      const TexCoord2& coord = mesh.texCoords.at(static_cast<size_t>(face.texCoordIndices[c]));
      EXPECT_EQ(coord.u, corners[f].u) << f;
      EXPECT_EQ(coord.v, corners[f].v) << f;
    }
  }
}

// A mesh passed through (its coordinates a cube map's, in FVFData) beside the house, in every
// kind of run: its texture is neither looked up, asked for nor packed, its material stays its
// own, and its coordinates stay out of the remapping and the check.
TEST(RunMerge, AMeshPassedThroughKeepsItsOwnMaterialInEveryKindOfRun) {
  const std::string house = copyExample();
  const std::string dir = house.substr(0, house.rfind('/'));
  const std::string sky = dir + "/sky.x";
  writeFile(sky, readFile(std::string(QUORVIX_TEST_DATA) + "/e2e/skybox.x"));
  auto expectSkyKept = [](const RunState& run) {
    ASSERT_EQ(run.model.meshes.size(), 2u);
    const MeshData& side = run.model.meshes[0];
    EXPECT_TRUE(side.passedThrough);
    EXPECT_TRUE(side.texCoords.empty());
    EXPECT_EQ(side.fvfData.size(), 12u);
    for (const MeshFace& face : side.faces) {
      EXPECT_STREQ(faceMaterial(run.model, face).textureFileName, "sky.dds");
    }
    for (const MeshFace& face : run.model.meshes[1].faces) {
      EXPECT_STRNE(faceMaterial(run.model, face).textureFileName, "sky.dds");
    }
  };
  ScriptedInput noAnswers;
  {
    SCOPED_TRACE("with the house's atlas and the check");
    RunState run;
    run.inputPaths = {sky, house};
    run.atlasGiven = true;
    run.givenAtlasPath = dir + "/house_atlas.json";
    run.options.check = true;
    std::string printed;
    captureStderr([&] {
      printed = captureStdout([&] { EXPECT_EQ(runMerge(run, noAnswers), MergeResult::completed); });
    });
    EXPECT_EQ(printed.find("sky.dds"), std::string::npos) << printed;
    EXPECT_NE(printed.find(textOf(Text::noWarnings)), std::string::npos) << printed;
    expectSkyKept(run);
    // The house's two looks, each merged, and the sky's own material.
    ASSERT_EQ(run.model.materials.size(), 3u);
    EXPECT_STREQ(run.model.materials[0].name, "Wall");
    EXPECT_STREQ(run.model.materials[0].textureFileName, "house_atlas.png");
    EXPECT_STREQ(run.model.materials[1].name, "Roof");
    EXPECT_STREQ(run.model.materials[2].textureFileName, "sky.dds");
  }
  {
    SCOPED_TRACE("without an atlas: the house's three textures and the merged one are asked for");
    RunState run;
    run.inputPaths = {sky, house};
    run.atlasGiven = true;
    run.givenAtlasPath = dir + "/missing.json";
    ScriptedInput answers;
    answers.words = {"10", "10", "0",  "0", "20",        "20",  "10", "0",
                     "30", "30", "30", "0", "typed.png", "100", "50"};
    provideStdin("");
    captureStderr(
        [&] { captureStdout([&] { EXPECT_EQ(runMerge(run, answers), MergeResult::completed); }); });
    EXPECT_TRUE(answers.words.empty());
    expectSkyKept(run);
  }
  {
    SCOPED_TRACE("packing: only the quad's image is looked for");
    writeFile(dir + "/small.png", readFile(std::string(QUORVIX_TEST_DATA) + "/pack/small.png"));
    writeFile(dir + "/quad.x",
              "xof 0303txt 0032\nMesh Quad { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
              " MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;\n"
              "  TextureFilename { \"small.png\"; } } }\n"
              " MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; } }\n");
    RunState run;
    run.inputPaths = {sky, dir + "/quad.x"};
    run.options.pack.enabled = true;
    run.options.pack.atlasPath = dir + "/packed.png";
    run.writtenPaths = {dir + "/quad.x_m.x"};
    std::string printed;
    captureStderr([&] {
      printed = captureStdout([&] { EXPECT_EQ(runMerge(run, noAnswers), MergeResult::completed); });
    });
    EXPECT_EQ(printed.find("sky.dds"), std::string::npos) << printed;
    expectSkyKept(run);
  }
}

TEST(RunMerge, TheLastInputIsReadOnce) {
  // Written behind the header kept when it was read, whatever the file holds by then.
  const std::string scene = copyExample();
  const std::string original = readFile(scene);
  RunState run;
  run.inputPaths = {scene};
  run.atlasGiven = true;
  run.givenAtlasPath = scene.substr(0, scene.size() - 2) + "_atlas.json";
  ScriptedInput noAnswers;
  captureStdout([&] { ASSERT_EQ(runMerge(run, noAnswers), MergeResult::completed); });
  const std::string output = scene + "_m.x";
  const std::string replaced =
      "xof 0303txt 0032\nFrame Other {\n FrameTransformMatrix {\n  "
      "2,0,0,0,0,2,0,0,0,0,2,0,1,2,3,1;;\n"
      " }\n Mesh Other {\n  0;\n  0;\n }\n}\n";
  const size_t firstMesh = original.find("Mesh HouseMesh");
  ASSERT_NE(firstMesh, std::string::npos);
  std::string asRead;
  for (const char* file : {"as read", "replaced", "gone"}) {
    SCOPED_TRACE(file);
    if (std::string(file) == "replaced") writeFile(scene, replaced);
    if (std::string(file) == "gone") std::filesystem::remove(scene);
    bool written = false;
    EXPECT_EQ(captureStdout([&] { written = writeXFile(run.model, output); }), "");
    ASSERT_TRUE(written);
    const std::string text = readFile(output);
    if (asRead.empty()) asRead = text;
    EXPECT_EQ(text.substr(0, firstMesh), original.substr(0, firstMesh));
    EXPECT_EQ(text, asRead);
  }
}

}  // namespace
