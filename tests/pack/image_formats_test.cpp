// The kinds of PNG, TGA, BMP and JPEG a texture comes in, written here byte by byte: each gives
// its exact pixels as RGBA and its size from the header, and every cut of it is refused or still
// gives the exact pixels. A PNG whose data inflates far past its rows is read without holding
// the excess.
#include <gtest/gtest.h>
#include <zlib.h>

#ifdef QUORVIX_IMAGE_LIBRARIES
#include <jpeglib.h>

#include <cstdio>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "atlas/atlas.h"
#include "pack/pack.h"
#include "robustness/limited_child.h"

namespace {

// Image bytes and the pixels a reader must give for them.
struct Fixture {
  std::string name;
  std::string bytes;
  RgbaImage pixels;
};

// The pixels are four bytes each in rows from the top, all zero at first, so a texel a fixture
// never sets compares as transparent black. The sizes are widened to size_t before they are
// multiplied.
RgbaImage blankImage(int32_t width, int32_t height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(4 * size_t(width) * size_t(height), 0);
  return image;
}

// `texel` counts pixels along the rows from the top left, x + y * width, and is not checked: it
// has to stay below width * height.
void setTexel(RgbaImage& image, size_t texel, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint8_t* pixel = &image.pixels[4 * texel];
  pixel[0] = r;
  pixel[1] = g;
  pixel[2] = b;
  pixel[3] = a;
}

// PNG stores its numbers with the highest byte first: 0x01020304 becomes 01 02 03 04.
void appendBig32(std::string& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

// Writes the low `count` bytes, lowest first, as TGA and BMP store numbers; higher bits are
// dropped. A negative height cast to uint32_t keeps its two's complement: -4 in four bytes is FC
// FF FF FF.
void appendLittle(std::string& bytes, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// PNG

std::string pngChunk(const char* type, const std::string& data) {
  std::string chunk;
  appendBig32(chunk, static_cast<uint32_t>(data.size()));
  // The type is copied by its length of four, so `type` must point at four characters or more.
  chunk += std::string(type, 4) + data;
  // The checksum covers the type and the data but not the length in front, hence the four bytes
  // skipped.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()) + 4,
                    static_cast<uInt>(chunk.size() - 4));
  appendBig32(chunk, static_cast<uint32_t>(crc));
  return chunk;
}

// `length` goes into compress2 as the room there is and comes out as the bytes written.
// compressBound gives the worst case, so the room suffices, and the resize afterwards cuts off the
// unused tail.
std::string zlibOf(const std::string& raw) {
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  std::string out(length, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &length,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
  out.resize(length);
  return out;
}

struct PngKind {
  const char* name;
  uint8_t colour;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  uint8_t depth;
  int32_t width;
  int32_t height;
  bool interlaced;
  bool transparency;  // a tRNS chunk: the key colour, or alpha for the first palette entries
};

// Samples per pixel. Grey and palette images both end in the last branch with one.
int pngChannels(uint8_t colour) {
  return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
}

// The entries of a palette image's palette, and how many of the first have an alpha of their own.
uint32_t paletteEntries(const PngKind& kind) {
  // 2, 4 and 16 entries for depths 1, 2 and 4, but 40 instead of 256 for depth 8. The cap also
  // keeps the sums in paletteEntry and the alphas of index * 12 within a byte.
  return std::min(40u, 1u << kind.depth);
}

// Half of the palette: 8 of 16 entries at depth 4, 20 of 40 at depth 8. The entries after these
// have no alpha in the file and count as opaque.
uint32_t paletteAlphas(const PngKind& kind) {
  return kind.transparency ? paletteEntries(kind) / 2 : 0;
}

// Sample `s` of the image, a value of `depth` bits or an index into the palette.
uint32_t pngSample(const PngKind& kind, size_t s) {
  // `s` counts samples over the full image, channels included, and never within an interlace pass.
  // The stored rows and the expected pixels both come from here, so they agree in whatever order
  // the rows are written. The modulo keeps an index inside the palette.
  if (kind.colour == 3) return uint32_t((s * 7 + 3) % paletteEntries(kind));
  // At depth 8 sample 0 is 11 and sample 10 is 381 % 256 = 125. At depth 16 sample 0 is 0x1003 and
  // sample 1 is 0xAE3A, whose two bytes differ, so swapped bytes would show.
  return uint32_t(kind.depth == 16 ? (s * 40503 + 4099) & 0xFFFF
                                   : (s * 37 + 11) % (1u << kind.depth));
}

// Indices stay below 40: the last entry has red 234, green 60 and blue 429 % 256 = 173.
std::array<uint8_t, 3> paletteEntry(uint32_t index) {
  return {uint8_t(index * 6), uint8_t(255 - index * 5), uint8_t(index * 11 % 256)};
}

// The rows of one (sub)image: each pixel's samples packed at the kind's depth, a filter byte of
// 0 in front of each row.
std::string pngRows(const PngKind& kind, const std::vector<size_t>& texels, int32_t across) {
  std::string rows;
  const int channels = pngChannels(kind.colour);
  // The inner loop reads `across` texels without a check, so the length of `texels` must be a
  // multiple of `across`.
  for (size_t start = 0; start < texels.size(); start += size_t(across)) {
    rows += '\0';
    // Starting afresh here makes each row begin on a whole byte, as PNG requires.
    uint32_t bits = 0;
    int held = 0;
    for (size_t t = start; t < start + size_t(across); ++t) {
      for (int c = 0; c < channels; ++c) {
        // The texel number is that of the full image even when the rows are those of one pass.
        const uint32_t value = pngSample(kind, texels[t] * channels + c);
        if (kind.depth == 16) {
          rows += static_cast<char>(value >> 8);
          rows += static_cast<char>(value & 0xFF);
          continue;
        }
        // Samples fill a byte from its high bits down. The depths 1, 2, 4 and 8 divide 8, so
        // `held` meets 8 exactly. At depth 4 the first samples are 11 and 0, which give the byte
        // 0xB0.
        bits = bits << kind.depth | value;
        held += kind.depth;
        if (held == 8) {
          rows += static_cast<char>(bits);
          bits = 0;
          held = 0;
        }
      }
    }
    // The leftover bits move to the top of the last byte. A row of 13 one-bit pixels is one full
    // byte and five bits, shifted left by three.
    if (held > 0) rows += static_cast<char>(bits << (8 - held));
  }
  return rows;
}

// `droppedRows` rows are left out of the image data, which still ends as a stream should.
Fixture pngFixture(const PngKind& kind, int32_t droppedRows = 0) {
  const int channels = pngChannels(kind.colour);
  std::string header;
  appendBig32(header, uint32_t(kind.width));
  appendBig32(header, uint32_t(kind.height));
  header += static_cast<char>(kind.depth);
  header += static_cast<char>(kind.colour);
  // Compression method and filter method, both zero. The length is given because a plain literal
  // would end at its first zero byte.
  header += std::string("\0\0", 2);
  header += static_cast<char>(kind.interlaced ? 1 : 0);
  std::string bytes = "\x89PNG\r\n\x1A\n" + pngChunk("IHDR", header);
  if (kind.colour == 3) {
    std::string palette;
    for (uint32_t i = 0; i < paletteEntries(kind); ++i) {
      for (uint8_t value : paletteEntry(i)) palette += static_cast<char>(value);
    }
    // The palette has to stand before the tRNS chunk and the image data.
    bytes += pngChunk("PLTE", palette);
  }
  // The key colour is the first pixel's, so that some pixels are transparent.
  std::string key;
  // For a palette tRNS holds one alpha byte per entry, from the first on: 0, 12, 24 and so forth.
  if (kind.transparency && kind.colour == 3) {
    for (uint32_t i = 0; i < paletteAlphas(kind); ++i) key += static_cast<char>(i * 12);
  } else if (kind.transparency) {
    // For other colours tRNS holds one value per channel, two bytes wide whatever the depth. In
    // the 8-bit grey kind the first sample 11 is written as 00 0B.
    key.assign(2 * size_t(channels), '\0');
    for (int c = 0; c < channels; ++c) {
      const uint32_t value = pngSample(kind, size_t(c));
      key[2 * c] = static_cast<char>(value >> 8);
      key[2 * c + 1] = static_cast<char>(value & 0xFF);
    }
  }
  if (kind.transparency) bytes += pngChunk("tRNS", key);

  std::vector<size_t> all;
  for (size_t t = 0; t < size_t(kind.width) * size_t(kind.height); ++t) all.push_back(t);
  std::string raw;
  if (!kind.interlaced) {
    raw = pngRows(kind, all, kind.width);
  } else {
    // The seven passes of PNG's interlacing, each as first x, first y, step in x and step in y.
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& pass : passes) {
      std::vector<size_t> texels;
      int32_t across = 0;
      // The columns of this pass, which may be none. For 3x2 pixels the passes hold texel 0,
      // nothing, nothing, texel 2, nothing, texel 1, and lastly texels 3, 4 and 5.
      for (int32_t x = pass[0]; x < kind.width; x += pass[2]) ++across;
      for (int32_t y = pass[1]; y < kind.height; y += pass[3]) {
        for (int32_t x = pass[0]; x < kind.width; x += pass[2]) {
          texels.push_back(size_t(y) * kind.width + x);
        }
      }
      // A pass without pixels adds nothing to the data, not even a filter byte.
      if (!texels.empty()) raw += pngRows(kind, texels, across);
    }
  }
  // The cut is made before compression, so the zlib stream ends properly with a checksum of what
  // is left. For 6x6 RGBA the rows are 25 bytes each and 150 become 125. Interlaced, the same
  // image has 12 pass rows and 156 bytes, of which 130 stay, a little more than the last row lost.
  if (droppedRows > 0)
    raw.resize(raw.size() / size_t(kind.height) * size_t(kind.height - droppedRows));
  // Image data in chunks of 100 bytes, as encoders split it.
  const std::string data = zlibOf(raw);
  for (size_t at = 0; at < data.size(); at += 100) bytes += pngChunk("IDAT", data.substr(at, 100));
  bytes += pngChunk("IEND", "");

  Fixture fixture{kind.name, bytes, blankImage(kind.width, kind.height)};
  // The 8-bit value expected for a sample: the high byte at depth 16, otherwise the range
  // stretched to 255. That division is exact because 1, 3, 15 and 255 divide 255: 2 of 3 gives 170
  // and 11 of 15 gives 187.
  auto eight = [&](uint32_t value) {
    if (kind.depth == 16) return uint8_t(value >> 8);
    return uint8_t(value * 255 / ((1u << kind.depth) - 1));
  };
  // The expected pixels are set in image order from the same samples, so interlacing makes no
  // difference here.
  for (size_t t = 0; t < all.size(); ++t) {
    uint32_t s[4];
    // The key is compared at full depth, before the samples are cut to eight bits, and in all
    // channels. Two 16-bit values that share a high byte but not a low one are different colours
    // to it.
    bool keyed = kind.transparency && kind.colour != 3;
    for (int c = 0; c < channels; ++c) {
      s[c] = pngSample(kind, t * channels + c);
      keyed = keyed && s[c] == pngSample(kind, size_t(c));
    }
    switch (kind.colour) {
      case 0:
        setTexel(fixture.pixels, t, eight(s[0]), eight(s[0]), eight(s[0]), keyed ? 0 : 255);
        break;
      case 2:
        setTexel(fixture.pixels, t, eight(s[0]), eight(s[1]), eight(s[2]), keyed ? 0 : 255);
        break;
      case 3: {
        const auto entry = paletteEntry(s[0]);
        // In the 4-bit palette with alpha, entry 7 has alpha 84 and entry 8, past the tRNS data,
        // has 255.
        const uint8_t alpha = s[0] < paletteAlphas(kind) ? uint8_t(s[0] * 12) : 255;
        setTexel(fixture.pixels, t, entry[0], entry[1], entry[2], alpha);
        break;
      }
      case 4:
        setTexel(fixture.pixels, t, eight(s[0]), eight(s[0]), eight(s[0]), eight(s[1]));
        break;
      default:
        setTexel(fixture.pixels, t, eight(s[0]), eight(s[1]), eight(s[2]), eight(s[3]));
    }
  }
  return fixture;
}

// Rows such as 13 pixels of 1 bit, 7 of 2 bits and 5 of 4 bits end in a partly filled byte. The
// sizes are best kept small, as the test of cuts decodes each file about once per byte. The 1x1
// image has pixels in the first pass alone.
const PngKind kPngKinds[] = {
    {"grey 1-bit", 0, 1, 13, 5, false, false},
    {"grey 2-bit", 0, 2, 7, 3, false, false},
    {"grey 4-bit", 0, 4, 5, 4, false, false},
    {"grey 8-bit keyed", 0, 8, 9, 6, false, true},
    {"grey 16-bit keyed", 0, 16, 4, 3, false, true},
    {"RGB 8-bit", 2, 8, 6, 5, false, false},
    {"RGB 16-bit keyed", 2, 16, 5, 2, false, true},
    {"palette 1-bit", 3, 1, 11, 3, false, false},
    {"palette 4-bit with alpha", 3, 4, 7, 7, false, true},
    {"palette 8-bit with alpha", 3, 8, 8, 5, false, true},
    {"grey and alpha 8-bit", 4, 8, 3, 4, false, false},
    {"grey and alpha 16-bit", 4, 16, 4, 4, false, false},
    {"RGBA 8-bit", 6, 8, 7, 5, false, false},
    {"RGBA 16-bit", 6, 16, 3, 3, false, false},
    {"interlaced RGBA", 6, 8, 13, 11, true, false},
    {"interlaced palette 2-bit", 3, 2, 10, 9, true, true},
    {"interlaced grey 1-bit", 0, 1, 17, 3, true, false},
    {"interlaced RGB 16-bit of 3x2", 2, 16, 3, 2, true, false},
    {"interlaced of 1x1", 6, 8, 1, 1, true, false},
};

// TGA

struct TgaKind {
  const char* name;
  uint8_t type;  // 1 paletted, 2 true colour, 3 grey; +8 run-length encoded
  uint8_t bits;  // of a pixel, or of a palette index
  uint8_t paletteBits;
  bool topDown;
  int32_t width;
  int32_t height;
};

Fixture tgaFixture(const TgaKind& kind) {
  // The low three bits give the sort of pixel with or without run lengths: 9 & 7 is 1, 10 & 7 is 2
  // and 11 & 7 is 3.
  const bool paletted = (kind.type & 7) == 1;
  const bool grey = (kind.type & 7) == 3;
  // The bits of a stored colour. In a paletted image `bits` is the width of the index, and the
  // colours have the width of the palette's entries.
  const uint8_t valueBits = paletted ? kind.paletteBits : kind.bits;
  const uint32_t entries = 20;
  const std::string id = "quorvix";
  std::string bytes;
  // An 18-byte header starts here with the length of the id text, which follows the header and has
  // to be skipped to reach the palette or pixels.
  bytes += static_cast<char>(id.size());
  bytes += static_cast<char>(paletted ? 1 : 0);
  bytes += static_cast<char>(kind.type);
  // The first palette index, 0, then the number of entries, then the bits of each.
  appendLittle(bytes, 0, 2);
  appendLittle(bytes, paletted ? entries : 0, 2);
  bytes += static_cast<char>(paletted ? kind.paletteBits : 0);
  // The x and y origin, two bytes each.
  appendLittle(bytes, 0, 4);
  appendLittle(bytes, uint32_t(kind.width), 2);
  appendLittle(bytes, uint32_t(kind.height), 2);
  bytes += static_cast<char>(kind.bits);
  // 0x20 says that the first row in the file is the top one. The low bits say how many bits of a
  // pixel are alpha, 8 for 32-bit colours.
  bytes += static_cast<char>((kind.topDown ? 0x20 : 0) | (valueBits == 32 ? 8 : 0));
  bytes += id;

  // A stored value of `bits` bits, and the RGBA it stands for.
  auto value = [&](uint32_t n, std::string& out, std::array<uint8_t, 4>& rgba) {
    const uint8_t r = uint8_t(n * 29 + 7);
    const uint8_t g = uint8_t(n * 53 + 1);
    const uint8_t b = uint8_t(n * 97 + 5);
    const uint8_t a = uint8_t(n * 71 + 9);
    if (valueBits == 8) {
      out += static_cast<char>(r);
      rgba = {r, r, r, 255};
    } else if (valueBits == 16) {
      // For n = 1 red, green and blue are 36, 54 and 102, in five bits 4, 6 and 12, stored as
      // 0x10CC, low byte first. The expected values are 32, 49 and 98, scaled and rounded down.
      // The 16-bit BMP kinds repeat bits through widen instead, which makes 33 of 4, so the two
      // ways can't be merged.
      const uint32_t r5 = r >> 3;
      const uint32_t g5 = g >> 3;
      const uint32_t b5 = b >> 3;
      appendLittle(out, r5 << 10 | g5 << 5 | b5, 2);
      rgba = {uint8_t(r5 * 255 / 31), uint8_t(g5 * 255 / 31), uint8_t(b5 * 255 / 31), 255};
    } else {
      // True colour is stored blue first, with the alpha last.
      out += static_cast<char>(b);
      out += static_cast<char>(g);
      out += static_cast<char>(r);
      if (valueBits == 32) out += static_cast<char>(a);
      rgba = {r, g, b, valueBits == 32 ? a : uint8_t(255)};
    }
  };
  std::vector<std::array<uint8_t, 4>> palette(entries);
  if (paletted) {
    // Writes the palette straight into the file, between the id and the pixels, and keeps the RGBA
    // of each entry for the expected image.
    for (uint32_t i = 0; i < entries; ++i) value(i, bytes, palette[i]);
  }
  Fixture fixture{kind.name, "", blankImage(kind.width, kind.height)};
  // Pixel n of the file (rows in file order) holds value n / 3 % 20: runs of three, so that
  // run-length packets of both kinds are written.
  const size_t count = size_t(kind.width) * size_t(kind.height);
  // One string for each pixel in file order, so that the run-length code below can compare whole
  // pixels, whatever their width.
  std::vector<std::string> stored(count);
  for (size_t n = 0; n < count; ++n) {
    const uint32_t v = uint32_t(n / 3 % entries);
    std::array<uint8_t, 4> rgba{};
    if (paletted) {
      appendLittle(stored[n], v, kind.bits / 8);
      rgba = palette[v];
    } else {
      value(v, stored[n], rgba);
    }
    if (grey) rgba = {rgba[0], rgba[0], rgba[0], 255};
    const size_t row = n / size_t(kind.width);
    // Without topDown the file starts at the bottom: in the 5x4 image the file's row 0 is row 3 of
    // the picture, and pixel 0 is texel 15.
    const size_t onImage = kind.topDown ? row : size_t(kind.height) - 1 - row;
    setTexel(fixture.pixels, onImage * kind.width + n % kind.width, rgba[0], rgba[1], rgba[2],
             rgba[3]);
  }
  if (kind.type < 8) {
    for (const std::string& pixel : stored) bytes += pixel;
  } else {
    // Runs where a value repeats, raw packets of up to 5 elsewhere; packets cross rows.
    for (size_t n = 0; n < count;) {
      // The run counts the pixel at n itself. It stops at 128 because a packet keeps its length
      // less one in seven bits.
      size_t run = 1;
      while (n + run < count && run < 128 && stored[n + run] == stored[n]) ++run;
      if (run > 1) {
        // The high bit marks a run, and the pixel follows once: three equal pixels become 0x82 and
        // one stored value.
        bytes += static_cast<char>(0x80 | (run - 1));
        bytes += stored[n];
        n += run;
        continue;
      }
      size_t raw = 1;
      while (n + raw < count && raw < 5 && stored[n + raw] != stored[n + raw - 1]) ++raw;
      bytes += static_cast<char>(raw - 1);
      for (size_t i = 0; i < raw; ++i) bytes += stored[n + i];
      n += raw;
    }
  }
  fixture.bytes = bytes;
  return fixture;
}

// Type 1 and 9 kinds need a paletteBits, the others leave it 0. All 20 palette entries are written
// even where the image is too small to use them: 3x4 pixels reach entries 0 to 3.
const TgaKind kTgaKinds[] = {
    {"TGA 32-bit", 2, 32, 0, false, 5, 4},
    {"TGA 24-bit top-down", 2, 24, 0, true, 6, 3},
    {"TGA 16-bit", 2, 16, 0, false, 4, 4},
    {"TGA grey", 3, 8, 0, false, 7, 2},
    {"TGA paletted 24-bit", 1, 8, 24, false, 5, 5},
    {"TGA paletted 32-bit, 16-bit index", 1, 16, 32, true, 3, 4},
    {"TGA RLE 32-bit", 10, 32, 0, false, 9, 4},
    {"TGA RLE 24-bit top-down", 10, 24, 0, true, 4, 5},
    {"TGA RLE grey", 11, 8, 0, false, 8, 3},
    {"TGA RLE paletted", 9, 8, 24, false, 6, 6},
};

// BMP

struct BmpKind {
  const char* name;
  uint32_t headerSize;  // 12, 40 or 108
  uint16_t bits;
  bool bitfields;  // 16 bits as 5-6-5 by masks (40-byte header)
  bool topDown;
  int32_t width;
  int32_t height;
};

// Fills the low bits with a copy of the high ones, so that 0 stays 0 and the largest value gives
// 255: five-bit 4 is 100001 in binary, 33, and 31 is 255. `bits` must be 4 to 8, since a smaller
// one makes the second shift negative, and `value` must fit in them.
uint8_t widen(uint32_t value, int bits) {
  return static_cast<uint8_t>((value << (8 - bits)) | (value >> (2 * bits - 8)));
}

Fixture bmpFixture(const BmpKind& kind) {
  const bool core = kind.headerSize == 12;
  // The 4-bit and 8-bit palettes, with 12 and 30 colours, are shorter than their indices could
  // reach; the header states the count.
  const uint32_t entries = kind.bits < 16 ? (kind.bits == 1 ? 2u : kind.bits == 4 ? 12u : 30u) : 0;
  const uint32_t masks = kind.bitfields ? 12 : 0;
  // Where the pixels start: the 14-byte file header, the image header, any masks after it and four
  // bytes per palette entry. The 1-bit kind gives 14 + 40 + 0 + 8 = 62. Whatever is appended
  // before the pixels must be counted here.
  const uint32_t offset = 14 + kind.headerSize + masks + entries * 4;
  // Rounded up to a whole byte and then to a multiple of four: 19 one-bit pixels take 3 bytes and
  // a stride of 4, and 5 pixels of 24 bits take 15 and a stride of 16.
  const uint32_t rowBytes = (uint32_t(kind.width) * kind.bits + 7) / 8;
  const uint32_t stride = (rowBytes + 3) / 4 * 4;
  std::string bytes = "BM";
  appendLittle(bytes, offset + stride * uint32_t(kind.height), 4);
  appendLittle(bytes, 0, 4);
  appendLittle(bytes, offset, 4);
  appendLittle(bytes, kind.headerSize, 4);
  // A negative height tells a reader that the top row comes first.
  const int32_t height = kind.topDown ? -kind.height : kind.height;
  // The 12-byte header has two-byte sizes and ends after the bit count, with no compression or
  // palette fields.
  if (core) {
    appendLittle(bytes, uint32_t(kind.width), 2);
    appendLittle(bytes, uint32_t(height), 2);
    appendLittle(bytes, 1, 2);
    appendLittle(bytes, kind.bits, 2);
  } else {
    appendLittle(bytes, uint32_t(kind.width), 4);
    appendLittle(bytes, uint32_t(height), 4);
    appendLittle(bytes, 1, 2);
    appendLittle(bytes, kind.bits, 2);
    // Compression 3 says that channel masks are given, after a 40-byte header or inside the
    // 108-byte one.
    appendLittle(bytes, kind.bitfields || kind.headerSize == 108 ? 3 : 0, 4);
    appendLittle(bytes, stride * uint32_t(kind.height), 4);
    appendLittle(bytes, 2835, 4);
    appendLittle(bytes, 2835, 4);
    appendLittle(bytes, entries, 4);
    appendLittle(bytes, 0, 4);
    if (kind.headerSize == 108) {
      // Red, green, blue and alpha masks, part of this header, so `masks` leaves them out of the
      // offset. The 40 bytes before and these 16 make 56, and zeros fill the rest.
      for (uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) appendLittle(bytes, mask, 4);
      bytes += std::string(108 - 56, '\0');
    }
  }
  // Red, green and blue masks of 5, 6 and 5 bits, between the header and the pixels.
  if (kind.bitfields) {
    for (uint32_t mask : {0xF800u, 0x7E0u, 0x1Fu}) appendLittle(bytes, mask, 4);
  }
  for (uint32_t i = 0; i < entries; ++i) {
    bytes += static_cast<char>(i * 8);        // blue
    bytes += static_cast<char>(200 - i * 6);  // green
    bytes += static_cast<char>(i * 3 + 40);   // red
    bytes += '\0';
  }
  Fixture fixture{kind.name, "", blankImage(kind.width, kind.height)};
  for (int32_t row = 0; row < kind.height; ++row) {
    // `row` is the place in the file and `y` the place in the picture.
    const int32_t y = kind.topDown ? row : kind.height - 1 - row;
    std::string stored;
    uint32_t bits = 0;
    int held = 0;
    for (int32_t x = 0; x < kind.width; ++x) {
      // Values follow the place in the picture, unlike those of TGA, which follow the file. A
      // top-down and a bottom-up BMP of one size and format therefore show the same image.
      const uint32_t n = uint32_t(y * kind.width + x);
      const size_t texel = size_t(y) * kind.width + x;
      if (kind.bits < 16) {
        const uint32_t index = (n * 7 + 1) % entries;
        setTexel(fixture.pixels, texel, uint8_t(index * 3 + 40), uint8_t(200 - index * 6),
                 uint8_t(index * 8), 255);
        // Indices fill a byte from the high bits, as in PNG rows.
        bits = bits << kind.bits | index;
        held += kind.bits;
        if (held == 8) {
          stored += static_cast<char>(bits);
          bits = 0;
          held = 0;
        }
        continue;
      }
      const uint8_t r = uint8_t(n * 29 + 7);
      const uint8_t g = uint8_t(n * 53 + 1);
      const uint8_t b = uint8_t(n * 97 + 5);
      const uint8_t a = uint8_t(n * 71 + 9);
      if (kind.bits == 16 && kind.bitfields) {
        // For pixel 1 the values 36, 54 and 102 are cut to 4, 13 and 12 and stored as 0x21AC; the
        // expected pixel is 33, 52, 99.
        appendLittle(stored, uint32_t(r >> 3) << 11 | uint32_t(g >> 2) << 5 | uint32_t(b >> 3), 2);
        setTexel(fixture.pixels, texel, widen(r >> 3, 5), widen(g >> 2, 6), widen(b >> 3, 5), 255);
      } else if (kind.bits == 16) {
        // Five bits for each channel, with the top bit left at zero.
        appendLittle(stored, uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3), 2);
        setTexel(fixture.pixels, texel, widen(r >> 3, 5), widen(g >> 3, 5), widen(b >> 3, 5), 255);
      } else {
        stored += static_cast<char>(b);
        stored += static_cast<char>(g);
        stored += static_cast<char>(r);
        // The fourth byte is expected back as alpha in both 32-bit kinds, even under the 40-byte
        // header that names no alpha mask.
        if (kind.bits == 32) stored += static_cast<char>(a);
        setTexel(fixture.pixels, texel, r, g, b, kind.bits == 32 ? a : 255);
      }
    }
    if (held > 0) stored += static_cast<char>(bits << (8 - held));
    // Pads the row to the stride. The leftover bits have to be written first, or their byte would
    // land behind the padding.
    stored.resize(stride, '\0');
    bytes += stored;
  }
  fixture.bytes = bytes;
  return fixture;
}

// The padding of the last row, which a cut may lose without harm to the pixels, is at most three
// bytes, in the 8-bit kind of 5 pixels.
const BmpKind kBmpKinds[] = {
    {"BMP 1-bit", 40, 1, false, false, 19, 3},
    {"BMP 4-bit top-down", 40, 4, false, true, 7, 4},
    {"BMP 8-bit", 40, 8, false, false, 5, 5},
    {"BMP 16-bit", 40, 16, false, false, 3, 4},
    {"BMP 16-bit 5-6-5 top-down", 40, 16, true, true, 5, 2},
    {"BMP 24-bit", 40, 24, false, false, 5, 3},
    {"BMP 24-bit top-down", 40, 24, false, true, 6, 4},
    {"BMP 32-bit", 40, 32, false, false, 4, 3},
    {"BMP 32-bit by masks, top-down", 108, 32, false, true, 3, 5},
    {"BMP 24-bit, oldest header", 12, 24, false, false, 6, 2},
};

// Builds the files anew on each call. The JPEG ones are left to their own tests, as their pixels
// come back only nearly equal.
std::vector<Fixture> allFixtures() {
  std::vector<Fixture> fixtures;
  for (const PngKind& kind : kPngKinds) fixtures.push_back(pngFixture(kind));
  for (const TgaKind& kind : kTgaKinds) fixtures.push_back(tgaFixture(kind));
  for (const BmpKind& kind : kBmpKinds) fixtures.push_back(bmpFixture(kind));
  return fixtures;
}

// Decodes the first `size` bytes of `bytes`, which lets a caller pass a cut without copying. The
// sizes are compared before the pixels, and a mismatch is named by place: byte 14 is texel 3,
// channel 2.
testing::AssertionResult decodesTo(const std::string& bytes, size_t size,
                                   const RgbaImage& expected) {
  RgbaImage image;
  PackError error;
  if (!decodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), size, "image", image, error)) {
    return testing::AssertionFailure() << "refused: " << error.detail;
  }
  if (image.width != expected.width || image.height != expected.height) {
    return testing::AssertionFailure() << image.width << "x" << image.height;
  }
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    if (image.pixels[i] != expected.pixels[i]) {
      return testing::AssertionFailure()
             << "texel " << i / 4 << " channel " << i % 4 << ": " << int(image.pixels[i])
             << " instead of " << int(expected.pixels[i]);
    }
  }
  return testing::AssertionSuccess();
}

