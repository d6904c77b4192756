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

// A one-triangle mesh on texture t<texture>.png; `coordinates` a list as the format writes it.
std::string smallMesh(int number, int texture, const std::string& coordinates) {
  return "Mesh m" + std::to_string(number) +
         " {\n 3; 0;0;0;, 1;0;0;, 0;1;0;;\n 1; 3;0,1,2;;\n MeshMaterialList { 1; 1; 0;;"
         " Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"t" +
         std::to_string(texture) + ".png\"; } } }\n" + coordinates + "}\n";
}

// The files of a run over many small inputs: most plain, some whose read prints lines on either
// stream or fails, one too large to be read ahead, one missing.
std::vector<std::string> manySmallInputs(const std::string& dir) {
  const std::string header = "xof 0303txt 0032\n";
  const std::string coordinates = " MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; }\n";
  std::vector<std::string> paths;
  for (int i = 0; i < 320; ++i) {
    std::string text = header + smallMesh(i, i % 3, coordinates);
    switch (i % 40) {
      case 7:  // no coordinates: a note on standard error
        text = header + smallMesh(i, 1, "");
        break;
      case 13:  // a number too large for a float: a line on standard output, the file left out
        text = header + smallMesh(i, 2, " MeshTextureCoords { 3; 0;0;, 1e40;0;, 0;1;; }\n");
        break;
      case 19:  // cut short inside the mesh
        text = text.substr(0, text.size() / 2);
        break;
      case 23:  // not a model at all
        text = "hello";
        break;
      case 29:  // two meshes, the second with a material list that names no material
        text += smallMesh(i + 1000, 0, coordinates) +
                "Mesh q { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; "
                "3;0,1,2;; MeshMaterialList { 1; 1; 0;; { nothing } } }\n";
        break;
      default:
        break;
    }
    paths.push_back(dir + "/f" + std::to_string(i) + ".x");
    writeFile(paths.back(), text);
  }
  // Too large to be read ahead: the run reads it itself, between files that were.
  std::string large = header;
  for (int m = 0; large.size() <= kLargestReadFileView; ++m) large += smallMesh(m, 0, coordinates);
  writeFile(paths[100], large);
  paths[200] = dir + "/missing.x";
  return paths;
}

// Files read ahead on threads of their own print what their reads print, where a run on one
// thread prints it, and give the model it gives.
TEST(ThreadsDifferential, ManySmallFilesMergeAlikeOnAnyNumberOfThreads) {
  const std::string dir = makeTempDir();
  const std::vector<std::string> inputs = manySmallInputs(dir);
  std::string frames;
  for (int t = 0; t < 3; ++t) {
    frames += std::string(t ? ", " : "") + "\"t" + std::to_string(t) +
              ".png\": {\"frame\": {\"x\": " + std::to_string(16 * t) +
              ", \"y\": 0}, \"sourceSize\": {\"w\": 16, \"h\": 16}}";
  }
  writeFile(dir + "/atlas.json",
            "{\"frames\": {" + frames +
                "}, \"meta\": {\"image\": \"m.png\", \"size\": {\"w\": 64, \"h\": 16}}}");
  struct Run {
    std::string printed, noted, written;
    std::vector<std::string> leftOut;
  };
  auto merge = [&](size_t threads) {
    Run result;
    NoAnswers noAnswers;
    result.noted = captureStderr([&] {
      result.printed = captureStdout([&] {
        RunState run;
        run.inputPaths = inputs;
        run.atlasGiven = true;
        run.givenAtlasPath = dir + "/atlas.json";
        run.options.threads = threads;
        if (runMerge(run, noAnswers) != MergeResult::completed) return;
        result.leftOut = run.leftOutInputs;
        WriteOptions options;
        options.pool = run.pool.get();
        if (writeXFile(run.model, dir + "/out.x", options))
          result.written = readFile(dir + "/out.x");
      });
    });
    return result;
  };
  const Run one = merge(1);
  ASSERT_FALSE(one.written.empty());
  // The number too large, the cut, the not-a-model (8 of each) and the missing one.
  ASSERT_EQ(one.leftOut.size(), 25u);
  EXPECT_NE(one.printed.find("f13.x][m13]"), std::string::npos);  // the reader's own lines
  EXPECT_NE(one.noted.find("m7"), std::string::npos);
  for (size_t threads : {2, 5}) {
    const Run many = merge(threads);
    EXPECT_EQ(many.printed, one.printed) << threads << " threads";
    EXPECT_EQ(many.noted, one.noted) << threads << " threads";
    EXPECT_EQ(many.leftOut, one.leftOut) << threads << " threads";
    EXPECT_EQ(firstDifference(many.written, one.written), "") << threads << " threads";
  }
}

}  // namespace
