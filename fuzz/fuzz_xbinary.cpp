// Arbitrary bytes as the tokens of a binary ".x" file: read, then written. The first byte picks
// the header's float size (its lowest bit set: 64); the rest follows the header. Nothing may
// crash, hang, read past the data or allocate far beyond it.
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
  if (size == 0) return 0;
  static const std::string input = fuzz::pathIn("in.x");
  static const std::string output = fuzz::pathIn("in.x_m.x");
  std::string file = (data[0] & 1) ? "xof 0303bin 0064" : "xof 0303bin 0032";
  file.append(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::writeBytes(input, reinterpret_cast<const uint8_t*>(file.data()), file.size());
  unlink(output.c_str());
  XFileData model;
  if (readXFile(model, input.c_str())) {
    bool written = writeXFile(model, output);
    if (written != (access(output.c_str(), F_OK) == 0)) std::abort();
  }
  fuzz::expectOnly({"in.x", "in.x_m.x"});
  return 0;
}