TEST(ImageFormats, EveryKindGivesItsPixelsAndItsSize) {
  for (const Fixture& fixture : allFixtures()) {
    // EXPECT rather than ASSERT, so one failing kind does not hide those after it.
    EXPECT_TRUE(decodesTo(fixture.bytes, fixture.bytes.size(), fixture.pixels)) << fixture.name;
    int64_t width = 0;
    int64_t height = 0;
    std::string detail;
    EXPECT_TRUE(readImageHeader(reinterpret_cast<const uint8_t*>(fixture.bytes.data()),
                                fixture.bytes.size(), width, height, detail))
        << fixture.name << ": " << detail;
    EXPECT_EQ(width, fixture.pixels.width) << fixture.name;
    EXPECT_EQ(height, fixture.pixels.height) << fixture.name;
  }
}

TEST(ImageFormats, EveryCutIsRefusedOrGivesTheExactPixels) {
  for (const Fixture& fixture : allFixtures()) {
    // Counts the cuts that still decode. A PNG here ends with 4 bytes of zlib checksum, 4 of chunk
    // checksum and 12 of end chunk, so about 20 cuts can keep all the pixel data.
    size_t accepted = 0;
    for (size_t cut = 0; cut < fixture.bytes.size(); ++cut) {
      RgbaImage image;
      PackError error;
      if (!decodeImage(reinterpret_cast<const uint8_t*>(fixture.bytes.data()), cut, "image", image,
                       error)) {
        // A refusal must also say why: an error left at none would pass for success.
        ASSERT_NE(error.failure, PackFailure::none) << fixture.name << " cut at " << cut;
        continue;
      }
      ++accepted;
      // Decodes the same cut again to compare it with the expected pixels; the first wrong one
      // ends the test.
      ASSERT_TRUE(decodesTo(fixture.bytes, cut, fixture.pixels))
          << fixture.name << " cut at " << cut << " of " << fixture.bytes.size();
    }
    // Only what follows the pixels may go: a PNG's checksums and end, a BMP's last padding.
    EXPECT_LE(accepted, 24u) << fixture.name;
  }
}

