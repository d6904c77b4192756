#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "../pipeline/pipeline.h"
#include "../preview/preview.h"
#include "../xwrite/xwrite.h"
#include "driver.h"

namespace {

// The paths as one list for a message.
std::string listed(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) list += (list.empty() ? "" : ", ") + path;
  return list;
}

// The merged file's path: the one given, or the last input's with "_m.x" appended.
std::string outputPathOf(const CommandLine& commandLine) {
  return commandLine.outputGiven ? commandLine.outputPath : commandLine.inputPaths.back() + "_m.x";
}

// What the run writes beside the atlas, the merged file first.
std::vector<std::string> filesWrittenBy(const CommandLine& commandLine) {
  std::vector<std::string> written = {outputPathOf(commandLine)};
  if (commandLine.options.preview) written.push_back(commandLine.options.previewPath);
  if (commandLine.depfileGiven) written.push_back(commandLine.depfilePath);
  return written;
}

// The output and the picture must not replace a file the run reads, nor each other; refused
// before anything is read, with the path named.
bool writesOnlyWhatItMay(const CommandLine& commandLine, WorkerPool* pool) {
  std::vector<std::string> written = filesWrittenBy(commandLine);
  if (commandLine.options.pack.enabled) {
    // The first page and the description; further pages are checked as they are laid out.
    AtlasFileNames names = atlasFileNames(commandLine.options.pack.atlasPath, 1,
                                          commandLine.options.pack.settings.pageFormat);
    written.push_back(names.pagePaths.front());
    written.push_back(names.descriptionPath);
  }
  std::vector<std::string> read = commandLine.inputPaths;
  if (commandLine.atlasGiven) read.push_back(commandLine.atlasPath);
  std::vector<PathKey> writtenKeys(written.size());
  std::vector<bool> keyed(written.size());
  for (size_t i = 0; i < written.size(); ++i) keyed[i] = pathKeyOf(written[i], writtenKeys[i]);
  // Each read path's key is found once and held against the few written ones, thousands of them
  // on the pool's threads (each asks the system about its file): many inputs cost no more each
  // than a few. A chunk notes the first written path that one of its paths names.
  constexpr size_t kPathsPerTask = 256;
  std::vector<size_t> firstNamed(chunkCount(read.size(), kPathsPerTask), written.size());
  forEachChunk(pool, read.size(), kPathsPerTask, [&](size_t chunk, size_t begin, size_t end) {
    PathKey key;
    for (size_t i = begin; i < end; ++i) {
      if (!pathKeyOf(read[i], key)) continue;
      for (size_t w = 0; w < firstNamed[chunk]; ++w) {
        if (keyed[w] && writtenKeys[w] == key) firstNamed[chunk] = w;
      }
    }
  });
  const size_t named =
      firstNamed.empty() ? written.size() : *std::min_element(firstNamed.begin(), firstNamed.end());
  if (named < written.size()) {
    printText<Text::outputIsAnInput>(written[named].c_str());
    return false;
  }
  // Nor may one of them replace another.
  std::set<PathKey> earlier;
  for (size_t i = 0; i < written.size(); ++i) {
    if (keyed[i] && !earlier.insert(writtenKeys[i]).second) {
      printText<Text::outputIsAnInput>(written[i].c_str());
      return false;
    }
  }
  return true;
}

// What the run read: the ".x" files that exist, and the description with its pages and the
// images it measured.
std::vector<std::string> filesRead(const RunState& run) {
  std::vector<std::string> read;
  for (const std::string& path : run.inputPaths) {
    if (pathExists(path)) read.push_back(path);
  }
  if (run.atlas.loaded) {
    for (const std::string& path : run.atlas.document.files) read.push_back(path);
  }
  for (const std::string& path : run.packedImagesRead) read.push_back(path);
  return read;
}

// What the dependency file names as written: the merged file, the picture and the atlas's files.
std::vector<std::string> filesMade(const RunState& run) {
  std::vector<std::string> made = {run.writtenPaths.front()};
  if (run.previewWritten) made.push_back(run.options.previewPath);
  made.insert(made.end(), run.packedFilesWritten.begin(), run.packedFilesWritten.end());
  return made;
}

// Whether the dependency file can name every one of the paths so that make and ninja read each
// back as it is; names the first it cannot.
bool depfileCanName(const std::vector<std::string>& targets,
                    const std::vector<std::string>& prerequisites) {
  for (const std::string& target : targets) {
    if (!readsBackFromMakeRule(target, MakeRole::target)) {
      printText<Text::depfileCannotName>(target.c_str());
      return false;
    }
  }
  for (const std::string& prerequisite : prerequisites) {
    if (!readsBackFromMakeRule(prerequisite, MakeRole::prerequisite)) {
      printText<Text::depfileCannotName>(prerequisite.c_str());
      return false;
    }
  }
  return true;
}

