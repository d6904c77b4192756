// Laying out the atlas: cells that never overlap, at even positions, on pages as small as hold
// them, the same layout for the same images, and errors for what cannot be laid out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace {

// Sizes from 1 to 300 from a fixed sequence, some square, some oblong.
std::vector<ImageToPack> mixedImages(size_t count) {
  // The sizes depend only on the constants here, so every run gets the same images. A shorter list
  // is the start of a longer one: mixedImages(60) gives the first sixty images of
  // mixedImages(200).
  std::vector<ImageToPack> images;
  uint32_t state = 12345;
  auto next = [&](uint32_t range) {
    // Unsigned arithmetic wraps at 32 bits, which the sequence relies on. The low eight bits are
    // dropped because in a generator of this kind they repeat after few steps. Adding 1 to the
    // remainder keeps a side from being zero, so next(300) gives 1 to 300.
    state = state * 1103515245u + 12345u;
    return 1 + static_cast<int32_t>((state >> 8) % range);
  };
  for (size_t i = 0; i < count; ++i) {
    const int32_t side = next(300);
    // Images 0, 3, 6 and so on are square and draw one number; the others draw a second one for
    // their height.
    images.push_back({"image" + std::to_string(i), side, i % 3 ? next(300) : side});
  }
  return images;
}

// Cells start and end on even texels, or for DDS pages on four texels of the last mip level.
int32_t cellStep(const PackSettings& settings) {
  // Each mip level halves the page, so a block of four texels on the last level covers 4 <<
  // (levels - 1) texels of the full page. Padding 4 gives 3 levels and a step of 16; padding 8
  // gives 4 levels and a step of 32.
  return settings.pageFormat == PageFormat::dds ? 4 << (ddsMipLevels(settings.padding) - 1) : 2;
}

void checkLayout(const std::vector<ImageToPack>& images, const PackSettings& settings,
                 const AtlasLayout& layout) {
  // The loop below pairs placed[i] with images[i], so the counts must agree before it indexes. A
  // failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(layout.placed.size(), images.size());
  EXPECT_EQ(layout.format, settings.pageFormat);
  EXPECT_EQ(layout.mipLevels,
            settings.pageFormat == PageFormat::dds ? ddsMipLevels(settings.padding) : 1);
  const int32_t step = cellStep(settings);
  for (size_t i = 0; i < images.size(); ++i) {
    const PlacedImage& a = layout.placed[i];
    ASSERT_LT(a.page, layout.pages.size());
    const PageSize page = layout.pages[a.page];
    EXPECT_EQ(a.frameName, images[i].frameName);
    // The frame sits exactly one padding in from the cell's left and top. What rounding adds goes
    // to the right and bottom, which is why the cell's size is checked below with "at least": a
    // 5x3 image without padding has a 6x4 cell.
    EXPECT_EQ(a.frame.x, a.cell.x + settings.padding);
    EXPECT_EQ(a.frame.y, a.cell.y + settings.padding);
    EXPECT_EQ(a.frame.width, images[i].width);
    EXPECT_EQ(a.frame.height, images[i].height);
    EXPECT_GE(a.cell.width, a.frame.width + 2 * settings.padding);
    EXPECT_GE(a.cell.height, a.frame.height + 2 * settings.padding);
    // With position and size both multiples of the step, the far edges are multiples too.
    for (int32_t side : {a.cell.x, a.cell.y, a.cell.width, a.cell.height}) {
      EXPECT_EQ(side % step, 0) << a.frameName;
    }
    EXPECT_GE(a.cell.x, 0);
    EXPECT_GE(a.cell.y, 0);
    EXPECT_LE(a.cell.x + a.cell.width, page.width) << a.frameName;
    EXPECT_LE(a.cell.y + a.cell.height, page.height) << a.frameName;
    // Looking only at earlier images compares each pair once.
    for (size_t k = 0; k < i; ++k) {
      const PlacedImage& b = layout.placed[k];
      // Two cells on one page are apart when one ends at or before the start of the other along
      // either axis. Equality counts as apart, so cells may touch.
      const bool apart = a.page != b.page || a.cell.x + a.cell.width <= b.cell.x ||
                         b.cell.x + b.cell.width <= a.cell.x ||
                         a.cell.y + a.cell.height <= b.cell.y ||
                         b.cell.y + b.cell.height <= a.cell.y;
      ASSERT_TRUE(apart) << a.frameName << " overlaps " << b.frameName;
    }
  }
  for (const PageSize& page : layout.pages) {
    EXPECT_LE(std::max(page.width, page.height), settings.maxSize);
    if (settings.powerOfTwo) {
      // Clearing the lowest set bit of a power of two leaves nothing: 64 & 63 is 0, while 48 & 47
      // is 32.
      EXPECT_EQ(page.width & (page.width - 1), 0);
      EXPECT_EQ(page.height & (page.height - 1), 0);
    }
  }
}