#ifdef QUORVIX_IMAGE_LIBRARIES
// JPEG, made by libjpeg-turbo's encoder: 8x8 blocks of one colour each, every component at full
// resolution and quality 100, so that the decoded colours are the stored ones but for rounding.
struct JpegKind {
  const char* name;
  J_COLOR_SPACE given;   // of the rows handed to the encoder
  J_COLOR_SPACE stored;  // in the file
  bool progressive;
};

const JpegKind kJpegKinds[] = {
    {"JPEG grey", JCS_GRAYSCALE, JCS_GRAYSCALE, false},
    {"JPEG YCbCr", JCS_RGB, JCS_YCbCr, false},
    {"JPEG YCbCr progressive", JCS_RGB, JCS_YCbCr, true},
    {"JPEG RGB", JCS_RGB, JCS_RGB, false},
    {"JPEG CMYK", JCS_CMYK, JCS_CMYK, false},
    {"JPEG YCCK progressive", JCS_CMYK, JCS_YCCK, true},
};

// Channel `c` of block `b`, away from the ends so that no rounding clips.
uint8_t blockValue(int b, int c) {
  // The values lie between 24 and 231: block 3, channel 2 gives 24 + 341 % 208 = 157.
  return static_cast<uint8_t>(24 + (b * 53 + c * 91) % 208);
}

