// The image library itself is compiled once, in the atlas room (image_size.cpp).
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "../atlas/atlas.h"
#include "../platform/platform.h"
#include "pack.h"

namespace {

enum class Signature { png, jpeg, bmp, dds, unread, none };

bool startsWith(const uint8_t* bytes, size_t size, const char* signature, size_t length) {
  return size >= length && std::memcmp(bytes, signature, length) == 0;
}

uint64_t bigEndian32(const uint8_t* bytes) {
  return uint64_t{bytes[0]} << 24 | uint64_t{bytes[1]} << 16 | uint64_t{bytes[2]} << 8 | bytes[3];
}

uint64_t littleEndian16(const uint8_t* bytes) {
  return uint64_t{bytes[0]} | uint64_t{bytes[1]} << 8;
}

uint64_t littleEndian32(const uint8_t* bytes) {
  return littleEndian16(bytes) | littleEndian16(bytes + 2) << 16;
}

// The format by its first bytes. TGA has no signature: whatever has none is tried as TGA.
// Formats the library would read besides the ones named here are refused, so that what is
// accepted is what is tested.
Signature signatureOf(const uint8_t* bytes, size_t size, std::string& unread) {
  if (isPng(bytes, size)) return Signature::png;
  if (isJpeg(bytes, size)) return Signature::jpeg;
  if (startsWith(bytes, size, "BM", 2)) return Signature::bmp;
  if (startsWith(bytes, size, "DDS ", 4)) return Signature::dds;
  const struct {
    const char* signature;
    size_t length;
    const char* format;
  } others[] = {{"GIF8", 4, "GIF"},
                {"8BPS", 4, "PSD"},
                {"S\x80\xF6\x34", 4, "PIC"},
                {"P5", 2, "PGM"},
                {"P6", 2, "PPM"}};
  for (const auto& other : others) {
    if (startsWith(bytes, size, other.signature, other.length)) {
      unread = other.format;
      return Signature::unread;
    }
  }
  return Signature::none;
}

// Whether a PNG's bytes can hold the rows its header asks for: deflate packs at most 1032 bytes
// into one, and the rows are allocated before anything is inflated.
bool pngRowsFit(const uint8_t* bytes, size_t size) {
  if (size < 26) return true;  // the reader refuses it
  const uint64_t depth = bytes[24];
  const uint8_t colour = bytes[25];
  const uint64_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  const uint64_t rows =
      bigEndian32(bytes + 20) * (1 + (bigEndian32(bytes + 16) * channels * depth + 7) / 8);
  return rows <= uint64_t{size} * 1032 + 1024;
}

// The most pixels a file of `size` bytes can hold at its format's best compression: a JPEG spends
// a bit at least on every 8x8 block; a TGA run of 128 pixels takes 2 bytes at least; a BMP pixel
// a bit. A header that asks for more is refused before anything is allocated for it.
uint64_t mostPixels(Signature signature, size_t size) {
  const uint64_t bytes = size;
  switch (signature) {
    case Signature::png:
      return UINT64_MAX;  // see pngRowsFit
    case Signature::jpeg:
      return bytes * 8 * 64;
    case Signature::bmp:
      return bytes * 8;
    default:
      return bytes * 64;
  }
}

// Whether a BMP holds all the pixel data its header describes, as stb_image reads it: a palette
// (below 16 bits a pixel) between the header and the data, rows padded to 4 bytes from the data's
// offset on. The library reads zeros past the end, and jumps to the end for an offset inside the
// header; both are refused here. `height` is the rows, whichever way up they are stored.
bool bmpDataFits(const uint8_t* bytes, size_t size, uint64_t width, uint64_t height) {
  if (size < 30) return false;
  const uint64_t offset = littleEndian32(bytes + 10);
  const uint64_t headerSize = littleEndian32(bytes + 14);
  const bool core = headerSize == 12;  // the oldest header: 16-bit sizes, palette of 3 bytes
  const uint64_t bits = littleEndian16(bytes + (core ? 24 : 28));
  const uint64_t compression = core || size < 34 ? 0 : littleEndian32(bytes + 30);
  uint64_t headerEnd = 14 + headerSize;
  if ((headerSize == 40 || headerSize == 56) && compression == 3 && (bits == 16 || bits == 32)) {
    headerEnd += 12;  // the colour masks
  }
  if (size < headerEnd) return false;
  if (bits < 16) {
    // The palette's entries fill the bytes up to the data, as the library counts them.
    const int64_t paletteBytes = core ? int64_t(offset) - 38 : int64_t(offset) - int64_t(headerEnd);
    if (paletteBytes < (core ? 3 : 4)) return false;
  } else if (offset < headerEnd) {
    return false;
  }
  const uint64_t rowBytes = bits == 1    ? (width + 7) / 8
                            : bits == 4  ? (width + 1) / 2
                            : bits == 8  ? width
                            : bits == 16 ? 2 * width
                            : bits == 24 ? 3 * width
                                         : 4 * width;
  const uint64_t stride = (rowBytes + 3) / 4 * 4;
  return offset + stride * (height - 1) + rowBytes <= size;
}

// Whether a TGA holds all the pixels its header describes, as stb_image reads them: after the
// header, its identification and its palette; every pixel stored, or run-length packets that
// cover them all. The library reads zeros past the end.
bool tgaDataFits(const uint8_t* bytes, size_t size, uint64_t width, uint64_t height) {
  if (size < 18) return false;
  const bool paletted = bytes[1] == 1;
  const bool runLength = bytes[2] >= 8;
  const uint64_t paletteSkip = littleEndian16(bytes + 3);  // the library skips this many bytes
  const uint64_t paletteEntries = littleEndian16(bytes + 5);
  const uint64_t entryBits = bytes[7];
  const uint64_t pixelBytes = (uint64_t{bytes[16]} + 7) / 8;
  uint64_t at = 18 + uint64_t{bytes[0]};
  if (paletted) {
    const uint64_t entryBytes = entryBits == 15 || entryBits == 16 ? 2 : (entryBits + 7) / 8;
    at += paletteSkip + paletteEntries * entryBytes;
  }
  const uint64_t pixels = width * height;
  if (!runLength) return at + pixels * pixelBytes <= size;
  // Each packet covers a pixel at least and takes a byte at least: the walk is no longer than the
  // file.
  for (uint64_t covered = 0; covered < pixels;) {
    if (at >= size) return false;
    const uint64_t count = 1 + (bytes[at] & 127);
    const bool repeated = bytes[at] & 128;
    at += 1 + (repeated ? 1 : std::min(count, pixels - covered)) * pixelBytes;
    covered += count;
  }
  return at <= size;
}

}  // namespace

