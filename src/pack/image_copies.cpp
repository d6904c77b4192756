/*
 * Makes new four-byte-per-pixel images by repeating a source, multiplying it by a tint or filling
 * a square with one colour; the source stays unchanged.
 */
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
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
    // Source rows start over for each tile down: with height 3, row 4 copies source row 1.
    const uint8_t* row = image.pixels.data() + static_cast<size_t>(y % image.height) * rowBytes;
    for (int32_t tile = 0; tile < across; ++tile) {
      std::memcpy(out, row, rowBytes);
      out += rowBytes;
    }
  }
  return tiled;
}

RgbaImage tintedImage(const RgbaImage& image, const uint8_t (&tint)[4]) {
  RgbaImage tinted = image;
  for (size_t i = 0; i < tinted.pixels.size(); ++i) {
    const unsigned product = unsigned{tinted.pixels[i]} * tint[i % 4];
    // Adding 127 rounds to nearest: 200 tinted by 128 gives 25600, then 25727 / 255 = 100. A tint
    // of 255 keeps the byte.
    tinted.pixels[i] = static_cast<uint8_t>((product + 127) / 255);
  }
  return tinted;
}

RgbaImage swatchImage(const uint8_t (&color)[4]) {
  RgbaImage swatch;
  swatch.width = swatch.height = kSwatchSide;
  for (int32_t i = 0; i < kSwatchSide * kSwatchSide; ++i) {
    // Ends at 4 * width * height bytes, the layout tiledImage reads.
    swatch.pixels.insert(swatch.pixels.end(), std::begin(color), std::end(color));
  }
  return swatch;
}
