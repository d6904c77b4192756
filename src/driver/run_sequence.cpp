#include <cstdio>
#include <string>
#include <vector>

#include "../atlas/atlas.h"
#include "../preview/preview.h"
#include "../remap/remap.h"
#include "../xread/xread.h"
#include "driver.h"

namespace {

// Everything one run works on; created after the command-line check, released on return.
struct RunState {
  XFileData model;
  std::string atlasPath;
  bool atlasLoaded = false;
  AtlasFrameList frames;
  std::string mergedImageName;
  int32_t mergedWidth = 0;
  int32_t mergedHeight = 0;
  TexturePlacementTable placements;
  std::vector<VertexUsageTable> usageTables;
  std::string outputPath;
};

constexpr int kCompleted = 0;
constexpr int kEndedEarly = -1;

bool readInputFiles(RunState& run, const std::vector<std::string>& paths) {
  for (size_t i = 0; i < paths.size(); ++i) {
    consolePrint("[%d] %s\n", static_cast<int>(i + 1), paths[i].c_str());
    if (!readXFile(run.model, paths[i].c_str())) continue;
    if (run.atlasLoaded && !checkTextureCoverage(run.model, run.atlasPath)) return false;
    if (buildPlacementTable(run.model, run.frames, run.atlasLoaded, run.placements) ==
        DialogueResult::endOfInput) {
      return false;
    }
  }
  return true;
}

}  // namespace

int runSequence(const CommandLine& commandLine) {
  if (commandLine.inputPaths.empty()) {
    consolePrint("quorvix xFile\n");
    return kEndedEarly;
  }
  RunState run;
  run.atlasLoaded =
      runAtlasIntake(commandLine.atlasGiven ? &commandLine.atlasPath : nullptr, run.atlasPath,
                     run.frames, run.mergedImageName, run.mergedWidth, run.mergedHeight);
  if (!readInputFiles(run, commandLine.inputPaths)) return kEndedEarly;
  if (run.model.materials.empty()) {
    // Nothing to merge, and no material to carry the merged texture.
    consolePrint("Error : マテリアルがありません\n");
    return kEndedEarly;
  }
  if (!run.atlasLoaded && askMergedTexture(run.mergedImageName, run.mergedWidth,
                                           run.mergedHeight) == DialogueResult::endOfInput) {
    return kEndedEarly;
  }
  resolvePlacementPositions(run.placements, run.frames);
  if (!gatherVertexUsage(run.model, run.usageTables)) return kEndedEarly;
  // The warnings look at the coordinates as the files gave them, before anything moves.
  if (commandLine.check || commandLine.previewGiven) {
    printCheckWarnings(run.model, run.frames, run.mergedWidth, run.mergedHeight);
  }
  if (!remapTextureCoordinates(run.model, run.usageTables, run.placements, run.mergedWidth,
                               run.mergedHeight)) {
    return kEndedEarly;
  }
  // Drawn before the collapse, while every face still names its source texture.
  if (commandLine.previewGiven) {
    std::vector<std::string> filesRead = commandLine.inputPaths;
    filesRead.push_back(run.atlasPath);
    if (!writeUvPreview(commandLine.previewPath, run.model, run.placements, run.frames,
                        MergedTexture{run.mergedImageName, run.mergedWidth, run.mergedHeight},
                        run.atlasPath, filesRead)) {
      return kEndedEarly;
    }
  }
  collapseMaterials(run.model, run.mergedImageName);
  if (!writeMergedOutput(run.model, commandLine.outputGiven ? &commandLine.outputPath : nullptr,
                         !commandLine.noPause, run.outputPath)) {
    return kEndedEarly;
  }
  return kCompleted;
}

int programEntry(int argc, char** argv) {
  CommandLine commandLine;
  if (!parseCommandLine(argc, argv, commandLine)) {
    std::fflush(stdout);
    return 2;
  }
  if (commandLine.showHelp || commandLine.showVersion) {
    if (commandLine.showHelp) printHelp();
    if (commandLine.showVersion) consolePrint("quorvix %s\n", QUORVIX_VERSION);
    std::fflush(stdout);
    return 0;
  }
  int result = runSequence(commandLine);
  if (result < 0 && !commandLine.noPause) waitForKey();
  std::fflush(stdout);
  // Exit status 1 tells scripts the run ended early.
  return result < 0 ? 1 : 0;
}