TEST(LayoutAtlas, PagesAsSmallAsHoldTheirCells) {
  auto squares = [](int count, int32_t side) {
    std::vector<ImageToPack> images;
    for (int i = 0; i < count; ++i) images.push_back({"s" + std::to_string(i), side, side});
    return images;
  };
  // The expected pages follow from padding on both sides. A 100x50 image with padding 2 needs
  // 104x54, or 128x64 in powers of two. Sixteen squares of 14 with padding 1 make cells of 16,
  // four by four in 64. Five squares of 28 with padding 2 make cells of 32: four fill a 64x64 page
  // and the fifth gets a page cut down to 32x32. For DDS with padding 4, 108x58 rounds up to
  // 112x64.
  const struct {
    const char* what;
    std::vector<ImageToPack> images;
    PackSettings settings;
    std::vector<PageSize> pages;  // empty: only the properties are checked
  } cases[] = {
      {"one image", {{"a", 100, 50}}, PackSettings{}, {{104, 54}}},
      {"one image, powers of two", {{"a", 100, 50}}, PackSettings{2, 4096, true}, {{128, 64}}},
      {"odd size: the cell is rounded up", {{"a", 5, 3}}, PackSettings{0, 4096, false}, {{6, 4}}},
      {"four squares fill a square", squares(4, 30), PackSettings{1, 4096, false}, {{64, 64}}},
      {"sixteen that fill 64 exactly", squares(16, 14), PackSettings{1, 64, true}, {{64, 64}}},
      {"a cell as large as the page", {{"a", 60, 60}}, PackSettings{2, 64, false}, {{64, 64}}},
      {"two pages", squares(5, 28), PackSettings{2, 64, false}, {{64, 64}, {32, 32}}},
      {"one page where the first fit rule needs two",
       {{"a", 33, 18}, {"b", 23, 13}, {"c", 23, 25}, {"d", 12, 4}, {"e", 5, 24}},
       PackSettings{0, 48, false},
       {{48, 44}}},
      {"many pages", mixedImages(60), PackSettings{2, 512, false}, {}},
      {"many pages, powers of two", mixedImages(60), PackSettings{3, 600, true}, {}},
      {"one large page", mixedImages(200), PackSettings{}, {}},
      {"one image, DDS: its cell in blocks of 16",
       {{"a", 100, 50}},
       PackSettings{4, 4096, false, PageFormat::dds},
       {{112, 64}}},
      {"many DDS pages", mixedImages(60), PackSettings{5, 512, false, PageFormat::dds}, {}},
      {"DDS with padding 8", mixedImages(60), PackSettings{8, 1000, false, PageFormat::dds}, {}},
      {"DDS, powers of two", mixedImages(60), PackSettings{4, 600, true, PageFormat::dds}, {}},
  };
  for (const auto& c : cases) {
    // The checks in checkLayout don't know the case, so the trace adds its name to their failures.
    SCOPED_TRACE(c.what);
    AtlasLayout layout;
    PackError error;
    ASSERT_TRUE(layoutAtlas(c.images, c.settings, layout, error)) << error.subject;
    checkLayout(c.images, c.settings, layout);
    if (!c.pages.empty()) {
      ASSERT_EQ(layout.pages.size(), c.pages.size());
      for (size_t p = 0; p < c.pages.size(); ++p) {
        EXPECT_EQ(layout.pages[p].width, c.pages[p].width) << p;
        EXPECT_EQ(layout.pages[p].height, c.pages[p].height) << p;
      }
    }
  }
}

TEST(LayoutAtlas, DdsPagesHaveTheMipLevelsWhosePaddingIsStillATexel) {
  const struct {
    int32_t padding;
    // A level counts while the padding, halved once per level, is still at least one texel: 7 goes
    // 7, 3, 1 for three levels, and 8 goes 8, 4, 2, 1 for four.
    int32_t levels;
  } cases[] = {{4, 3}, {7, 3}, {8, 4}, {15, 4}, {16, 5}, {kPaddingLimit, 9}};
  for (const auto& c : cases) EXPECT_EQ(ddsMipLevels(c.padding), c.levels) << c.padding;
}

