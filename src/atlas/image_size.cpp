// The image library is compiled here, once, for the whole tool.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO  // files are read by the platform layer, which knows the system's paths
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "../platform/platform.h"
#include "atlas.h"

namespace {

// The bytes an image's size is read from. Every header lies well within this; a JPEG's is read
// up to its first scan, past whatever metadata precedes it.
constexpr size_t kImageHeaderBytes = size_t{4} << 20;

bool startsWith(const uint8_t* bytes, size_t size, const char* signature, size_t length) {
  return size >= length && std::memcmp(bytes, signature, length) == 0;
}

// Where a JPEG's markers start, past its start marker, as the library finds it (any number of
// 0xFF bytes, then 0xD8); 0 for no JPEG.
size_t jpegMarkersStart(const uint8_t* bytes, size_t size) {
  size_t at = 0;
  if (size == 0 || bytes[0] != 0xFF) return 0;
  while (at < size && bytes[at] == 0xFF) ++at;
  return at < size && bytes[at] == 0xD8 ? at + 1 : 0;
}

// The library's JPEG reader (2.27) writes past its tables when the code counts of a Huffman
// table add up to more than 256, and decodes with whatever memory it holds for a table that no
// segment defined. Both are refused first, walking the segments as the library does: by their
// lengths, and through entropy-coded data from one 0xFF marker to the next.
bool jpegTablesSound(const uint8_t* bytes, size_t size, size_t at) {
  bool progressive = false;
  bool defined[2][4] = {};  // [DC, AC][table]
  while (at + 1 < size) {
    const uint8_t marker = bytes[at + 1];
    if (bytes[at] != 0xFF || marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || at + 3 >= size) return true;
    const size_t end = at + 2 + (size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
    if (marker == 0xC2) progressive = true;
    if (marker == 0xC4) {
      for (size_t table = at + 4; table < end && table < size;) {
        const unsigned kind = bytes[table] >> 4;
        const unsigned slot = bytes[table] & 15;
        if (kind > 1 || slot > 3) return true;  // the library refuses it
        size_t codes = 0;
        for (size_t i = table + 1; i < table + 17 && i < size; ++i) codes += bytes[i];
        if (codes > 256) return false;
        defined[kind][slot] = true;
        table += 17 + codes;
      }
    }
    if (marker == 0xDA && at + 4 < size) {
      const size_t count = bytes[at + 4];
      const size_t spectrum = at + 5 + 2 * count;
      if (spectrum + 2 >= size) return true;
      const bool dcScan = bytes[spectrum] == 0;
      const bool firstPass = (bytes[spectrum + 2] >> 4) == 0;
      for (size_t i = 0; i < count; ++i) {
        const unsigned dc = bytes[at + 6 + 2 * i] >> 4;
        const unsigned ac = bytes[at + 6 + 2 * i] & 15;
        if (dc > 3 || ac > 3) return true;
        const bool needsDc = !progressive || (dcScan && firstPass);
        const bool needsAc = !progressive || !dcScan;
        if ((needsDc && !defined[0][dc]) || (needsAc && !defined[1][ac])) return false;
      }
    }
    at = end;
  }
  return true;
}

// Whether every chunk of a PNG lies within the file: the library (2.27) allocates what a chunk's
// length asks before it reads the chunk.
bool pngChunksFit(const uint8_t* bytes, size_t size) {
  for (size_t at = 8; at + 8 <= size;) {
    const size_t length = size_t{bytes[at]} << 24 | size_t{bytes[at + 1]} << 16 |
                          size_t{bytes[at + 2]} << 8 | bytes[at + 3];
    if (length > size - at - 8) return false;
    if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) return true;
    at += length + 12;
  }
  return true;
}

uint32_t bigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The bytes of a PNG's rows as its header chunk gives them, each with its filter byte, in every
// pass of an interlaced image.
uint64_t pngRowBytes(const uint8_t* bytes) {
  const uint64_t width = bigEndian32(bytes + 16);
  const uint64_t height = bigEndian32(bytes + 20);
  const uint64_t depth = bytes[24];
  const uint8_t colour = bytes[25];
  const uint64_t bits = depth * (colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1);
  auto rows = [&](uint64_t across, uint64_t down) {
    return across == 0 ? 0 : down * (1 + (across * bits + 7) / 8);
  };
  if (bytes[28] == 0) return rows(width, height);
  // Each pass's first column and row, and its steps across and down.
  const uint64_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& pass : passes) {
    total +=
        rows((width + pass[2] - 1 - pass[0]) / pass[2], (height + pass[3] - 1 - pass[1]) / pass[3]);
  }
  return total;
}

}  // namespace

