// The whole merge on one thread and on several gives the same lines and the same bytes: over the
// corpus of real exporters' files (read and written), over generated scenes (merged whole) and
// over generated scenes damaged where their long lists are read in pieces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "support/doubles.h"
#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

struct Outcome {
  std::string printed;
  std::string written;
};

// Reads a file and writes it back, on `threads` threads.
Outcome readAndWrite(const std::string& path, const std::string& output, size_t threads) {
  std::unique_ptr<WorkerPool> pool = startWorkerPool(threads);
  Outcome outcome;
  outcome.printed = captureStdout([&] {
    XFileData model;
    if (!readXFile(model, path.c_str(), pool.get())) return;
    WriteOptions options;
    options.keepNormals = options.keepColors = true;
    options.pool = pool.get();
    if (writeXFile(model, output, options)) outcome.written = readFile(output);
  });
  return outcome;
}

TEST(ThreadsDifferential, CorpusFilesReadAndWriteAlikeOnAnyNumberOfThreads) {
  SKIP_WITHOUT_CORPUS();
  const std::string corpus = corpusFolder();
  const std::string dir = makeTempDir();
  for (const char* name :
       {"BCN_Epileptic.X", "Testwuson.X", "anim_test.x", "kwxport_test_cubewithvcolors.x",
        "sdk_ChessPawn.x", "sdk_chair.x", "sdk_dwarf_compressed.x", "sdk_mslogo_binary.x",
        "sdk_shapes1.x", "sdk_teapot_binary.x", "test.x", "test_cube_binary.x",
        "test_cube_compressed.x", "test_cube_text.x", "lenient/sdk_airplane_2.x",
        "lenient/sdk_tiger.x", "lenient/sdk_ball_binary.x", "lenient/sdk_skybox01.x"}) {
    SCOPED_TRACE(name);
    const std::string path = corpus + "/" + name;
    const Outcome one = readAndWrite(path, dir + "/out.x", 1);
    for (size_t threads : {2, 6}) {
      const Outcome many = readAndWrite(path, dir + "/out.x", threads);
      EXPECT_EQ(many.printed, one.printed) << threads << " threads";
      EXPECT_EQ(firstDifference(many.written, one.written), "") << threads << " threads";
    }
  }
}

// Merges a scene with its atlas on `threads` threads and writes it.
Outcome mergeAndWrite(const std::string& scene, const std::string& atlas, const std::string& output,
                      size_t threads) {
  NoAnswers noAnswers;
  Outcome outcome;
  outcome.printed = captureStdout([&] {
    RunState run;
    run.inputPaths = {scene};
    run.atlasGiven = true;
    run.givenAtlasPath = atlas;
    run.options.threads = threads;
    if (runMerge(run, noAnswers) != MergeResult::completed) return;
    WriteOptions options;
    options.keepNormals = true;
    options.pool = run.pool.get();
    if (writeXFile(run.model, output, options)) outcome.written = readFile(output);
  });
  return outcome;
}

TEST(ThreadsDifferential, GeneratedScenesMergeAlikeOnAnyNumberOfThreads) {
  const std::string genmesh = std::string(QUORVIX_TEST_DATA) + "/../../bench/genmesh";
  const std::string dir = makeTempDir();
  // Large enough for every list to be read, remapped and written in pieces; 8 and 3 textures.
  for (const char* arguments : {"90000 8", "40000 3"}) {
    SCOPED_TRACE(arguments);
    const std::string command =
        "python3 '" + genmesh + "' " + arguments + " '" + dir + "/grid.x' '" + dir + "/grid.json'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Outcome one = mergeAndWrite(dir + "/grid.x", dir + "/grid.json", dir + "/out.x", 1);
    ASSERT_FALSE(one.written.empty());
    for (size_t threads : {3, 8}) {
      const Outcome many =
          mergeAndWrite(dir + "/grid.x", dir + "/grid.json", dir + "/out.x", threads);
      EXPECT_EQ(many.printed, one.printed) << threads << " threads";
      EXPECT_EQ(firstDifference(many.written, one.written), "") << threads << " threads";
    }
  }
}

// The damage a careless edit or a cut download does, each put somewhere in the text.
std::string damaged(std::string text, std::mt19937& random) {
  const size_t at = random() % text.size();
  switch (random() % 10) {
    case 0:
      return text.erase(at, 1 + random() % 200);
    case 1:
      return text.insert(at, "// c;,\n");
    case 2:
      return text.insert(at, "# x\n");
    case 3:
      return text.insert(at, "\"q;,");
    case 4:
      return text.replace(at, 1, 1, "a;,.-+e{} \n"[random() % 11]);
    case 5:
      return text.insert(at, std::string(1020 + random() % 8, '1'));
    case 6:
      return text.substr(0, at);
    case 7:
      return text.insert(at, 1, '\0');
    case 8:
      return text.insert(at, "1e40,");
    default:
      return text.insert(at, ";;");
  }
}

TEST(ThreadsDifferential, DamagedScenesEndAlikeOnAnyNumberOfThreads) {
  const std::string genmesh = std::string(QUORVIX_TEST_DATA) + "/../../bench/genmesh";
  const std::string dir = makeTempDir();
  const std::string command =
      "python3 '" + genmesh + "' 20000 3 '" + dir + "/grid.x' '" + dir + "/grid.json'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string scene = readFile(dir + "/grid.x");
  std::mt19937 random(20261225);
  for (int i = 0; i < 40; ++i) {
    const std::string text = damaged(scene, random);
    SCOPED_TRACE("damage " + std::to_string(i));
    writeFile(dir + "/damaged.x", text);
    const Outcome one = mergeAndWrite(dir + "/damaged.x", dir + "/grid.json", dir + "/out.x", 1);
    const Outcome many = mergeAndWrite(dir + "/damaged.x", dir + "/grid.json", dir + "/out.x", 4);
    EXPECT_EQ(many.printed, one.printed);
    EXPECT_EQ(firstDifference(many.written, one.written), "");
  }
}

}  // namespace