Fixture jpegFixture(const JpegKind& kind) {
  const int width = 32;
  const int height = 16;
  jpeg_compress_struct jpeg{};
  jpeg_error_mgr errors{};
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it. This standard one ends the process on a fatal error.
  jpeg.err = jpeg_std_error(&errors);
  jpeg_create_compress(&jpeg);
  // The library allocates this buffer and may replace it while it grows, so `out` and `size` hold
  // the file only after jpeg_finish_compress.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&jpeg, &out, &size);
  const int channels = kind.given == JCS_GRAYSCALE ? 1 : kind.given == JCS_CMYK ? 4 : 3;
  jpeg.image_width = width;
  jpeg.image_height = height;
  jpeg.input_components = channels;
  jpeg.in_color_space = kind.given;
  // The defaults depend on in_color_space, so that is set first. They also choose a stored colour
  // space, which the next call overrides.
  jpeg_set_defaults(&jpeg);
  jpeg_set_colorspace(&jpeg, kind.stored);
  jpeg_set_quality(&jpeg, 100, TRUE);
  // After jpeg_set_colorspace, which sets these factors itself and would halve the colour
  // channels' resolution for YCbCr and YCCK.
  for (int i = 0; i < jpeg.num_components; ++i) {
    jpeg.comp_info[i].h_samp_factor = 1;
    jpeg.comp_info[i].v_samp_factor = 1;
  }
  // The list of scans is made from the stored components, so this has to follow the choice of
  // colour space.
  if (kind.progressive) jpeg_simple_progression(&jpeg);
  jpeg_start_compress(&jpeg, TRUE);
  Fixture fixture{kind.name, "", blankImage(width, height)};
  std::vector<uint8_t> row(size_t(width) * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Blocks are numbered along the rows, four to a row: x = 17, y = 9 is in block 4 + 2 = 6.
      const int block = y / 8 * (width / 8) + x / 8;
      uint8_t v[4];
      for (int c = 0; c < channels; ++c)
        row[size_t(x * channels + c)] = v[c] = blockValue(block, c);
      const size_t texel = size_t(y) * width + x;
      if (channels == 1) {
        setTexel(fixture.pixels, texel, v[0], v[0], v[0], 255);
      } else if (channels == 3) {
        setTexel(fixture.pixels, texel, v[0], v[1], v[2], 255);
      } else {
        // Inks stored inverted, as Adobe's software writes them: what each lets through.
        auto through = [&](int c) { return uint8_t((v[c] * v[3] + 127) / 255); };
        // Each ink is scaled by the fourth channel and rounded to the nearest. Block 0 has 24 in
        // the first and 89 in the fourth, so red is (2136 + 127) / 255 = 8.
        setTexel(fixture.pixels, texel, through(0), through(1), through(2), 255);
      }
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&jpeg, rows, 1);
  }
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  // Copied before the buffer is freed. Destroying the encoder does not free it; that is left to
  // the caller.
  fixture.bytes.assign(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return fixture;
}

