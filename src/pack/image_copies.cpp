#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pack.h"

RgbaImage tiledImage(const RgbaImage& image, int32_t across, int32_t down) {
  assert(across >= 1 && down >= 1);
  RgbaImage tiled;
  tiled.width = image.width * across;
  tiled.height = image.height * down;
  const size_t rowBytes = 4 * static_cast<size_t>(image.width);
  tiled.pixels.resize(rowBytes * static_cast<size_t>(across) * static_cast<size_t>(tiled.height));
  uint8_t* out = tiled.pixels.data();
  for (int32_t y = 0; y < tiled.height; ++y) {
    const uint8_t* row = image.pixels.data() + static_cast<size_t>(y % image.height) * rowBytes;
    for (int32_t tile = 0; tile < across; ++tile) {
      std::memcpy(out, row, rowBytes);
      out += rowBytes;
    }
  }
  return tiled;
}
