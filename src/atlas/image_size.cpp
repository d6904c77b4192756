// The image library is compiled here, once, for the whole tool.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO  // files are read by the platform layer, which knows the system's paths
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "../platform/platform.h"
#include "atlas.h"

namespace {

// Every header the library reads lies well within this, however much metadata precedes it.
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

}  // namespace

bool isJpeg(const uint8_t* bytes, size_t size) {
  return jpegMarkersStart(bytes, size) != 0;
}

bool imageBytesSafe(const uint8_t* bytes, size_t size) {
  if (isJpeg(bytes, size)) return jpegTablesSound(bytes, size, jpegMarkersStart(bytes, size));
  if (startsWith(bytes, size, "\x89PNG\r\n\x1A\n", 8)) return pngChunksFit(bytes, size);
  return true;
}

bool readImageSize(const std::string& path, int32_t& width, int32_t& height) {
  FileBytes bytes;
  size_t fileSize = 0;
  if (path.empty() || path.size() > kRunTextLimit ||
      readFileStart(path.c_str(), kImageHeaderBytes, bytes, fileSize) != FileReadStatus::ok) {
    return false;
  }
  const auto* image = reinterpret_cast<const uint8_t*>(bytes.data.get());
  // Read whole when that is all of it: the checks walk the file as the library would.
  if (!imageBytesSafe(image, bytes.size)) return false;
  int imageWidth = 0;
  int imageHeight = 0;
  int channels = 0;
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data.get()),
                             static_cast<int>(bytes.size), &imageWidth, &imageHeight, &channels) ||
      imageWidth <= 0 || imageHeight <= 0) {
    return false;
  }
  width = imageWidth;
  height = imageHeight;
  return true;
}