TEST(LayoutAtlas, TheOrderOfTheImagesChangesNothing) {
  std::vector<ImageToPack> images = mixedImages(120);
  // Equal sizes, so that only the names settle their order.
  for (int i = 0; i < 10; ++i) images.push_back({"same" + std::to_string(i), 40, 40});
  std::vector<ImageToPack> reversed(images.rbegin(), images.rend());
  for (PackSettings settings : {PackSettings{}, PackSettings{2, 512, false}}) {
    AtlasLayout first;
    AtlasLayout second;
    PackError error;
    ASSERT_TRUE(layoutAtlas(images, settings, first, error));
    ASSERT_TRUE(layoutAtlas(reversed, settings, second, error));
    ASSERT_EQ(first.pages.size(), second.pages.size());
    for (size_t i = 0; i < images.size(); ++i) {
      const PlacedImage& a = first.placed[i];
      // Placements keep the order of the input, so image i of the first list is found counting
      // from the end of the second.
      const PlacedImage& b = second.placed[images.size() - 1 - i];
      EXPECT_EQ(a.frameName, b.frameName);
      EXPECT_EQ(a.page, b.page) << a.frameName;
      EXPECT_EQ(std::vector<int32_t>({a.cell.x, a.cell.y}),
                std::vector<int32_t>({b.cell.x, b.cell.y}))
          << a.frameName;
    }
  }
}

TEST(LayoutAtlas, WhatCannotBeLaidOutIsAnError) {
  // Padding counts on both sides: 61 + 4 is 65, one more than a page of 64. The height 70 + 4
  // would fit in 100, but the largest power of two within 100 is 64. The subject is the name of
  // the offending image, not of the first one, or the name of the offending setting; it is empty
  // when there is no image at all.
  const struct {
    const char* what;
    std::vector<ImageToPack> images;
    PackSettings settings;
    PackFailure failure;
    std::string subject;
  } cases[] = {
      {"wider than a page with its padding",
       {{"ok", 8, 8}, {"wide.png", 61, 10}},
       PackSettings{2, 64, false},
       PackFailure::tooLargeForPage,
       "wide.png"},
      {"a power of two below the largest page",
       {{"tall.png", 10, 70}},
       PackSettings{2, 100, true},
       PackFailure::tooLargeForPage,
       "tall.png"},
      {"beyond the image limits",
       {{"huge.png", kImageSideLimit + 1, 1}},
       PackSettings{},
       PackFailure::beyondLimits,
       "huge.png"},
      {"no pixels", {{"none.png", 0, 4}}, PackSettings{}, PackFailure::damaged, "none.png"},
      {"a name given twice",
       {{"a.png", 4, 4}, {"a.png", 8, 8}},
       PackSettings{},
       PackFailure::badFrameName,
       "a.png"},
      {"a name given again as another image's other name",
       {{"a.png", 4, 4}, {"b.png", 8, 8, {"c.png", "a.png"}}},
       PackSettings{},
       PackFailure::badFrameName,
       "a.png"},
      {"an empty name", {{"", 4, 4}}, PackSettings{}, PackFailure::badFrameName, ""},
      {"an empty other name",
       {{"a.png", 4, 4, {""}}},
       PackSettings{},
       PackFailure::badFrameName,
       ""},
      {"a name not in UTF-8",
       {{"\x95\xC7.png", 4, 4}},
       PackSettings{},
       PackFailure::badFrameName,
       "\x95\xC7.png"},
      {"negative padding",
       {{"a", 4, 4}},
       PackSettings{-1, 4096, false},
       PackFailure::badSettings,
       "padding"},
      {"DDS pages with less than a block of padding",
       {{"a", 4, 4}},
       PackSettings{3, 4096, false, PageFormat::dds},
       PackFailure::badSettings,
       "padding"},
      {"pages beyond the side limit",
       {{"a", 4, 4}},
       PackSettings{2, kImageSideLimit + 1, false},
       PackFailure::badSettings,
       "maxSize"},
      {"nothing", {}, PackSettings{}, PackFailure::nothingToPack, ""},
  };
  for (const auto& c : cases) {
    AtlasLayout layout;
    // A new error for each case, so that a subject left by an earlier case can't satisfy this one.
    PackError error;
    EXPECT_FALSE(layoutAtlas(c.images, c.settings, layout, error)) << c.what;
    EXPECT_EQ(error.failure, c.failure) << c.what;
    EXPECT_EQ(error.subject, c.subject) << c.what;
  }
}

}  // namespace
