#include <algorithm>
#include <cassert>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../atlas/atlas.h"
#include "../preview/preview.h"
#include "../remap/remap.h"
#include "../xread/xread.h"
#include "pipeline.h"

namespace {

// Tells the observer, if there is one, that a step starts, and that it ended when it goes out
// of scope, however the step ends.
struct StepScope {
  MergeObserver* observer;
  MergeStep step;
  StepScope(MergeObserver* watching, MergeStep started) : observer(watching), step(started) {
    if (observer) observer->stepStarted(step);
  }
  ~StepScope() {
    if (observer) observer->stepEnded(step);
  }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;
};

// The console input of a run, counting the answers read: a run reads its files ahead only while
// no question is asked between them (the user may change a file while answering).
struct AnswerCount : ConsoleInput {
  ConsoleInput& console;
  size_t answers = 0;
  explicit AnswerCount(ConsoleInput& wrapped) : console(wrapped) {}
  bool readLine(std::string& line) override {
    ++answers;
    return console.readLine(line);
  }
  bool readWord(std::string& word) override {
    ++answers;
    return console.readWord(word);
  }
  NumberInput readNumber(long& value) override {
    ++answers;
    return console.readNumber(value);
  }
};

// A small input read on a thread of its own into a model of its own, with what its read printed
// held back until the run comes to it.
struct FileReadAhead {
  bool read = false;
  XFileData model;
  HeldOutput printed;
};

// The small inputs read ahead, one entry per input once its thread is through with it.
struct InputsReadAhead {
  std::vector<std::unique_ptr<FileReadAhead>> files;
  // Entries the run is through with, for the reading threads to fill again: what a reading
  // thread allocated is not freed by the run's thread while that thread allocates.
  std::mutex spareLock;
  std::vector<std::unique_ptr<FileReadAhead>> spare;
  FilesReadAheadHandle reading;  // stopped before the entries go
};

// An entry to read a file into: a spare one where there is one.
std::unique_ptr<FileReadAhead> entryToFill(InputsReadAhead& ahead) {
  std::lock_guard<std::mutex> lock(ahead.spareLock);
  if (ahead.spare.empty()) return std::make_unique<FileReadAhead>();
  std::unique_ptr<FileReadAhead> entry = std::move(ahead.spare.back());
  ahead.spare.pop_back();
  return entry;
}

// Threads that read the small input files ahead while the run works on the one before; none
// for a single file or a run on one thread. A run over many small files spends most of its time
// waiting for the system to open and read them, and then reading the few meshes each holds.
std::unique_ptr<InputsReadAhead> readAheadOf(const RunState& run) {
  constexpr size_t kReadAheadThreads = 4;
  const size_t threads = threadCountOf(run.pool.get());
  if (run.inputPaths.size() < 2 || threads < 2) return nullptr;
  auto ahead = std::make_unique<InputsReadAhead>();
  ahead->files.resize(run.inputPaths.size());
  const std::vector<std::string>& paths = run.inputPaths;
  auto readOne = [inputs = ahead.get(), &paths](size_t i, FileView&& view) {
    std::unique_ptr<FileReadAhead> file = entryToFill(*inputs);
    file->printed.pieces.clear();
    {
      HeldOutputScope hold(file->printed);
      // On this thread alone: a small file's large lists are read in rounds, as on one thread.
      file->read = readXFileFrom(file->model, paths[i].c_str(), std::move(view), nullptr);
    }
    inputs->files[i] = std::move(file);
    return true;
  };
  ahead->reading =
      startReadingAhead(run.inputPaths, std::min(threads - 1, kReadAheadThreads), readOne);
  return ahead;
}

// Reads input `i` into the model, from its read ahead where there was one; false when its read
// fails. An input that cannot be read, whose read fails or that gives no mesh is left out.
bool readInputFile(RunState& run, size_t i, MergeObserver* observer, InputsReadAhead* ahead) {
  const std::string& path = run.inputPaths[i];
  printText<Text::readingFile>(static_cast<int>(i + 1), path.c_str());
  StepScope scope(observer, MergeStep::readFile);
  const size_t meshesBefore = run.model.meshes.size();
  FileView unused;
  bool read = false;
  if (ahead && takeReadAhead(*ahead->reading, i, unused)) {
    std::unique_ptr<FileReadAhead> file = std::move(ahead->files[i]);
    assert(file);
    printHeldOutput(file->printed);
    appendFileModel(run.model, file->model);
    read = file->read;
    std::lock_guard<std::mutex> lock(ahead->spareLock);
    ahead->spare.push_back(std::move(file));
  } else {
    read = readXFile(run.model, path.c_str(), run.pool.get());
  }
  if (!read || run.model.meshes.size() == meshesBefore) run.leftOutInputs.push_back(path);
  return read;
}

// Reads each file in order; with an atlas, checks its coverage; then places its textures. A file
// that cannot be read is skipped.
bool readInputFiles(RunState& run, ConsoleInput& console, MergeObserver* observer) {
  // Without an atlas every texture is asked for: nothing is read ahead.
  std::unique_ptr<InputsReadAhead> ahead = run.atlas.loaded ? readAheadOf(run) : nullptr;
  AnswerCount input(console);
  TiledCopies tiled;
  for (size_t i = 0; i < run.inputPaths.size(); ++i) {
    const size_t firstMaterial = run.model.materials.size();
    if (!readInputFile(run, i, observer, ahead.get())) continue;
    // The copies a packing run made of the file's textures, where the description holds them.
    nameCopiesInAtlas(run.model, firstMaterial, run.atlas, run.options.bakeColors, tiled);
    if (run.atlas.loaded) {
      StepScope scope(observer, MergeStep::coverage);
      if (!checkTextureCoverage(run.model, run.atlas, run.coverage, run.pool.get())) return false;
    }
    StepScope scope(observer, MergeStep::placement);
    const size_t answersBefore = input.answers;
    if (buildPlacementTable(input, run.model, run.atlas, run.placements) ==
        DialogueResult::endOfInput) {
      return false;
    }
    // The files after a question are read as they are once it is answered, and checked against
    // the description as it is then.
    if (input.answers != answersBefore) {
      ahead.reset();
      run.coverage.stampsStand = false;
    }
  }
  return true;
}

// The steps after every file is read and placed: the merged texture where there is no atlas,
// positions, usage, the check, the remap, the picture and the collapse.
MergeResult finishMerge(RunState& run, ConsoleInput& input, MergeObserver* observer) {
  constexpr MergeResult kEndedEarly = MergeResult::endedEarly;
  if (!run.atlas.loaded) {
    StepScope scope(observer, MergeStep::mergedTexture);
    if (askMergedTexture(input, run.atlas.pages) == DialogueResult::endOfInput) {
      return kEndedEarly;
    }
  }
  {
    StepScope scope(observer, MergeStep::placementPositions);
    resolvePlacementPositions(run.placements, run.atlas);
  }
  {
    StepScope scope(observer, MergeStep::vertexUsage);
    if (!gatherVertexUsage(run.model, run.usageTables, run.pool.get())) return kEndedEarly;
  }
  // The warnings look at the coordinates as the files gave them, before anything moves.
  if (run.options.check || run.options.preview) {
    StepScope scope(observer, MergeStep::checkWarnings);
    printCheckWarnings(run.model, run.atlas);
  }
  {
    StepScope scope(observer, MergeStep::remap);
    const CoordinateRule rule =
        run.options.snapTexels ? CoordinateRule::snappedToTexels : CoordinateRule::exact;
    if (!remapTextureCoordinates(run.model, run.usageTables, run.placements, run.atlas.pages,
                                 run.pool.get(), rule)) {
      return kEndedEarly;
    }
  }
  // Drawn before the collapse, while every face still names its source texture.
  if (run.options.preview) {
    StepScope scope(observer, MergeStep::preview);
    std::vector<std::string> filesRead = run.inputPaths;
    filesRead.push_back(run.atlas.path);
    if (!writeUvPreview(run.options.previewPath, run.model, run.placements, run.atlas, filesRead,
                        run.previewFile)) {
      return kEndedEarly;
    }
    run.previewWritten = true;
  }
  StepScope scope(observer, MergeStep::collapse);
  collapseMaterials(
      run.model, run.placements, run.atlas.pages,
      run.options.singleMaterial ? MaterialGrouping::onePerPage : MaterialGrouping::byLook,
      run.pool.get());
  return MergeResult::completed;
}

// Reads every file, noting the folder of each material's file; an atlas is packed afterwards.
bool readFilesToPack(RunState& run, MergeObserver* observer) {
  std::unique_ptr<InputsReadAhead> ahead = readAheadOf(run);
  for (size_t i = 0; i < run.inputPaths.size(); ++i) {
    readInputFile(run, i, observer, ahead.get());
    run.materialFolders.resize(run.model.materials.size(), folderOfPath(run.inputPaths[i]));
  }
  return true;
}

// Whether the files read give the merge something to work on and the output something to hold;
// after the message when they do not.
bool modelHasContent(const XFileData& model) {
  if (model.materials.empty()) {
    // Nothing to merge, and no material to carry the merged texture.
    printText<Text::noMaterial>();
    return false;
  }
  if (model.meshes.empty()) {
    // An output of the header alone would hold nothing of any input.
    printText<Text::noMesh>();
    return false;
  }
  return true;
}

}  // namespace