// Asked by the merge once it knows every file the run reads and writes: the description's
// pages, the images found and the pages laid out are known only then.
bool depfileCanNameAll(const RunState& run) {
  return depfileCanName(filesMade(run), filesRead(run));
}

// The same for what the command line names, before anything is read.
bool depfileCanNameGivenPaths(const CommandLine& commandLine) {
  std::vector<std::string> made = {outputPathOf(commandLine)};
  if (commandLine.options.preview) made.push_back(commandLine.options.previewPath);
  if (commandLine.options.pack.enabled) {
    AtlasFileNames names = atlasFileNames(commandLine.options.pack.atlasPath, 1);
    made.push_back(names.pagePaths.front());
    made.push_back(names.descriptionPath);
  }
  std::vector<std::string> read;
  for (const std::string& path : commandLine.inputPaths) {
    if (pathExists(path)) read.push_back(path);
  }
  if (commandLine.atlasGiven && pathExists(commandLine.atlasPath)) {
    read.push_back(commandLine.atlasPath);
  }
  return depfileCanName(made, read);
}

void reportWriteFailure(const std::string& path, const std::string& cause) {
  printText<Text::writeFailed>();
  printText<Text::fileName>(path.c_str());
  if (!cause.empty()) printErrorText<Text::writeFailureCause>(cause.c_str());
}

bool writeDepfile(const RunState& run, const CommandLine& commandLine) {
  const std::string rule = makeRule(filesMade(run), filesRead(run));
  PendingOutput output;
  bool done = beginOutputFile(commandLine.depfilePath.c_str(), output);
  if (done && std::fwrite(rule.data(), 1, rule.size(), output.stream) != rule.size()) {
    noteOutputError(output, errno);
    discardOutputFile(output);
    done = false;
  } else if (done) {
    done = finishOutputFile(output);
  }
  if (!done) reportWriteFailure(commandLine.depfilePath, output.failure);
  return done;
}

// One file the run puts in place, and the path its failure names.
struct CommittedFile {
  PendingOutput* output;
  std::string shownPath;
  bool picture;
};

void reportCommitFailure(const CommittedFile& file) {
  if (file.picture) {
    reportPreviewFailure(file.shownPath, file.output->failure);
  } else {
    reportWriteFailure(file.shownPath, file.output->failure);
  }
}

// A run that did not reach the pause after its completion line pauses at its end.
bool pausesAtTheEnd(int status) {
  return status == kExitEndedEarly || status == kExitNotReported;
}

// The exit status once standard output is flushed. A run that wrote its files but could not show
// what it printed says so on standard error: its status 4 tells scripts to look there.
int statusOnceReported(int status) {
  if (status == kExitEndedEarly) {
    std::fflush(stdout);
    return status;
  }
  std::string cause;
  if (standardOutputWritten(cause)) return status;
  printErrorText<Text::standardOutputFailed>();
  printErrorText<Text::writeFailureCause>(cause.c_str());
  return kExitNotReported;
}

}  // namespace

RunState runStateFor(const CommandLine& commandLine) {
  RunState run;
  run.inputPaths = commandLine.inputPaths;
  run.atlasGiven = commandLine.atlasGiven;
  run.givenAtlasPath = commandLine.atlasPath;
  run.options = commandLine.options;
  run.writtenPaths = filesWrittenBy(commandLine);
  if (commandLine.depfileGiven) run.namesKnown = depfileCanNameAll;
  return run;
}

