// Source textures for the packing tests: images whose every texel (or, for block-compressed DDS,
// every 4x4 block) has a colour of its own, written in each format the packer reads, with the
// pixels a reader must give for them.
#pragma once

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "support/test_support.h"

namespace pack_support {

inline void appendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

inline void put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void append16(std::string& bytes, uint32_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
}

inline uint8_t expand(uint32_t value, int bits) {
  return static_cast<uint8_t>((value << (8 - bits)) | (value >> (2 * bits - 8)));
}

}  // namespace pack_support

enum class SourceFormat { png, tga, bmp, jpeg, bgra32, bgr24, rgbaDx10, bc1, bc2, bc3 };

// Texel i (row by row) of the image numbered `first` has the RGB value first + i; alpha varies
// where `alpha`, else is opaque.
inline RgbaImage distinctImage(int32_t width, int32_t height, uint32_t first, bool alpha) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  image.pixels.resize(4 * count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t value = first + static_cast<uint32_t>(i);
    image.pixels[4 * i] = static_cast<uint8_t>(value & 0xFF);
    image.pixels[4 * i + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    image.pixels[4 * i + 2] = static_cast<uint8_t>((value >> 16) & 0xFF);
    image.pixels[4 * i + 3] = alpha ? static_cast<uint8_t>(255 - (value % 7) * 36) : 255;
  }
  return image;
}

// A DDS header (and the extended one after a "DX10" code) for the given pixel format.
inline std::string ddsHeader(uint32_t width, uint32_t height, uint32_t formatFlags,
                             const char* code, uint32_t bitCount, const uint32_t (&masks)[4],
                             uint32_t caps2 = 0, uint32_t dxgiFormat = 0) {
  using pack_support::put32;
  std::string bytes(128, '\0');
  bytes.replace(0, 4, "DDS ");
  put32(bytes, 4, 124);
  put32(bytes, 8, 0x1007);  // caps, height, width, pixel format
  put32(bytes, 12, height);
  put32(bytes, 16, width);
  put32(bytes, 76, 32);
  put32(bytes, 80, formatFlags);
  if (code) bytes.replace(84, 4, code, 4);
  put32(bytes, 88, bitCount);
  for (int i = 0; i < 4; ++i) put32(bytes, 92 + 4 * i, masks[i]);
  put32(bytes, 108, 0x1000);
  put32(bytes, 112, caps2);
  if (code && std::string(code, 4) == "DX10") {
    std::string extended(20, '\0');
    put32(extended, 0, dxgiFormat);
    put32(extended, 4, 3);  // a 2D texture
    put32(extended, 12, 1);
    bytes += extended;
  }
  return bytes;
}

