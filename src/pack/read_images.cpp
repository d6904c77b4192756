// The image library itself is compiled once, in the atlas room (image_size.cpp).
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>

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

// The format by its first bytes. TGA has no signature: whatever has none is tried as TGA.
// Formats the library would read besides the ones named here are refused, so that what is
// accepted is what is tested.
Signature signatureOf(const uint8_t* bytes, size_t size, std::string& unread) {
  if (startsWith(bytes, size, "\x89PNG\r\n\x1A\n", 8)) return Signature::png;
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
// into one, and the library allocates all the rows before it inflates anything.
bool pngRowsFit(const uint8_t* bytes, size_t size) {
  if (size < 26) return true;  // the library refuses it
  auto bigEndian = [&](size_t at) {
    return uint64_t{bytes[at]} << 24 | uint64_t{bytes[at + 1]} << 16 |
           uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  const uint64_t depth = bytes[24];
  const uint8_t colour = bytes[25];
  const uint64_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  const uint64_t rows = bigEndian(20) * (1 + (bigEndian(16) * channels * depth + 7) / 8);
  return rows <= uint64_t{size} * 1032 + 1024;
}

// The most pixels a file of `size` bytes can hold at its format's best compression: a JPEG spends
// a bit at least on every 8x8 block; a TGA run of 128 pixels takes 2 bytes at least; a BMP pixel
// a bit. A header that asks for more is refused before the library allocates for it.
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
  if (!imageBytesSafe(bytes, size)) {
    error = {PackFailure::damaged, name,
             signature == Signature::jpeg ? "JPEG Huffman tables missing or overfull"
                                          : "a PNG chunk longer than the file"};
    return false;
  }
  const int length = static_cast<int>(size);
  int width = 0;
  int height = 0;
  int channels = 0;
  if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) {
    if (signature == Signature::none) {
      error = {PackFailure::unknownFormat, name, ""};
    } else {
      error = {PackFailure::damaged, name, stbi_failure_reason()};
    }
    return false;
  }
  if (!imageWithinLimits(width, height, name, error)) return false;
  if (uint64_t(width) * uint64_t(height) > mostPixels(signature, size) ||
      (signature == Signature::png && !pngRowsFit(bytes, size))) {
    error = {PackFailure::damaged, name,
             std::to_string(width) + "x" + std::to_string(height) + " in " + std::to_string(size) +
                 " bytes"};
    return false;
  }
  stbi_uc* pixels = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
  if (!pixels) {
    error = {PackFailure::damaged, name, stbi_failure_reason()};
    return false;
  }
  if (!imageWithinLimits(width, height, name, error)) {
    stbi_image_free(pixels);
    return false;
  }
  image.width = width;
  image.height = height;
  image.pixels.assign(
      pixels, pixels + size_t{4} * static_cast<size_t>(width) * static_cast<size_t>(height));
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
