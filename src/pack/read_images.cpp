// The image library itself is compiled once, in the atlas room (image_size.cpp).
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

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
  if (startsWith(bytes, size, "\xFF\xD8\xFF", 3)) return Signature::jpeg;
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
