#include <cstdio>
#include <string>
#include <vector>

#include "../atlas/atlas.h"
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

bool readInputFiles(RunState& run, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    consolePrint("[%d] %s\n", i, argv[i]);
    if (!readXFile(run.model, argv[i])) continue;
    if (run.atlasLoaded && !checkTextureCoverage(run.model, run.atlasPath)) return false;
    if (buildPlacementTable(run.model, run.frames, run.atlasLoaded, run.placements) ==
        DialogueResult::endOfInput) {
      return false;
    }
  }
  return true;
}

}  // namespace

int runSequence(int argc, char** argv) {
  if (argc < 2) {
    consolePrint("quorvix xFile\n");
    return kEndedEarly;
  }
  RunState run;
  run.atlasLoaded = runAtlasIntake(run.atlasPath, run.frames, run.mergedImageName,
                                   run.mergedWidth, run.mergedHeight);
  if (!readInputFiles(run, argc, argv)) return kEndedEarly;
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
  if (!remapTextureCoordinates(run.model, run.usageTables, run.placements, run.mergedWidth,
                               run.mergedHeight)) {
    return kEndedEarly;
  }
  collapseMaterials(run.model, run.mergedImageName);
  if (!writeMergedOutput(run.model, run.outputPath)) return kEndedEarly;
  return kCompleted;
}

int programEntry(int argc, char** argv) {
  int result = runSequence(argc, argv);
  if (result < 0) waitForKey();
  std::fflush(stdout);
  // Exit status 1 tells scripts the run ended early.
  return result < 0 ? 1 : 0;
}
