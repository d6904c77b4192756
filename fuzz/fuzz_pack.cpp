// Arbitrary bytes as a texture image: decoded, and when that works, laid out and composed into a
// page. Nothing may crash, hang or allocate beyond what the image's own size allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pack/pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RgbaImage image;
  PackError error;
  if (!decodeImage(data, size, "in", image, error)) {
    if (error.failure == PackFailure::none || !image.pixels.empty()) std::abort();
    return 0;
  }
  if (image.pixels.size() != 4 * size_t(image.width) * size_t(image.height)) std::abort();
  AtlasLayout layout;
  if (!layoutAtlas({{"in", image.width, image.height}}, PackSettings{}, layout, error)) return 0;
  std::vector<RgbaImage> images{image};
  const std::vector<uint8_t> page = composePage(layout, 0, images);
  if (page.size() != 4 * size_t(layout.pages[0].width) * size_t(layout.pages[0].height)) {
    std::abort();
  }
  return 0;
}