TEST(ImageFormats, EveryKindOfJpegGivesItsColoursAsRgba) {
  for (const JpegKind& kind : kJpegKinds) {
    const Fixture fixture = jpegFixture(kind);
    RgbaImage image;
    PackError error;
    ASSERT_TRUE(decodeImage(reinterpret_cast<const uint8_t*>(fixture.bytes.data()),
                            fixture.bytes.size(), "image", image, error))
        << kind.name << ": " << error.detail;
    ASSERT_EQ(image.pixels.size(), fixture.pixels.pixels.size()) << kind.name;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      // The transform, the quantisation and the colour conversion each round, so a channel may be
      // off by two.
      ASSERT_NEAR(image.pixels[i], fixture.pixels.pixels[i], 2)
          << kind.name << " texel " << i / 4 << " channel " << i % 4;
    }
  }
}

// What the data ends too early for is refused, not filled in with grey; a cut that leaves every
// scan whole (the end marker gone) gives the pixels of the whole file.
TEST(ImageFormats, EveryCutOfAJpegIsRefusedOrGivesTheWholeFilesPixels) {
  for (const JpegKind& kind : kJpegKinds) {
    const Fixture fixture = jpegFixture(kind);
    RgbaImage whole;
    PackError error;
    const auto* bytes = reinterpret_cast<const uint8_t*>(fixture.bytes.data());
    // Cuts are measured against this decode and not the fixture's pixels, which are only near.
    // That allows an exact comparison.
    ASSERT_TRUE(decodeImage(bytes, fixture.bytes.size(), "image", whole, error)) << kind.name;
    size_t accepted = 0;
    for (size_t cut = 0; cut < fixture.bytes.size(); ++cut) {
      RgbaImage image;
      if (!decodeImage(bytes, cut, "image", image, error)) {
        ASSERT_NE(error.failure, PackFailure::none) << kind.name << " cut at " << cut;
        continue;
      }
      ++accepted;
      ASSERT_TRUE(decodesTo(fixture.bytes, cut, whole)) << kind.name << " cut at " << cut;
    }
    // The end marker is two bytes, so the cuts that lose one or both of them may be accepted.
    EXPECT_LE(accepted, 2u) << kind.name;
  }
}
#endif

