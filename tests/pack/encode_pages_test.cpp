// Encoding the pages: what the tool's own image reader decodes from a written PNG is exactly the
// pixels given, in RGB where every texel is opaque, and the bytes never depend on the threads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "pack/pack_support.h"
#include "support/test_support.h"

namespace {

RgbaImage decoded(const std::string& file) {
  RgbaImage image;
  PackError error;
  EXPECT_TRUE(
      decodeImage(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "page", image, error))
      << error.detail;
  return image;
}

// The colour type the header gives: 2 for RGB, 6 for RGBA.
int colourType(const std::string& file) {
  return file.size() > 25 ? static_cast<unsigned char>(file[25]) : -1;
}

// Smooth rows, steps and noise side by side, so that every filter is the best one somewhere;
// where not opaque, no texel is.
RgbaImage mixedImage(int32_t width, int32_t height, bool opaque) {
  RgbaImage image = distinctImage(width, height, 7, false);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* texel = &image.pixels[4 * (static_cast<size_t>(y) * width + x)];
      texel[3] = opaque ? 255 : static_cast<uint8_t>(250 - 60 * ((x + 2 * y) % 4));
      noise = noise * 1103515245u + 12345u;
      switch ((y / 5) % 4) {
        case 0:  // a gradient
          texel[0] = static_cast<uint8_t>(x + y);
          texel[1] = static_cast<uint8_t>(2 * x);
          texel[2] = static_cast<uint8_t>(3 * y);
          break;
        case 1:  // flat steps
          texel[0] = texel[1] = texel[2] = static_cast<uint8_t>(40 * (x / 7));
          break;
        case 2:  // noise
          texel[0] = static_cast<uint8_t>(noise >> 24);
          texel[1] = static_cast<uint8_t>(noise >> 16);
          break;
        default:  // the numbered texels of distinctImage
          break;
      }
    }
  }
  return image;
}

TEST(EncodePng, DecodesToThePixelsGivenInTheirChannelsOnAnyThreads) {
  const std::unique_ptr<WorkerPool> pool = startWorkerPool(4);
  const struct {
    int32_t width;
    int32_t height;
    bool opaque;
  } cases[] = {
      {1, 1, true}, {1, 1, false}, {1, 70, true}, {70, 1, false}, {57, 100, true}, {100, 57, false},
  };
  for (const auto& c : cases) {
    const RgbaImage image = mixedImage(c.width, c.height, c.opaque);
    for (int32_t level = kFastestPngLevel; level <= kSmallestPngLevel; ++level) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " level " +
                   std::to_string(level));
      const std::string file = encodePng(image.pixels.data(), c.width, c.height, level, nullptr);
      EXPECT_EQ(colourType(file), c.opaque ? 2 : 6);
      const RgbaImage back = decoded(file);
      EXPECT_EQ(back.width, c.width);
      EXPECT_EQ(back.height, c.height);
      EXPECT_TRUE(back.pixels == image.pixels);
      EXPECT_EQ(encodePng(image.pixels.data(), c.width, c.height, level, pool.get()), file);
    }
  }
}

TEST(EncodePages, EveryPageInOrderAsComposedAndNoneAfterAFailedWrite) {
  // No two of the cells share a page of 36.
  const std::vector<RgbaImage> images = {mixedImage(30, 20, true), mixedImage(20, 30, false),
                                         mixedImage(24, 24, true)};
  AtlasLayout layout;
  PackError error;
  ASSERT_TRUE(layoutAtlas({{"a.png", 30, 20}, {"b.png", 20, 30}, {"c.png", 24, 24}},
                          PackSettings{2, 36, false}, layout, error));
  ASSERT_EQ(layout.pages.size(), 3u);
  const std::unique_ptr<WorkerPool> pool = startWorkerPool(4);
  for (WorkerPool* threads : {static_cast<WorkerPool*>(nullptr), pool.get()}) {
    std::vector<size_t> order;
    EXPECT_TRUE(encodePages(
        layout, images, kDefaultPngLevel, threads, [&](size_t page, const std::string& file) {
          order.push_back(page);
          const RgbaImage back = decoded(file);
          EXPECT_EQ(back.width, layout.pages[page].width);
          EXPECT_EQ(back.height, layout.pages[page].height);
          EXPECT_TRUE(back.pixels == composePage(layout, page, images, imagesOfPages(layout)[page]))
              << "page " << page;
          return true;
        }));
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2}));
    order.clear();
    EXPECT_FALSE(encodePages(layout, images, kDefaultPngLevel, threads,
                             [&](size_t page, const std::string&) {
                               order.push_back(page);
                               return page == 0;
                             }));
    EXPECT_EQ(order, (std::vector<size_t>{0, 1}));
  }
}

}  // namespace
