// A whole run from one input: a flags byte, then the ".x" file, the atlas description and the
// standard input, separated by kSeparator; the merge, then the writer, as the tool runs them. The
// run may end early anywhere, but never crash or hang, never change an input file, and leave
// either its whole output or none and nothing else.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pipeline/pipeline.h"
#include "xwrite/xwrite.h"

namespace {

const char kSeparator[] = "\n@@\n";

// Cuts the next part off the front of `rest`; the last part is all that remains.
std::string nextPart(std::string& rest) {
  size_t at = rest.find(kSeparator);
  std::string part = rest.substr(0, at);
  rest = at == std::string::npos ? std::string() : rest.substr(at + sizeof kSeparator - 1);
  return part;
}

enum Flag : uint8_t {
  kAtlasGiven = 1,  // on the command line; otherwise the first line of input names it
  kCheck = 2,
  kPreview = 4,
  kOutputGiven = 8,
  kReadTwice = 16,      // the same file named twice
  kLastInputGone = 32,  // a last file that does not exist
  kCp932 = 64,
  kLooseNames = 128,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Typed paths are relative to the work folder; the fuzzer's own paths to where it started.
  static const int startFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (startFolder < 0 || chdir(fuzz::workFolder().c_str()) != 0) std::abort();
  const uint8_t flags = data[0];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string mesh = nextPart(rest);
  const std::string atlas = nextPart(rest);
  const std::string& answers = rest;
  fuzz::writeBytes("scene.x", reinterpret_cast<const uint8_t*>(mesh.data()), mesh.size());
  fuzz::writeBytes("atlas.json", reinterpret_cast<const uint8_t*>(atlas.data()), atlas.size());
  fuzz::provideStdin(reinterpret_cast<const uint8_t*>(answers.data()), answers.size());
  setConsoleEncoding((flags & kCp932) ? TextEncoding::cp932 : TextEncoding::utf8);

  RunState run;
  run.inputPaths = {"scene.x"};
  if (flags & kReadTwice) run.inputPaths.push_back("scene.x");
  if (flags & kLastInputGone) run.inputPaths.push_back("gone.x");
  run.atlasGiven = (flags & kAtlasGiven) != 0;
  run.givenAtlasPath = "atlas.json";
  run.options.check = (flags & kCheck) != 0;
  run.options.preview = (flags & kPreview) != 0;
  run.options.previewPath = "preview.svg";
  run.options.looseNames = (flags & kLooseNames) != 0;
  const std::string output = (flags & kOutputGiven) ? "out.x" : run.inputPaths.back() + "_m.x";

  bool completed =
      runMerge(run, standardInput()) == MergeResult::completed && writeXFile(run.model, output);
  // The picture goes in place with a written model, and away with the run otherwise.
  if (completed && run.options.preview) finishOutputFile(run.previewFile);
  discardOutputFile(run.previewFile);

  // An early end writes no output; a completed run writes it whole.
  if (completed != (access(output.c_str(), F_OK) == 0)) std::abort();
  if (fuzz::readBytes("scene.x") != mesh || fuzz::readBytes("atlas.json") != atlas) std::abort();
  fuzz::expectOnly({"scene.x", "atlas.json", "preview.svg", output});
  unlink(output.c_str());
  unlink("preview.svg");
  if (fchdir(startFolder) != 0) std::abort();
  return 0;
}