// Block-compressed DDS data whose blocks each have a colour of their own (numbered from
// `first`); in BC1 every third block uses the one-bit alpha on every other texel, in BC2 and
// BC3 alpha varies across the block. `expected` gets the pixels the blocks stand for.
inline std::string blockDds(SourceFormat format, int32_t width, int32_t height, uint32_t first,
                            RgbaImage& expected) {
  using pack_support::append16;
  using pack_support::expand;
  const char* code = format == SourceFormat::bc1   ? "DXT1"
                     : format == SourceFormat::bc2 ? "DXT3"
                                                   : "DXT5";
  std::string bytes = ddsHeader(width, height, 0x4, code, 0, {0, 0, 0, 0});
  expected.width = width;
  expected.height = height;
  expected.pixels.assign(4 * static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  const int32_t across = (width + 3) / 4;
  for (int32_t by = 0; by < (height + 3) / 4; ++by) {
    for (int32_t bx = 0; bx < across; ++bx) {
      const uint32_t block = static_cast<uint32_t>(by * across + bx);
      const uint32_t colour = first + block + 1;  // RGB565, above the second colour
      const bool oneBitAlpha = format == SourceFormat::bc1 && block % 3 == 2;
      const uint8_t alpha0 = static_cast<uint8_t>(200 - block % 150);
      const uint8_t alpha1 = static_cast<uint8_t>(block % 50);
      if (format == SourceFormat::bc2) {
        for (int pair = 0; pair < 8; ++pair) {
          bytes +=
              static_cast<char>(((2 * pair + block) % 16) | (((2 * pair + 1 + block) % 16) << 4));
        }
      } else if (format == SourceFormat::bc3) {
        bytes += static_cast<char>(alpha0);
        bytes += static_cast<char>(alpha1);
        uint64_t indices = 0;  // texel t: alpha0 when even, alpha1 when odd
        for (int t = 0; t < 16; ++t) indices |= uint64_t(t % 2) << (3 * t);
        for (int i = 0; i < 6; ++i) bytes += static_cast<char>((indices >> (8 * i)) & 0xFF);
      }
      // Index 0 is the first colour everywhere; a one-bit-alpha block (first colour not above
      // the second) turns odd texels to index 3: transparent black.
      append16(bytes, colour);
      append16(bytes, oneBitAlpha ? 0xFFFF : 0);
      uint32_t indices = 0;
      if (oneBitAlpha) {
        for (int t = 1; t < 16; t += 2) indices |= 3u << (2 * t);
      }
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>((indices >> (8 * i)) & 0xFF);
      for (int t = 0; t < 16; ++t) {
        const int32_t x = 4 * bx + t % 4;
        const int32_t y = 4 * by + t / 4;
        if (x >= width || y >= height) continue;
        uint8_t* pixel = &expected.pixels[4 * (static_cast<size_t>(y) * width + x)];
        const bool transparent = oneBitAlpha && t % 2 == 1;
        pixel[0] = transparent ? 0 : expand((colour >> 11) & 0x1F, 5);
        pixel[1] = transparent ? 0 : expand((colour >> 5) & 0x3F, 6);
        pixel[2] = transparent ? 0 : expand(colour & 0x1F, 5);
        pixel[3] = transparent                   ? 0
                   : format == SourceFormat::bc2 ? static_cast<uint8_t>(17 * ((t + block) % 16))
                   : format == SourceFormat::bc3 ? (t % 2 ? alpha1 : alpha0)
                                                 : 255;
      }
    }
  }
  return bytes;
}

// The bytes of `image` in `format`; `decoded` gets the pixels a reader must give. Block formats
// make their own pixels from the image's size and `first`; JPEG is one 16x16 file.
inline std::string encodeSource(SourceFormat format, const RgbaImage& image, uint32_t first,
                                RgbaImage& decoded) {
  std::string bytes;
  decoded = image;
  const int w = image.width;
  const int h = image.height;
  switch (format) {
    case SourceFormat::png:
      stbi_write_png_to_func(pack_support::appendBytes, &bytes, w, h, 4, image.pixels.data(),
                             4 * w);
      return bytes;
    case SourceFormat::tga:
      stbi_write_tga_to_func(pack_support::appendBytes, &bytes, w, h, 4, image.pixels.data());
      return bytes;
    case SourceFormat::bmp: {
      // 24 bits: no alpha, so the reader makes it opaque.
      std::vector<uint8_t> rgb;
      for (size_t i = 0; i < image.pixels.size(); i += 4) {
        rgb.insert(rgb.end(), image.pixels.begin() + i, image.pixels.begin() + i + 3);
        decoded.pixels[i + 3] = 255;
      }
      stbi_write_bmp_to_func(pack_support::appendBytes, &bytes, w, h, 3, rgb.data());
      return bytes;
    }
    case SourceFormat::jpeg: {
      // Lossy, and the library's JPEG writer shifts negative numbers: a file made once stands in
      // for any 16x16 image, and the pixels to find are the ones the library decodes from it
      // (see sameTexels).
      bytes = readFile(std::string(QUORVIX_TEST_DATA) + "/pack/texels16.jpg");
      int dw = 0, dh = 0, channels = 0;
      stbi_uc* pixels =
          stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                static_cast<int>(bytes.size()), &dw, &dh, &channels, 4);
      if (pixels && dw == w && dh == h) {
        decoded.pixels.assign(pixels, pixels + 4 * size_t(dw) * size_t(dh));
      }
      stbi_image_free(pixels);
      return bytes;
    }
    case SourceFormat::bgra32:
    case SourceFormat::bgr24: {
      const bool alpha = format == SourceFormat::bgra32;
      bytes = ddsHeader(w, h, alpha ? 0x41 : 0x40, nullptr, alpha ? 32 : 24,
                        {0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000u : 0u});
      for (size_t i = 0; i < image.pixels.size(); i += 4) {
        bytes += static_cast<char>(image.pixels[i + 2]);
        bytes += static_cast<char>(image.pixels[i + 1]);
        bytes += static_cast<char>(image.pixels[i]);
        if (alpha) bytes += static_cast<char>(image.pixels[i + 3]);
        if (!alpha) decoded.pixels[i + 3] = 255;
      }
      return bytes;
    }
    case SourceFormat::rgbaDx10:
      bytes = ddsHeader(w, h, 0x4, "DX10", 0, {0, 0, 0, 0}, 0, 28);
      bytes.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
      return bytes;
    case SourceFormat::bc1:
    case SourceFormat::bc2:
    case SourceFormat::bc3:
      return blockDds(format, w, h, first, decoded);
  }
  return bytes;
}

