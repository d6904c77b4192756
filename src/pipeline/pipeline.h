// The merge in memory, in one place: from the input paths, the atlas and the options to the
// collapsed model. The driver, the benchmark, the fuzz targets and the tests all run it through
// runMerge and then write the model themselves.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "../atlas/atlas.h"
#include "../pack/pack.h"
#include "../platform/platform.h"
#include "../remap/remap.h"
#include "../xread/mesh_model.h"

// Building the atlas from the meshes' own textures instead of reading one.
struct PackRequest {
  bool enabled = false;
  std::string atlasPath;  // the first page's image; the description beside it
  PackSettings settings;
  std::vector<std::string> textureFolders;  // where else to look for the images
};

// What the merge does beyond moving the coordinates.
struct MergeOptions {
  bool check = false;           // warn about what the atlas cannot hold
  bool preview = false;         // write the UV layout picture; implies the check
  std::string previewPath;      // where the picture goes
  bool looseNames = false;      // match texture names loosely where the exact rule finds nothing
  bool snapTexels = false;      // place unrotated frames' coordinates on whole source texels
  bool singleMaterial = false;  // one material per page, whatever the faces' looks
  // Multiply each material's colour (where its emissive is black) into a copy of its texture,
  // or paint a swatch of it for a material without one, and make the material white.
  bool bakeColors = false;
  PackRequest pack;
  size_t threads = 1;  // the threads the run works on; 1 does every step on the caller's
};

// One run's state: what it is given, and what it makes. Created for a run and dropped with it,
// so that nothing of one run can reach the next.
struct RunState {
  // In.
  std::vector<std::string> inputPaths;  // the ".x" files, in order; at least one
  bool atlasGiven = false;              // on the command line: no prompt
  std::string givenAtlasPath;
  MergeOptions options;
  // What the run will write, the model first: no input may be one of them.
  std::vector<std::string> writtenPaths;
  // Asked, when set, once the run knows every file it reads and writes and before it writes
  // the first (the picture, the atlas or the model); false, after its own message, ends the run
  // early. The driver checks there that a dependency file can name them all.
  bool (*namesKnown)(const RunState& run) = nullptr;
  // Made by the run.
  RunAtlas atlas;
  XFileData model;
  // The inputs the output lacks, in order: one that cannot be read, whose read fails, or that
  // gives no mesh. What a failed read gave before it failed stays in the model.
  std::vector<std::string> leftOutInputs;
  TexturePlacementTable placements;
  CoverageProgress coverage;
  // With packing: each material's ".x" file's folder, where its image is looked for first; the
  // images read; the atlas files, complete but not yet in their places; and their paths.
  std::vector<std::string> materialFolders;
  std::vector<std::string> packedImagesRead;
  PreparedAtlasFiles packedFiles;
  std::vector<std::string> packedFilesWritten;
  // With the picture: its file, complete but not yet in its place.
  PendingOutput previewFile;
  std::vector<VertexUsageTable> usageTables;
  std::unique_ptr<WorkerPool> pool;  // options.threads in all, started by the merge
  bool previewWritten = false;       // the UV picture: not where a pack run had nothing for a page
  // The writer's buffers once the model is written, released with the run's state.
  std::vector<std::unique_ptr<char[]>> spentWriteBuffers;
  // The cached pages of the files the run replaces, dropped while it reads and merges.
  ReplacedFilesDrop replacedFilesDrop;
};

// The steps of a merge, in the order they run; the per-file steps run once per input file.
enum class MergeStep {
  atlasIntake,
  readFile,
  coverage,
  placement,
  mergedTexture,
  placementPositions,
  vertexUsage,
  checkWarnings,
  remap,
  preview,
  collapse,
  pack,  // building the atlas from the textures, in place of the intake and the coverage
};

// Told when each step starts and ends (the benchmark times them). The default does nothing.
struct MergeObserver {
  virtual ~MergeObserver() = default;
  virtual void stepStarted(MergeStep step) { (void)step; }
  virtual void stepEnded(MergeStep step) { (void)step; }
};

enum class MergeResult { completed, endedEarly };

enum class PackResult {
  built,
  nothingOnAPage,  // every texture kept out, or no textured face (and no swatch) at all
  failed,
};

// Packs the textures the used materials name into a new atlas and makes it the run's: finds and
// reads each image, makes the copies the faces need (tiled where they repeat the texture, tinted
// and swatches where colours are baked), leaves out the faces that repeat it beyond what a copy
// holds, lays them out, writes the pages and the description to temporary files
// (run.packedFiles) and names each material's copy in the model. `failed`, after its messages, when
// an image is missing or unusable, a copy cannot be named or the files cannot be written.
PackResult packAtlas(RunState& run);

// Runs every step of the merge on `run`, asking `input` for what the atlas lacks; ends early,
// after the step's own message, at the first step that cannot go on, and when no input gave a
// mesh. A completed merge leaves the collapsed model, ready to be written behind
// `run.model.header`, the inputs it left out in `run.leftOutInputs`, and the packed atlas's files
// and the picture written whole but not yet in their places: the caller puts them in place with
// the model, or they go when the run is dropped.
MergeResult runMerge(RunState& run, ConsoleInput& input, MergeObserver* observer = nullptr);
