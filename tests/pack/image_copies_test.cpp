// Copies of images a pack makes: tiled copies, whose padding wraps round as the texture does;
// tints multiplied into the texels; swatches of one colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "pack/pack_support.h"

namespace {

TEST(TiledImage, EveryTileIsTheImage) {
  const RgbaImage image = distinctImage(3, 2, 1, true);
  const RgbaImage tiled = tiledImage(image, 4, 3);
  ASSERT_EQ(tiled.width, 12);
  ASSERT_EQ(tiled.height, 6);
  ASSERT_EQ(tiled.pixels.size(), 4u * 12u * 6u);
  for (int32_t y = 0; y < tiled.height; ++y) {
    for (int32_t x = 0; x < tiled.width; ++x) {
      EXPECT_EQ(colourOf(tiled, x, y), colourOf(image, x % 3, y % 2)) << x << "," << y;
    }
  }
}

// The padding of a plain image repeats its border; a tiled copy's goes on with the pixels from
// its opposite edge, as the texture it repeats does where it wraps.
TEST(ComposePage, ATiledCopysPaddingWrapsRoundAndAPlainImagesRepeatsItsBorder) {
  for (bool wraps : {false, true}) {
    SCOPED_TRACE(wraps ? "wraps" : "plain");
    const RgbaImage image = tiledImage(distinctImage(3, 2, 1, true), 2, 1);
    PackSettings settings;
    settings.padding = 3;
    AtlasLayout layout;
    PackError error;
    ASSERT_TRUE(layoutAtlas({ImageToPack{"a", image.width, image.height, {}, wraps}}, settings,
                            layout, error));
    const PlacedImage& placed = layout.placed[0];
    EXPECT_EQ(placed.wraps, wraps);
    RgbaImage page;
    page.width = layout.pages[0].width;
    page.height = layout.pages[0].height;
    page.pixels = composePage(layout, 0, {image}, imagesOfPages(layout)[0]);
    const PixelRect& cell = placed.cell;
    const PixelRect& frame = placed.frame;
    auto source = [&](int32_t offset, int32_t size) {
      if (wraps) return ((offset % size) + size) % size;
      return offset < 0 ? 0 : offset >= size ? size - 1 : offset;
    };
    for (int32_t y = cell.y; y < cell.y + cell.height; ++y) {
      for (int32_t x = cell.x; x < cell.x + cell.width; ++x) {
        EXPECT_EQ(colourOf(page, x, y), colourOf(image, source(x - frame.x, image.width),
                                                 source(y - frame.y, image.height)))
            << x << "," << y;
      }
    }
  }
}

// Every channel of every texel, multiplied by every level, is the nearest level to the exact
// product: within half a level, whatever the channel.
TEST(TintedImage, EveryChannelIsTheNearestLevelToItsProductWithTheTint) {
  RgbaImage image;
  image.width = 256;
  image.height = 1;
  for (int value = 0; value < 256; ++value) {
    for (int channel = 0; channel < 4; ++channel) {
      image.pixels.push_back(static_cast<uint8_t>((value + 64 * channel) % 256));
    }
  }
  for (int level = 0; level < 256; ++level) {
    const uint8_t l = static_cast<uint8_t>(level);
    const uint8_t tint[4] = {l, static_cast<uint8_t>(255 - l), l, static_cast<uint8_t>(l / 2)};
    const RgbaImage tinted = tintedImage(image, tint);
    ASSERT_EQ(tinted.width, image.width);
    ASSERT_EQ(tinted.height, image.height);
    ASSERT_EQ(tinted.pixels.size(), image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      const double exact = image.pixels[i] * tint[i % 4] / 255.0;
      ASSERT_LE(std::abs(tinted.pixels[i] - exact), 0.5)
          << int(image.pixels[i]) << " times level " << int(tint[i % 4]);
    }
  }
}

TEST(SwatchImage, ASmallSquareOfOneColour) {
  const uint8_t colour[4] = {10, 200, 30, 128};
  const RgbaImage swatch = swatchImage(colour);
  ASSERT_EQ(swatch.width, kSwatchSide);
  ASSERT_EQ(swatch.height, kSwatchSide);
  ASSERT_EQ(swatch.pixels.size(), 4u * kSwatchSide * kSwatchSide);
  for (size_t i = 0; i < swatch.pixels.size(); ++i) EXPECT_EQ(swatch.pixels[i], colour[i % 4]) << i;
}

}  // namespace