MergeResult runMerge(RunState& run, ConsoleInput& input, MergeObserver* observer) {
  constexpr MergeResult kEndedEarly = MergeResult::endedEarly;
  if (!run.pool) run.pool = startWorkerPool(run.options.threads);
  if (run.options.pack.enabled) {
    readFilesToPack(run, observer);
    printDroppedContent(run.model);
    // Placement passes over materials no face uses, as it does after a coverage check.
    markUsedMaterials(run.model, run.coverage, run.pool.get());
    if (!modelHasContent(run.model)) return kEndedEarly;
    {
      StepScope scope(observer, MergeStep::pack);
      const PackResult packed = packAtlas(run);
      if (packed == PackResult::failed) return kEndedEarly;
      // Nothing moves: the model is written as it was read, with its own materials.
      if (packed == PackResult::nothingOnAPage) return MergeResult::completed;
    }
    if (run.namesKnown && !run.namesKnown(run)) {
      discardAtlasFiles(run.packedFiles);
      return kEndedEarly;
    }
    {
      StepScope scope(observer, MergeStep::placement);
      if (buildPlacementTable(input, run.model, run.atlas, run.placements) ==
          DialogueResult::endOfInput) {
        return kEndedEarly;
      }
    }
    return finishMerge(run, input, observer);
  }
  {
    StepScope scope(observer, MergeStep::atlasIntake);
    run.atlas.looseNames = run.options.looseNames;
    if (!runAtlasIntake(input, run.atlasGiven ? &run.givenAtlasPath : nullptr, run.atlas)) {
      return kEndedEarly;
    }
  }
  // A typed atlas path is known only now: it must not be a file the run writes.
  for (const std::string& written : run.writtenPaths) {
    if (namesOneFile(written, run.atlas.path)) {
      printText<Text::outputIsAnInput>(written.c_str());
      return kEndedEarly;
    }
  }
  if (run.namesKnown && !run.namesKnown(run)) return kEndedEarly;
  if (!readInputFiles(run, input, observer)) return kEndedEarly;
  printDroppedContent(run.model);
  if (!modelHasContent(run.model)) return kEndedEarly;
  return finishMerge(run, input, observer);
}
