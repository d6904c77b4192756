// Arbitrary bytes as a ".x" file: read, then written behind their own header, as read and with
// its meshes merged. Nothing may crash, hang or allocate far beyond the input, and the writer
// leaves no temporary file behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string input = fuzz::pathIn("in.x");
  static const std::string output = fuzz::pathIn("in.x_m.x");
  static const std::string mergedOutput = fuzz::pathIn("merged.x");
  fuzz::writeBytes(input, data, size);
  unlink(output.c_str());
  unlink(mergedOutput.c_str());
  XFileData model;
  if (readXFile(model, input.c_str())) {
    bool written = writeXFile(model, output);
    if (written != (access(output.c_str(), F_OK) == 0)) std::abort();
    WriteOptions merging;
    merging.keepNormals = merging.keepColors = merging.mergeMeshes = true;
    written = writeXFile(model, mergedOutput, merging);
    if (written != (access(mergedOutput.c_str(), F_OK) == 0)) std::abort();
  }
  fuzz::expectOnly({"in.x", "in.x_m.x", "merged.x"});
  if (fuzz::readBytes(input) != std::string(reinterpret_cast<const char*>(data), size)) {
    std::abort();
  }
  return 0;
}
