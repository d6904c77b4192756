#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pack.h"

namespace {

// The image's own row or column that padding at `offset` from its first one takes: the nearest,
// or, for an image that wraps, the one as far in from the opposite edge.
int32_t sourceIndex(int32_t offset, int32_t size, bool wraps) {
  if (wraps) return ((offset % size) + size) % size;
  return offset < 0 ? 0 : offset >= size ? size - 1 : offset;
}

}  // namespace

std::vector<std::vector<size_t>> imagesOfPages(const AtlasLayout& layout) {
  std::vector<std::vector<size_t>> pages(layout.pages.size());
  for (size_t i = 0; i < layout.placed.size(); ++i) {
    assert(layout.placed[i].page < pages.size());
    pages[layout.placed[i].page].push_back(i);
  }
  return pages;
}

void composeRows(const AtlasLayout& layout, size_t page, const std::vector<RgbaImage>& images,
                 const std::vector<size_t>& onPage, int32_t firstRow, int32_t rowCount,
                 uint8_t* pixels) {
  assert(page < layout.pages.size());
  assert(images.size() == layout.placed.size());
  assert(firstRow >= 0 && rowCount >= 0 && firstRow + rowCount <= layout.pages[page].height);
  const size_t pageWidth = static_cast<size_t>(layout.pages[page].width);
  const int32_t endRow = firstRow + rowCount;
  std::memset(pixels + 4 * pageWidth * static_cast<size_t>(firstRow), 0,
              4 * pageWidth * static_cast<size_t>(rowCount));
  for (size_t i : onPage) {
    const PlacedImage& placed = layout.placed[i];
    assert(placed.page == page);
    const RgbaImage& image = images[i];
    const PixelRect& frame = placed.frame;
    const PixelRect& cell = placed.cell;
    assert(image.width == frame.width && image.height == frame.height);
    const size_t rowBytes = 4 * static_cast<size_t>(image.width);
    // Every pixel of the cell takes the nearest pixel of the image: the padding repeats the
    // border outward, so filtering at the edge never reaches a neighbour's pixels. A tiled copy
    // goes on past its edge instead, as the texture it repeats does.
    for (int32_t y = std::max(cell.y, firstRow); y < std::min(cell.y + cell.height, endRow); ++y) {
      const int32_t sourceY = sourceIndex(y - frame.y, image.height, placed.wraps);
      const uint8_t* source = image.pixels.data() + static_cast<size_t>(sourceY) * rowBytes;
      uint8_t* row = pixels + 4 * (static_cast<size_t>(y) * pageWidth);
      for (int32_t x = cell.x; x < frame.x; ++x) {
        std::memcpy(row + 4 * x, source + 4 * sourceIndex(x - frame.x, image.width, placed.wraps),
                    4);
      }
      std::memcpy(row + 4 * static_cast<size_t>(frame.x), source, rowBytes);
      for (int32_t x = frame.x + frame.width; x < cell.x + cell.width; ++x) {
        std::memcpy(row + 4 * x, source + 4 * sourceIndex(x - frame.x, image.width, placed.wraps),
                    4);
      }
    }
  }
}

std::vector<uint8_t> composePage(const AtlasLayout& layout, size_t page,
                                 const std::vector<RgbaImage>& images,
                                 const std::vector<size_t>& onPage) {
  assert(page < layout.pages.size());
  std::vector<uint8_t> pixels(4 * static_cast<size_t>(layout.pages[page].width) *
                              static_cast<size_t>(layout.pages[page].height));
  composeRows(layout, page, images, onPage, 0, layout.pages[page].height, pixels.data());
  return pixels;
}