bool isPng(const uint8_t* bytes, size_t size) {
  return startsWith(bytes, size, "\x89PNG\r\n\x1A\n", 8);
}

bool isJpeg(const uint8_t* bytes, size_t size) {
  return jpegMarkersStart(bytes, size) != 0;
}

bool pngDataWithinRows(const uint8_t* bytes, size_t size) {
  if (!isPng(bytes, size) || size < 33) return true;  // the reader refuses it
  // Larger headers are refused by the limits first; these products stay far from overflowing.
  if (bigEndian32(bytes + 16) > uint32_t(kImageSideLimit) ||
      bigEndian32(bytes + 20) > uint32_t(kImageSideLimit)) {
    return true;
  }
  const uint64_t rows = pngRowBytes(bytes);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return true;
  uint8_t scratch[1 << 14];
  uint64_t inflated = 0;
  bool within = true;
  bool ended = false;
  for (size_t at = 8; !ended && at + 12 <= size;) {
    const size_t length = std::min<size_t>(bigEndian32(bytes + at), size - at - 12);
    if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) {
      stream.next_in = const_cast<Bytef*>(bytes + at + 8);
      stream.avail_in = static_cast<uInt>(length);
      while (!ended) {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        const int status = inflate(&stream, Z_NO_FLUSH);
        inflated += sizeof scratch - stream.avail_out;
        if (inflated > rows) within = false;
        // A fault in the stream is the reader's to report.
        ended = !within || (status != Z_OK && status != Z_BUF_ERROR);
        if (stream.avail_in == 0 && stream.avail_out != 0) break;
      }
    }
    at += length + 12;
  }
  inflateEnd(&stream);
  return within;
}

bool imageBytesSafe(const uint8_t* bytes, size_t size) {
  if (isJpeg(bytes, size)) return jpegTablesSound(bytes, size, jpegMarkersStart(bytes, size));
  if (isPng(bytes, size)) return pngChunksFit(bytes, size);
  return true;
}

bool readImageHeader(const uint8_t* bytes, size_t size, int64_t& width, int64_t& height,
                     std::string& detail) {
  if constexpr (kImageLibraries) {
    if (isPng(bytes, size)) return readPngSize(bytes, size, width, height, detail);
    if (isJpeg(bytes, size)) return readJpegSize(bytes, size, width, height, detail);
  }
  if (!imageBytesSafe(bytes, size)) {
    detail = isJpeg(bytes, size) ? "JPEG Huffman tables missing or overfull"
                                 : "a PNG chunk longer than the file";
    return false;
  }
  int imageWidth = 0;
  int imageHeight = 0;
  int channels = 0;
  if (!stbi_info_from_memory(bytes, static_cast<int>(std::min<size_t>(size, INT_MAX)), &imageWidth,
                             &imageHeight, &channels)) {
    detail = stbi_failure_reason();
    return false;
  }
  width = imageWidth;
  height = imageHeight;
  // A negative height is a BMP stored top row first; the library gives it as it stands.
  if (startsWith(bytes, size, "BM", 2) && height < 0) height = -height;
  return true;
}

bool readImageSize(const std::string& path, int32_t& width, int32_t& height) {
  FileBytes bytes;
  size_t fileSize = 0;
  if (path.empty() || path.size() > kRunTextLimit ||
      readFileStart(path.c_str(), kImageHeaderBytes, bytes, fileSize) != FileReadStatus::ok) {
    return false;
  }
  int64_t imageWidth = 0;
  int64_t imageHeight = 0;
  std::string detail;
  if (!readImageHeader(reinterpret_cast<const uint8_t*>(bytes.data.get()), bytes.size, imageWidth,
                       imageHeight, detail) ||
      imageWidth <= 0 || imageHeight <= 0 || imageWidth > INT32_MAX || imageHeight > INT32_MAX) {
    return false;
  }
  width = static_cast<int32_t>(imageWidth);
  height = static_cast<int32_t>(imageHeight);
  return true;
}
