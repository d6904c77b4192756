// Arbitrary bytes as what follows the header of a compressed ".x" file (its size, then blocks):
// inflated, read and written. The first byte picks the header: its lowest bit set, compressed
// binary, else compressed text; its next bit, 64-bit floats. A block that does not inflate or
// sizes that do not agree must end the read with its message, having read nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string input = fuzz::pathIn("in.x");
  static const std::string output = fuzz::pathIn("in.x_m.x");
  std::string file = std::string("xof 0303") + ((data[0] & 1) ? "bzip" : "tzip") +
                     ((data[0] & 2) ? "0064" : "0032");
  file.append(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::writeBytes(input, reinterpret_cast<const uint8_t*>(file.data()), file.size());
  unlink(output.c_str());
  XFileData model;
  bool read = readXFile(model, input.c_str());
  // A file that does not inflate gives nothing at all.
  FileBytes bytes;
  bytes.data.reset(new char[file.size() + 1]);
  std::memcpy(bytes.data.get(), file.data(), file.size());
  bytes.size = file.size();
  FileBytes inflated;
  if (!inflateXFile(bytes, "in.x", inflated) &&
      (read || !model.meshes.empty() || !model.materials.empty())) {
    std::abort();
  }
  if (read) {
    bool written = writeXFile(model, output);
    if (written != (access(output.c_str(), F_OK) == 0)) std::abort();
  }
  fuzz::expectOnly({"in.x", "in.x_m.x"});
  return 0;
}
