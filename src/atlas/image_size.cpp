// The image library is compiled here, once, for the whole tool.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO  // files are read by the platform layer, which knows the system's paths
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>

#include <string>

#include "../platform/platform.h"
#include "atlas.h"

namespace {

// Every header the library reads lies well within this, however much metadata precedes it.
constexpr size_t kImageHeaderBytes = size_t{4} << 20;

}  // namespace

bool readImageSize(const std::string& path, int32_t& width, int32_t& height) {
  FileBytes bytes;
  size_t fileSize = 0;
  if (path.empty() || path.size() > kRunTextLimit ||
      readFileStart(path.c_str(), kImageHeaderBytes, bytes, fileSize) != FileReadStatus::ok) {
    return false;
  }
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