WriteResult writeMergedOutput(RunState& run, const CommandLine& commandLine) {
  const std::string outputPath = outputPathOf(commandLine);
  // Every path is final and every question answered: from here until its files are in place, a
  // run writing the same files as another waits for it. The pages and the picture written
  // already wait under temporary names of their own, which no other run touches.
  std::vector<std::string> written = filesWrittenBy(commandLine);
  written.insert(written.end(), run.packedFilesWritten.begin(), run.packedFilesWritten.end());
  OutputLocks locks = lockOutputFolders(written);
  WriteOptions options = commandLine.writing;
  options.pool = run.pool.get();
  options.spentBuffers = &run.spentWriteBuffers;
  PendingOutput model;
  if (!writeHeldXFile(run.model, outputPath, options, model)) return WriteResult::notWritten;
  // Every file is complete before any is put in place: the pages and the description, the
  // model, the picture.
  std::vector<CommittedFile> files;
  for (PendingOutput& page : run.packedFiles.outputs) {
    files.push_back(CommittedFile{&page, page.targetPath, false});
  }
  files.push_back(CommittedFile{&model, outputPath, false});
  if (run.previewWritten) {
    files.push_back(CommittedFile{&run.previewFile, commandLine.options.previewPath, true});
  }
  std::vector<PendingOutput*> outputs;
  for (const CommittedFile& file : files) outputs.push_back(file.output);
  size_t failed = 0;
  if (!closeOutputs(outputs, failed)) {
    reportCommitFailure(files[failed]);
    return WriteResult::notWritten;
  }
  // The replaced files' cached pages are gone before the renames, which would free them.
  finishDroppingReplacedFiles(run.replacedFilesDrop);
  bool depfileWritten = true;
  {
    // Held from the first rename to the depfile's, the last: a signal meanwhile replaces all of
    // them, then ends the run.
    StopSignalsHeld held;
    if (!placeOutputs(outputs, failed)) {
      reportCommitFailure(files[failed]);
      return WriteResult::notWritten;
    }
    if (commandLine.depfileGiven) depfileWritten = writeDepfile(run, commandLine);
  }
  locks.reset();
  // Said once the atlas is in place: a depfile that fails after it does not take it back.
  if (run.atlas.packedByRun) {
    printText<Text::packBuilt>(run.atlas.path.c_str(), static_cast<int>(run.atlas.pages.size()));
  }
  // A run without its depfile did not complete; what its output lacks is told all the same.
  if (depfileWritten) printText<Text::completed>();
  // Where the user looks last, before the pause: what the output lacks.
  if (!run.leftOutInputs.empty()) {
    printErrorText<Text::inputsLeftOut>(run.leftOutInputs.size(),
                                        listed(run.leftOutInputs).c_str());
  }
  if (!depfileWritten) return WriteResult::writtenWithoutDepfile;
  if (!commandLine.noPause) waitForKey();
  return WriteResult::written;
}

int exitStatus(const RunEnding& ending) {
  if (!ending.written) return kExitEndedEarly;
  if (!ending.depfileWritten) return kExitNotReported;
  if (ending.inputsLeftOut > 0) return kExitInputsLeftOut;
  return kExitCompleted;
}

namespace {

// The end of a run in the program's own process: the pause after a run that did not reach its
// own, the flushed output, and the exit status, with nothing released on the way.
[[noreturn]] void endProcess(int status, const CommandLine& commandLine) {
  if (pausesAtTheEnd(status) && !commandLine.noPause) waitForKey();
  status = statusOnceReported(status);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int runSequence(const CommandLine& commandLine, RunEnd end) {
  if (commandLine.inputPaths.empty()) {
    printText<Text::noInputFile>();
    printErrorText<Text::seeHelp>();
    return kExitEndedEarly;
  }
  // Started here for the check of the paths; its threads start with the first job that needs them.
  std::unique_ptr<WorkerPool> pool = startWorkerPool(commandLine.options.threads);
  if (!writesOnlyWhatItMay(commandLine, pool.get())) return kExitEndedEarly;
  if (commandLine.depfileGiven && !depfileCanNameGivenPaths(commandLine)) return kExitEndedEarly;
  RunState run = runStateFor(commandLine);
  run.pool = std::move(pool);
  // Beside the run's threads only: one thread means one.
  if (threadCountOf(run.pool.get()) > 1) {
    run.replacedFilesDrop = startDroppingReplacedFiles(run.writtenPaths);
  }
  RunEnding ending;
  if (runMerge(run, standardInput()) == MergeResult::completed) {
    const WriteResult written = writeMergedOutput(run, commandLine);
    ending.written = written != WriteResult::notWritten;
    ending.depfileWritten = written != WriteResult::writtenWithoutDepfile;
    ending.inputsLeftOut = run.leftOutInputs.size();
  }
  // What was not put in place goes now: a process that ends here releases nothing.
  discardAtlasFiles(run.packedFiles);
  discardOutputFile(run.previewFile);
  const int status = exitStatus(ending);
  if (end == RunEnd::endsProcess) endProcess(status, commandLine);
  return status;
}

int programEntry(int argc, char** argv, RunEnd end) {
  watchStandardOutput();
  if (end == RunEnd::endsProcess) keepFreedMemoryForTheRun();
  CommandLine commandLine;
  int status = kExitEndedEarly;
  try {
    if (!parseCommandLine(argc, argv, commandLine)) {
      std::fflush(stdout);
      return kExitBadCommandLine;
    }
    if (commandLine.showHelp || commandLine.showVersion) {
      if (commandLine.showHelp) printHelp();
      if (commandLine.showVersion) printText<Text::version>(QUORVIX_VERSION);
      return statusOnceReported(kExitCompleted);
    }
    status = runSequence(commandLine, end);
  } catch (const std::bad_alloc&) {
    // The run's memory went on the way here, and its temporary files with it; a worker's
    // allocation that failed comes here too, carried back by the pool.
    printErrorText<Text::outOfMemory>();
    status = kExitEndedEarly;
  }
  if (pausesAtTheEnd(status) && !commandLine.noPause) waitForKey();
  return statusOnceReported(status);
}