bool imageWithinLimits(int64_t width, int64_t height, const std::string& name, PackError& error) {
  if (width <= 0 || height <= 0) {
    error = {PackFailure::damaged, name,
             "size " + std::to_string(width) + "x" + std::to_string(height)};
    return false;
  }
  if (width > kImageSideLimit || height > kImageSideLimit || width * height > kImagePixelLimit) {
    error = {PackFailure::beyondLimits, name, std::to_string(width) + "x" + std::to_string(height)};
    return false;
  }
  return true;
}

bool decodeImage(const uint8_t* bytes, size_t size, const std::string& name, RgbaImage& image,
                 PackError& error) {
  image = RgbaImage{};
  std::string unread;
  Signature signature = signatureOf(bytes, size, unread);
  if (signature == Signature::dds) return decodeDds(bytes, size, name, image, error);
  if (signature == Signature::unread) {
    error = {PackFailure::unknownFormat, name, unread};
    return false;
  }
  if (size > static_cast<size_t>(INT_MAX)) {
    error = {PackFailure::beyondLimits, name, std::to_string(size) + " bytes"};
    return false;
  }
  int64_t width = 0;
  int64_t height = 0;
  std::string detail;
  if (!readImageHeader(bytes, size, width, height, detail)) {
    if (signature == Signature::none) {
      error = {PackFailure::unknownFormat, name, ""};
    } else {
      error = {PackFailure::damaged, name, detail};
    }
    return false;
  }
  if (!imageWithinLimits(width, height, name, error)) return false;
  const bool library =
      kImageLibraries && (signature == Signature::png || signature == Signature::jpeg);
  const bool fits = signature == Signature::png    ? pngRowsFit(bytes, size)
                    : signature == Signature::bmp  ? bmpDataFits(bytes, size, width, height)
                    : signature == Signature::none ? tgaDataFits(bytes, size, width, height)
                                                   : true;
  if (uint64_t(width) * uint64_t(height) > mostPixels(signature, size) || !fits) {
    error = {PackFailure::damaged, name,
             std::to_string(width) + "x" + std::to_string(height) + " in " + std::to_string(size) +
                 " bytes"};
    return false;
  }
  if (!library && signature == Signature::png && !pngDataWithinRows(bytes, size)) {
    error = {PackFailure::damaged, name, "more image data than its rows"};
    return false;
  }
  if (library) {
    const bool decoded =
        signature == Signature::png
            ? decodePngPixels(bytes, size, image.width, image.height, image.pixels, detail)
            : decodeJpegPixels(bytes, size, image.width, image.height, image.pixels, detail);
    if (!decoded) {
      image = RgbaImage{};
      error = {PackFailure::damaged, name, detail};
    }
    return decoded;
  }
  const int length = static_cast<int>(size);
  int decodedWidth = 0;
  int decodedHeight = 0;
  int channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(bytes, length, &decodedWidth, &decodedHeight, &channels, 4);
  if (!pixels) {
    error = {PackFailure::damaged, name, stbi_failure_reason()};
    return false;
  }
  if (!imageWithinLimits(decodedWidth, decodedHeight, name, error)) {
    stbi_image_free(pixels);
    return false;
  }
  image.width = decodedWidth;
  image.height = decodedHeight;
  image.pixels.assign(pixels, pixels + size_t{4} * static_cast<size_t>(decodedWidth) *
                                           static_cast<size_t>(decodedHeight));
  stbi_image_free(pixels);
  return true;
}

bool readImageFile(const std::string& path, RgbaImage& image, PackError& error) {
  // Refused before reading, so that a huge file costs nothing.
  std::error_code sizeError;
  std::uintmax_t onDisk = std::filesystem::file_size(systemPath(path), sizeError);
  if (!sizeError && onDisk > kImageFileLimit) {
    error = {PackFailure::beyondLimits, path, std::to_string(onDisk) + " bytes"};
    return false;
  }
  FileBytes bytes;
  size_t fileSize = 0;
  if (path.empty() ||
      readFileStart(path.c_str(), kImageFileLimit, bytes, fileSize) != FileReadStatus::ok) {
    error = {PackFailure::cannotRead, path, ""};
    return false;
  }
  if (fileSize > bytes.size) {
    error = {PackFailure::beyondLimits, path, std::to_string(fileSize) + " bytes"};
    return false;
  }
  return decodeImage(reinterpret_cast<const uint8_t*>(bytes.data.get()), bytes.size, path, image,
                     error);
}