// Gamma, chromaticities, a colour profile (here not even a valid one) and text change nothing:
// the pixels are the stored ones, as pages made before were.
TEST(ImageFormats, AncillaryChunksLeaveThePixelsAsStored) {
  const Fixture plain = pngFixture({"RGB 8-bit", 2, 8, 6, 5, false, false});
  std::string gamma;
  appendBig32(gamma, 100000);  // a gamma of 1.0 where the pixels are meant for 2.2
  std::string chromaticities;
  // White point, red, green and blue, each as x and y times 100000.
  for (uint32_t value : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) {
    appendBig32(chromaticities, value);
  }
  const std::string ancillary = pngChunk("gAMA", gamma) + pngChunk("cHRM", chromaticities) +
                                pngChunk("iCCP", std::string("profile\0\0not deflate", 20)) +
                                pngChunk("tEXt", std::string("Comment\0made here", 17));
  std::string bytes = plain.bytes;
  // The signature is 8 bytes and the header chunk 25: length 4, type 4, data 13 and checksum 4.
  // The new chunks thus come before the image data.
  bytes.insert(8 + 25, ancillary);  // after the header chunk
  EXPECT_TRUE(decodesTo(bytes, bytes.size(), plain.pixels));
}

// Whole files whose data does not hold together.
TEST(ImageFormats, DamageInsideAWholeFileIsRefused) {
  const PngKind rgba = {"RGBA", 6, 8, 6, 6, false, false};
  const PngKind interlaced = {"interlaced", 6, 8, 6, 6, true, false};
  std::string badChecksum = pngFixture(rgba).bytes;
  // Counting from the end, 12 bytes of end chunk and 4 of checksum. The compressed data stays
  // intact, so only a reader that compares checksums can notice.
  badChecksum[badChecksum.size() - 12 - 4] ^= 1;  // the last image data chunk's checksum
  const struct {
    const char* what;
    std::string bytes;
    bool checked;  // false where the build reads it with a library that does not check it
  } cases[] = {
      {"a PNG whose image data ends a row early", pngFixture(rgba, 1).bytes, true},
      {"an interlaced PNG whose image data ends a row early", pngFixture(interlaced, 1).bytes,
       true},
      {"a PNG chunk with a wrong checksum", badChecksum, kImageLibraries},
  };
  for (const auto& c : cases) {
    if (!c.checked) continue;
    RgbaImage image;
    PackError error;
    EXPECT_FALSE(decodeImage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                             "image", image, error))
        << c.what;
    // The kind of failure matters too: these files must be reported as damaged.
    EXPECT_EQ(error.failure, PackFailure::damaged) << c.what;
  }
}