// JPEG decoders may round a channel differently by this much: the pixels found by the library
// here stand for the ones the reader gives within it.
inline constexpr int kJpegRounding = 2;

// Whether a reader gave the pixels `encodeSource` said it must: byte for byte, or for JPEG each
// channel within kJpegRounding; the first difference otherwise.
inline testing::AssertionResult sameTexels(SourceFormat format, const RgbaImage& read,
                                           const RgbaImage& expected) {
  if (read.width != expected.width || read.height != expected.height ||
      read.pixels.size() != expected.pixels.size()) {
    return testing::AssertionFailure() << read.width << "x" << read.height << " instead of "
                                       << expected.width << "x" << expected.height;
  }
  const int allowed = format == SourceFormat::jpeg ? kJpegRounding : 0;
  for (size_t i = 0; i < read.pixels.size(); ++i) {
    if (std::abs(int(read.pixels[i]) - int(expected.pixels[i])) > allowed) {
      return testing::AssertionFailure()
             << "texel " << i / 4 << " channel " << i % 4 << ": " << int(read.pixels[i])
             << " instead of " << int(expected.pixels[i]);
    }
  }
  return testing::AssertionSuccess();
}

inline const char* extensionOf(SourceFormat format) {
  switch (format) {
    case SourceFormat::png:
      return ".png";
    case SourceFormat::tga:
      return ".tga";
    case SourceFormat::bmp:
      return ".bmp";
    case SourceFormat::jpeg:
      return ".jpg";
    default:
      return ".dds";
  }
}

// A written page read back as RGBA; empty when it cannot be decoded.
inline RgbaImage decodePng(const std::string& path) {
  const std::string bytes = readFile(path);
  RgbaImage page;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &page.width, &page.height,
                                          &channels, 4);
  if (!pixels) return page;
  page.pixels.assign(pixels, pixels + 4 * size_t(page.width) * size_t(page.height));
  stbi_image_free(pixels);
  return page;
}

inline const uint8_t* texel(const RgbaImage& image, int32_t x, int32_t y) {
  return &image.pixels[4 * (static_cast<size_t>(y) * image.width + x)];
}

inline std::vector<double> colourOf(const RgbaImage& image, int32_t x, int32_t y) {
  const uint8_t* p = texel(image, x, y);
  return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
}

// A bilinear sample at (u, v) in pixels, texel centres at +0.5, clamped at the page's edges.
inline std::vector<double> bilinear(const RgbaImage& page, double u, double v) {
  const double fx = u - 0.5;
  const double fy = v - 0.5;
  const int32_t x0 = static_cast<int32_t>(std::floor(fx));
  const int32_t y0 = static_cast<int32_t>(std::floor(fy));
  const double ax = fx - x0;
  const double ay = fy - y0;
  auto at = [&](int32_t x, int32_t y, int channel) {
    x = std::clamp(x, 0, page.width - 1);
    y = std::clamp(y, 0, page.height - 1);
    return double(texel(page, x, y)[channel]);
  };
  std::vector<double> sample(4);
  for (int c = 0; c < 4; ++c) {
    sample[c] = (1 - ax) * (1 - ay) * at(x0, y0, c) + ax * (1 - ay) * at(x0 + 1, y0, c) +
                (1 - ax) * ay * at(x0, y0 + 1, c) + ax * ay * at(x0 + 1, y0 + 1, c);
  }
  return sample;
}
