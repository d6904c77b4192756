// Encoding the pages: what the tool's own image reader decodes from a written PNG is exactly the
// pixels given, in RGB where every texel is opaque; a DDS page decodes to its pixels within what
// the blocks can hold, with the mip levels its padding allows, no block at any level holding two
// images; and the bytes never depend on the threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "pack/pack_support.h"
#include "support/test_support.h"

#ifdef QUORVIX_DDS
#include <squish.h>
#endif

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

#ifdef QUORVIX_DDS

// A smooth image, as blocks hold well: gradients, and where not opaque an alpha ramp.
RgbaImage smoothImage(int32_t width, int32_t height, bool opaque) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(4 * static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* texel = &image.pixels[4 * (static_cast<size_t>(y) * width + x)];
      texel[0] = static_cast<uint8_t>(40 + 3 * x);
      texel[1] = static_cast<uint8_t>(200 - 2 * y);
      texel[2] = static_cast<uint8_t>(90 + x + y);
      texel[3] = opaque ? 255 : static_cast<uint8_t>(120 + 2 * x);
    }
  }
  return image;
}

uint32_t little32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Every channel of `got` within `allowed` of `want`; the first that is not otherwise.
testing::AssertionResult near(const uint8_t* got, const uint8_t* want, int allowed) {
  for (int c = 0; c < 4; ++c) {
    if (std::abs(int(got[c]) - int(want[c])) > allowed) {
      return testing::AssertionFailure()
             << "channel " << c << ": " << int(got[c]) << " for " << int(want[c]);
    }
  }
  return testing::AssertionSuccess();
}

// How far a block's texel may stray from the smooth source: the 5-6-5 endpoints and the four
// steps between them.
constexpr int kBlockError = 12;

TEST(EncodePages, DdsPagesHoldTheirPixelsAndEveryMipLevelThePaddingAllows) {
  const std::unique_ptr<WorkerPool> pool = startWorkerPool(4);
  const struct {
    const char* what;
    std::vector<RgbaImage> images;
    PackSettings settings;
    bool bc1;  // every texel of the page opaque
  } cases[] = {
      {"one opaque image filling its page",
       {smoothImage(24, 56, true)},
       PackSettings{4, 4096, false, PageFormat::dds},
       true},
      {"images with gaps between them",
       {smoothImage(20, 12, true), smoothImage(7, 30, false), smoothImage(33, 33, true),
        smoothImage(1, 1, false)},
       PackSettings{4, 4096, false, PageFormat::dds},
       false},
      {"padding 9: four levels",
       {smoothImage(30, 10, true), smoothImage(10, 30, true)},
       PackSettings{9, 4096, false, PageFormat::dds},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ImageToPack> wanted;
    for (size_t i = 0; i < c.images.size(); ++i) {
      wanted.push_back({"i" + std::to_string(i), c.images[i].width, c.images[i].height});
    }
    AtlasLayout layout;
    PackError error;
    ASSERT_TRUE(layoutAtlas(wanted, c.settings, layout, error)) << error.detail;
    ASSERT_EQ(layout.pages.size(), 1u);
    const int32_t levels = ddsMipLevels(c.settings.padding);
    ASSERT_EQ(layout.mipLevels, levels);
    std::string file;
    ASSERT_TRUE(encodePages(layout, c.images, kDefaultPngLevel, nullptr,
                            [&](size_t, const std::string& bytes) {
                              file = bytes;
                              return true;
                            }));
    std::string threaded;
    ASSERT_TRUE(encodePages(layout, c.images, kDefaultPngLevel, pool.get(),
                            [&](size_t, const std::string& bytes) {
                              threaded = bytes;
                              return true;
                            }));
    EXPECT_EQ(threaded, file);
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(file.substr(84, 4), c.bc1 ? "DXT1" : "DXT5");
    EXPECT_EQ(little32(file, 28), static_cast<uint32_t>(levels));

    // The first level, through the tool's own reader.
    const std::vector<uint8_t> page = composePage(layout, 0, c.images, imagesOfPages(layout)[0]);
    const PageSize size = layout.pages[0];
    RgbaImage read;
    ASSERT_TRUE(
        decodeDds(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "page", read, error))
        << error.detail;
    ASSERT_EQ(read.width, size.width);
    ASSERT_EQ(read.height, size.height);
    for (size_t i = 0; i < page.size(); i += 4) {
      ASSERT_TRUE(near(&read.pixels[i], &page[i], kBlockError)) << "texel " << i / 4;
    }

    // Every level: a block outside the cells is transparent black, one inside a cell is near the
    // cell's own texels at level 0 (the edge's where the padding repeats it).
    const size_t blockBytes = c.bc1 ? 8 : 16;
    size_t at = 128;
    for (int32_t k = 0; k < levels; ++k) {
      const int32_t width = size.width >> k;
      const int32_t height = size.height >> k;
      ASSERT_EQ(width % 4, 0);
      ASSERT_EQ(height % 4, 0);
      const size_t bytes = blockBytes * static_cast<size_t>(width / 4) * (height / 4);
      ASSERT_LE(at + bytes, file.size());
      std::vector<uint8_t> level(4 * static_cast<size_t>(width) * height);
      squish::DecompressImage(level.data(), width, height, file.data() + at,
                              c.bc1 ? squish::kDxt1 : squish::kDxt5);
      at += bytes;
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          const uint8_t* texel = &level[4 * (static_cast<size_t>(y) * width + x)];
          const PlacedImage* in = nullptr;
          for (const PlacedImage& placed : layout.placed) {
            const PixelRect& cell = placed.cell;
            if (x >= cell.x >> k && x < (cell.x + cell.width) >> k && y >= cell.y >> k &&
                y < (cell.y + cell.height) >> k) {
              in = &placed;
            }
          }
          const uint8_t nothing[4] = {0, 0, 0, 0};
          if (!in) {
            ASSERT_TRUE(near(texel, nothing, 0)) << "level " << k << " at " << x << "," << y;
            continue;
          }
          // The level-0 texel at the middle of the ones this texel stands for.
          const int32_t middleX = std::min((x << k) + (1 << k) / 2, size.width - 1);
          const int32_t middleY = std::min((y << k) + (1 << k) / 2, size.height - 1);
          const uint8_t* source = &page[4 * (static_cast<size_t>(middleY) * size.width + middleX)];
          // A level's texel averages 2^k texels a side of a ramp of at most 3 a texel.
          ASSERT_TRUE(near(texel, source, kBlockError + (3 << k)))
              << "level " << k << " at " << x << "," << y << " in " << in->frameName;
        }
      }
    }
    EXPECT_EQ(at, file.size());
  }
}

#endif

}  // namespace
