#include <cstdio>
#include <string>

#include "../pipeline/pipeline.h"
#include "../xwrite/xwrite.h"
#include "driver.h"

namespace {

constexpr int kCompleted = 0;
constexpr int kEndedEarly = -1;

}  // namespace

namespace {

std::string outputPathFor(const CommandLine& commandLine) {
  return commandLine.outputGiven ? commandLine.outputPath : commandLine.inputPaths.back() + "_m.x";
}

// The output and the picture must not replace a file the run reads, nor each other; refused
// before anything is read, with the path named.
bool writesOnlyWhatItMay(const CommandLine& commandLine) {
  std::vector<std::string> written = {outputPathFor(commandLine)};
  if (commandLine.previewGiven) written.push_back(commandLine.previewPath);
  std::vector<std::string> read = commandLine.inputPaths;
  if (commandLine.atlasGiven) read.push_back(commandLine.atlasPath);
  for (const std::string& target : written) {
    for (const std::string& source : read) {
      if (namesOneFile(target, source)) {
        printText(Text::outputIsAnInput, target.c_str());
        return false;
      }
    }
  }
  if (commandLine.previewGiven && namesOneFile(written[0], written[1])) {
    printText(Text::outputIsAnInput, commandLine.previewPath.c_str());
    return false;
  }
  return true;
}

}  // namespace

RunState runStateFor(const CommandLine& commandLine) {
  RunState run;
  run.inputPaths = commandLine.inputPaths;
  run.atlasGiven = commandLine.atlasGiven;
  run.givenAtlasPath = commandLine.atlasPath;
  run.options.check = commandLine.check;
  run.options.preview = commandLine.previewGiven;
  run.options.previewPath = commandLine.previewPath;
  run.options.looseNames = commandLine.looseNames;
  run.writtenPaths = {outputPathFor(commandLine)};
  if (commandLine.previewGiven) run.writtenPaths.push_back(commandLine.previewPath);
  return run;
}

bool writeMergedOutput(const XFileData& model, const CommandLine& commandLine) {
  std::string outputPath =
      commandLine.outputGiven ? commandLine.outputPath : model.sourcePath + "_m.x";
  if (!writeXFile(model, outputPath, commandLine.keep)) return false;
  printText(Text::completed);
  if (!commandLine.noPause) waitForKey();
  return true;
}

int runSequence(const CommandLine& commandLine) {
  if (commandLine.inputPaths.empty()) {
    printText(Text::noInputFile);
    return kEndedEarly;
  }
  if (!writesOnlyWhatItMay(commandLine)) return kEndedEarly;
  RunState run = runStateFor(commandLine);
  if (runMerge(run, standardInput()) != MergeResult::completed) return kEndedEarly;
  return writeMergedOutput(run.model, commandLine) ? kCompleted : kEndedEarly;
}

int programEntry(int argc, char** argv) {
  CommandLine commandLine;
  if (!parseCommandLine(argc, argv, commandLine)) {
    std::fflush(stdout);
    return 2;
  }
  if (commandLine.showHelp || commandLine.showVersion) {
    if (commandLine.showHelp) printHelp();
    if (commandLine.showVersion) printText(Text::version, QUORVIX_VERSION);
    std::fflush(stdout);
    return 0;
  }
  int result = runSequence(commandLine);
  if (result < 0 && !commandLine.noPause) waitForKey();
  std::fflush(stdout);
  // Exit status 1 tells scripts the run ended early.
  return result < 0 ? 1 : 0;
}
