// Arbitrary bytes as a texture image: its size read from the header as a description's page
// would be, decoded, and when that works, laid out and composed into a page, and a small page
// encoded as PNG and as DDS. Nothing may crash, hang or allocate beyond what the image's own size
// allows, an image that decodes has the size its header gives, the encoded PNG page decodes to its
// pixels and the DDS page holds its levels' blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "atlas/atlas.h"
#include "pack/pack.h"

namespace {
constexpr size_t kEncodedPixels = 128 * 128;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t width = 0;
  int64_t height = 0;
  std::string detail;
  const bool headerRead = readImageHeader(data, size, width, height, detail);
  RgbaImage image;
  PackError error;
  if (!decodeImage(data, size, "in", image, error)) {
    if (error.failure == PackFailure::none || !image.pixels.empty()) std::abort();
    return 0;
  }
  if (image.pixels.size() != 4 * size_t(image.width) * size_t(image.height)) std::abort();
  // DDS sizes are the pack reader's own; every other format's header is read alike for both.
  if (!headerRead && (size < 4 || std::memcmp(data, "DDS ", 4) != 0)) std::abort();
  if (headerRead && (width != image.width || height != image.height)) std::abort();
  AtlasLayout layout;
  if (!layoutAtlas({{"in", image.width, image.height}}, PackSettings{}, layout, error)) return 0;
  std::vector<RgbaImage> images{image};
  const std::vector<uint8_t> page = composePage(layout, 0, images, imagesOfPages(layout)[0]);
  if (page.size() != 4 * size_t(layout.pages[0].width) * size_t(layout.pages[0].height)) {
    std::abort();
  }
  // Pages of any size take the same path through the encoder; small ones keep the runs quick.
  if (page.size() <= 4 * kEncodedPixels) {
    const std::string file =
        encodePng(page.data(), layout.pages[0].width, layout.pages[0].height, 1, nullptr);
    RgbaImage back;
    if (!decodeImage(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "page", back,
                     error) ||
        back.pixels != page) {
      std::abort();
    }
  }
  // And as a DDS page with its mip levels: the header's size, and every level's blocks. (The
  // reader is not run here: its block decoder starts threads of its own for every call.)
  AtlasLayout ddsLayout;
  if (kWritesDds && page.size() <= 4 * kEncodedPixels &&
      layoutAtlas({{"in", image.width, image.height}},
                  PackSettings{kDdsLeastPadding, 4096, false, PageFormat::dds}, ddsLayout, error)) {
    encodePages(ddsLayout, images, 1, nullptr, [&](size_t, const std::string& file) {
      const PageSize size = ddsLayout.pages[0];
      size_t blocks = 0;
      for (int32_t k = 0; k < ddsLayout.mipLevels; ++k) {
        blocks += size_t((size.width >> k) / 4) * size_t((size.height >> k) / 4);
      }
      const size_t blockBytes = file.size() > 87 && file.compare(84, 4, "DXT1") == 0 ? 8 : 16;
      uint32_t width = 0;
      uint32_t height = 0;
      if (file.size() >= 128) {
        std::memcpy(&width, file.data() + 16, 4);
        std::memcpy(&height, file.data() + 12, 4);
      }
      if (file.size() != 128 + blockBytes * blocks || width != uint32_t(size.width) ||
          height != uint32_t(size.height)) {
        std::abort();
      }
      return true;
    });
  }
  return 0;
}