// A PNG of `width` x `height` RGBA whose one stream of zeros inflates to `megabytes` MiB, in
// chunks of 64 KiB. After the first MiB every block of the stream is the same: its back
// references reach only zeros.
std::string inflatingPng(int32_t width, int32_t height, size_t megabytes) {
  z_stream stream{};
  // The negative window size asks for bare deflate data, without zlib's header and checksum, so
  // that the pieces can be joined by hand below. Z_RLE limits matches to the byte just before.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_RLE);
  const std::string zeros(size_t{1} << 20, '\0');
  // The first piece starts with no data behind it, while the second can refer back to the zeros of
  // the first. That makes the second one repeatable after any other piece.
  std::string blocks[2];
  for (std::string& block : blocks) {
    std::string out(zeros.size(), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // The flush ends the piece on a whole byte without marking the stream as finished, so more can
    // follow. The output buffer is as large as the input, ample for zeros.
    deflate(&stream, Z_SYNC_FLUSH);
    out.resize(out.size() - stream.avail_out);
    block = out;
  }
  deflateEnd(&stream);
  // The two bytes are the zlib header that the bare stream lacks. The first piece is in the data
  // whatever `megabytes` is, so 0 gives the same stream as 1.
  std::string data = "\x78\xDA" + blocks[0];
  uLong adler = adler32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
  const uLong blockAdler = adler;
  for (size_t i = 1; i < megabytes; ++i) {
    data += blocks[1];
    // Works out the checksum of the joined data from those of its parts, with no need to run over
    // all the zeros: 1900 MiB take 1899 steps.
    adler = adler32_combine(adler, blockAdler, static_cast<z_off_t>(zeros.size()));
  }
  data += std::string("\x03\x00", 2);  // an empty last block
  appendBig32(data, static_cast<uint32_t>(adler));

  std::string header;
  appendBig32(header, uint32_t(width));
  appendBig32(header, uint32_t(height));
  // Depth 8, colour type 6, then compression, filter and interlacing, all zero.
  header += std::string("\x08\x06\0\0\0", 5);
  std::string bytes = "\x89PNG\r\n\x1A\n" + pngChunk("IHDR", header);
  for (size_t at = 0; at < data.size(); at += 65536) {
    bytes += pngChunk("IDAT", data.substr(at, 65536));
  }
  return bytes + pngChunk("IEND", "");
}

// 1.9 MB that inflate to 1.9 GB for an image of 1 MiB: read with the image libraries it gives its
// transparent pixels; where stb_image reads PNG, which would hold all of it, it is refused.
TEST(ImageFormats, APngInflatingFarPastItsRowsIsReadInLittleMemory) {
  // The rows need 512 * (1 + 2048) bytes, just over 1 MiB, of the 1900 MiB that the stream holds.
  // The file is built before the child starts, outside its limit.
  const std::string bytes = inflatingPng(512, 512, 1900);
  ASSERT_LT(bytes.size(), size_t{3} << 20);
  ChildLimits limits;
  // Room for the image and the reader's own buffers, but far too little for the whole inflated
  // stream.
  limits.extraAddressSpace = size_t{64} << 20;
  ChildOutcome outcome = runInLimitedChild(limits, [&] {
    RgbaImage image;
    PackError error;
    const bool read = decodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  "in", image, error);
    // Without the image libraries the pass is a refusal as damaged; running out of memory or
    // accepting the file is a failure.
    if (!kImageLibraries) return !read && error.failure == PackFailure::damaged;
    if (!read) std::printf("%s\n", error.detail.c_str());
    // 4 << 18 is 1048576, the four bytes of each of 512 * 512 pixels, all zero.
    return read && image.width == 512 && image.height == 512 &&
           image.pixels == std::vector<uint8_t>(size_t{4} << 18, 0);
  });
  // Checked first, since a child that did not run to its end has no result worth reading.
  ASSERT_TRUE(outcome.finished) << outcome.how;
  EXPECT_TRUE(outcome.result) << outcome.printed;
}

}  // namespace
