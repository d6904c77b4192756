// MaxRects: every free rectangle is kept maximal, and each cell goes where a fit rule likes it
// best. Each page is filled under several pairs of a fit rule and an order of the cells, the one
// that places the most kept; the page is then shrunk to the smallest size that still holds what
// went on it under any of them.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "../atlas/atlas.h"
#include "pack.h"

namespace {

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct Size {
  int32_t width = 0;
  int32_t height = 0;
};

bool contains(const Rect& outer, const Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

bool intersects(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The free space of one page as maximal rectangles, which may overlap one another.
struct FreeSpace {
  std::vector<Rect> free;
  std::vector<Rect> pieces;  // scratch for the split
  std::vector<Rect> near;    // scratch: the free rectangles near the split
};

void startPage(FreeSpace& space, Size page) {
  space.free.assign(1, Rect{0, 0, page.width, page.height});
}

// Where a fit rule puts a cell: the free rectangle with the least of these two keys.
enum class Fit {
  shortSide,   // the least left over on the shorter side, then on the longer
  longSide,    // the least left over on the longer side, then on the shorter
  area,        // the smallest free rectangle, then the least on the shorter side
  bottomLeft,  // the highest bottom edge, then the furthest left
};

std::pair<int64_t, int64_t> fitKeys(Fit fit, const Rect& free, Size cell) {
  const int64_t leftX = free.width - cell.width;
  const int64_t leftY = free.height - cell.height;
  switch (fit) {
    case Fit::shortSide:
      return {std::min(leftX, leftY), std::max(leftX, leftY)};
    case Fit::longSide:
      return {std::max(leftX, leftY), std::min(leftX, leftY)};
    case Fit::area:
      return {int64_t{free.width} * free.height, std::min(leftX, leftY)};
    case Fit::bottomLeft:
      return {int64_t{free.y} + cell.height, free.x};
  }
  return {0, 0};
}

// The best position for a cell under `fit`; ties go to the higher, then the further left position.
bool findPosition(const FreeSpace& space, Size cell, Fit fit, Rect& position) {
  bool found = false;
  std::pair<int64_t, int64_t> best;
  for (const Rect& free : space.free) {
    if (free.width < cell.width || free.height < cell.height) continue;
    const std::pair<int64_t, int64_t> keys = fitKeys(fit, free, cell);
    if (!found || keys < best ||
        (keys == best && (free.y < position.y || (free.y == position.y && free.x < position.x)))) {
      found = true;
      best = keys;
      position = Rect{free.x, free.y, cell.width, cell.height};
    }
  }
  return found;
}

// Takes `used` out of the free space: each free rectangle it overlaps gives way to the up to four
// maximal rectangles around it, and pieces inside another free rectangle are dropped. Only
// rectangles near the split can hold a piece; and the untouched ones never lie inside a piece, as
// each piece lies inside a rectangle that was itself not inside another.
void occupy(FreeSpace& space, const Rect& used) {
  std::vector<Rect>& pieces = space.pieces;
  pieces.clear();
  std::vector<Rect>& free = space.free;
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (size_t i = 0; i < free.size();) {
    const Rect f = free[i];
    if (!intersects(f, used)) {
      ++i;
      continue;
    }
    if (used.x > f.x) pieces.push_back({f.x, f.y, used.x - f.x, f.height});
    if (used.x + used.width < f.x + f.width) {
      pieces.push_back({used.x + used.width, f.y, f.x + f.width - used.x - used.width, f.height});
    }
    if (used.y > f.y) pieces.push_back({f.x, f.y, f.width, used.y - f.y});
    if (used.y + used.height < f.y + f.height) {
      pieces.push_back({f.x, used.y + used.height, f.width, f.y + f.height - used.y - used.height});
    }
    left = std::min(left, f.x);
    top = std::min(top, f.y);
    right = std::max(right, f.x + f.width);
    bottom = std::max(bottom, f.y + f.height);
    free[i] = free.back();
    free.pop_back();
  }
  if (pieces.empty()) return;
  std::vector<Rect>& near = space.near;
  near.clear();
  const Rect split{left, top, right - left, bottom - top};
  for (const Rect& f : free) {
    if (intersects(f, split)) near.push_back(f);
  }
  for (size_t j = 0; j < pieces.size(); ++j) {
    bool inside = false;
    for (size_t i = 0; i < near.size() && !inside; ++i) inside = contains(near[i], pieces[j]);
    for (size_t k = 0; k < pieces.size() && !inside; ++k) {
      // Of two equal pieces the later one goes.
      inside =
          k != j && contains(pieces[k], pieces[j]) && (k < j || !contains(pieces[j], pieces[k]));
    }
    if (!inside) free.push_back(pieces[j]);
  }
}

// Places the cells of `order` on a page in turn under `fit`: a cell that finds no room is left
// out (or, with `allOrNothing`, ends the attempt). `positionOf` gets the position of each cell
// placed, by its index; `left` gets the cells left out.
bool fillPage(const std::vector<Size>& cells, const std::vector<size_t>& order, Fit fit, Size page,
              bool allOrNothing, FreeSpace& space, std::vector<Rect>& positionOf,
              std::vector<size_t>* left) {
  startPage(space, page);
  bool all = true;
  for (size_t i = 0; i < order.size(); ++i) {
    Rect position;
    if (space.free.empty()) {
      // A full page holds nothing more: the rest is left out without a look at each.
      if (allOrNothing) return false;
      if (left) {
        left->insert(left->end(), order.begin() + static_cast<std::ptrdiff_t>(i), order.end());
      }
      all = false;
      break;
    }
    if (!findPosition(space, cells[order[i]], fit, position)) {
      all = false;
      if (allOrNothing) return false;
      if (left) left->push_back(order[i]);
      continue;
    }
    occupy(space, position);
    positionOf[order[i]] = position;
  }
  return all;
}

// The orders the cells are placed in; every one ends with the frame names, so that the same
// images give the same atlas whatever order they come in.
enum class Order { longestSide, area, height, width, perimeter };

// A fit rule and an order: the first is the one kept when others do no better.
struct Heuristic {
  Fit fit;
  Order order;
};

constexpr Heuristic kHeuristics[] = {
    {Fit::shortSide, Order::longestSide},
    {Fit::shortSide, Order::height},
    {Fit::shortSide, Order::width},
    {Fit::longSide, Order::area},
    {Fit::longSide, Order::perimeter},
    {Fit::area, Order::longestSide},
    {Fit::area, Order::width},
    {Fit::bottomLeft, Order::height},
    {Fit::bottomLeft, Order::longestSide},
};

// Every cell in `order`, large cells first so that small ones fill the gaps.
std::vector<size_t> cellsInOrder(const std::vector<Size>& cells,
                                 const std::vector<ImageToPack>& images, Order order) {
  auto key = [&](size_t i) -> std::pair<int64_t, int64_t> {
    const Size c = cells[i];
    const int64_t longest = std::max(c.width, c.height);
    const int64_t area = int64_t{c.width} * c.height;
    switch (order) {
      case Order::longestSide:
        return {longest, area};
      case Order::area:
        return {area, longest};
      case Order::height:
        return {c.height, c.width};
      case Order::width:
        return {c.width, c.height};
      case Order::perimeter:
        return {int64_t{c.width} + c.height, longest};
    }
    return {0, 0};
  };
  std::vector<size_t> sorted(cells.size());
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
    const auto keyA = key(a);
    const auto keyB = key(b);
    if (keyA != keyB) return keyA > keyB;
    return images[a].frameName < images[b].frameName;
  });
  return sorted;
}

// The cells of `among` in each heuristic's order.
std::vector<std::vector<size_t>> ordersOf(const std::vector<std::vector<size_t>>& sorted,
                                          const std::vector<bool>& among) {
  std::vector<std::vector<size_t>> orders;
  for (const Heuristic& heuristic : kHeuristics) {
    std::vector<size_t> order;
    for (size_t index : sorted[static_cast<size_t>(heuristic.order)]) {
      if (among[index]) order.push_back(index);
    }
    orders.push_back(std::move(order));
  }
  return orders;
}

// Each width tried is this much wider than the one before.
constexpr double kWidthStep = 1.1;

// The least multiple of `step` at or above `value` (not negative).
int32_t alignedAbove(int64_t value, int32_t step) {
  return static_cast<int32_t>((value + step - 1) / step * step);
}

int32_t powerOfTwoAtMost(int32_t value) {
  int32_t power = 1;
  while (power <= value / 2) power *= 2;
  return power;
}

// The smallest page that holds all the cells of `orders` (each heuristic's order of the same
// cells) under any heuristic, with their positions on it; a page of `limit` on both sides is
// known to hold them. Every side is a multiple of `step`, as every cell's is.
Size smallestPage(const std::vector<Size>& cells, const std::vector<std::vector<size_t>>& orders,
                  int32_t limit, int32_t step, bool powerOfTwo, FreeSpace& space,
                  std::vector<Rect>& positionOf) {
  const std::vector<size_t>& some = orders.front();
  int64_t area = 0;
  int32_t widest = 0;
  int32_t tallest = 0;
  for (size_t index : some) {
    area += int64_t{cells[index].width} * cells[index].height;
    widest = std::max(widest, cells[index].width);
    tallest = std::max(tallest, cells[index].height);
  }
  std::vector<Rect> trial(cells.size());
  // Whether a page of `size` holds every cell under some heuristic, the earliest that does.
  auto holds = [&](Size size) {
    for (size_t h = 0; h < orders.size(); ++h) {
      if (fillPage(cells, orders[h], kHeuristics[h].fit, size, true, space, trial, nullptr)) {
        return true;
      }
    }
    return false;
  };
  if (powerOfTwo) {
    // Every pair of powers that could hold the area, smallest first.
    std::vector<Size> sizes;
    for (int32_t w = 1; w <= limit; w *= 2) {
      for (int32_t h = 1; h <= limit; h *= 2) {
        if (w >= widest && h >= tallest && int64_t{w} * h >= area) sizes.push_back({w, h});
      }
    }
    std::sort(sizes.begin(), sizes.end(), [](Size a, Size b) {
      int64_t areaA = int64_t{a.width} * a.height;
      int64_t areaB = int64_t{b.width} * b.height;
      if (areaA != areaB) return areaA < areaB;
      if (std::max(a.width, a.height) != std::max(b.width, b.height)) {
        return std::max(a.width, a.height) < std::max(b.width, b.height);
      }
      return a.width > b.width;
    });
    for (Size size : sizes) {
      if (holds(size)) {
        positionOf = trial;
        return size;
      }
    }
    assert(false && "the largest page was known to hold the cells");
    return Size{limit, limit};
  }
  // Widths around the square of the area; for each, the lowest height that holds everything
  // (to within a 256th), bracketed from the area's bound upward and then halved, as a taller
  // page never holds less. The page is then cut to what is used.
  const int32_t top = limit / step * step;
  std::set<int32_t> widths = {alignedAbove(widest, step), top};
  const double side = std::sqrt(static_cast<double>(area));
  for (double factor = 0.5; factor <= 2.0; factor *= kWidthStep) {
    int64_t width = alignedAbove(static_cast<int64_t>(std::ceil(side * factor)), step);
    if (width >= widest && width <= top) widths.insert(static_cast<int32_t>(width));
  }
  bool found = false;
  Size best;
  std::vector<Rect> fitting;
  for (int32_t width : widths) {
    auto holdsAt = [&](int64_t height) { return holds(Size{width, static_cast<int32_t>(height)}); };
    const int64_t low = alignedAbove(std::max<int64_t>(tallest, (area + width - 1) / width), step);
    if (low > top) continue;
    if (found && int64_t{width} * low > int64_t{best.width} * best.height) continue;
    int64_t failed = low - step;
    int64_t height = std::min<int64_t>(top, alignedAbove(low + low / 16, step));
    bool held = false;
    while (!(held = holdsAt(height)) && height < top) {
      failed = height;
      height = std::min<int64_t>(top, alignedAbove(height + height / 4, step));
    }
    if (!held) continue;
    fitting = trial;
    while (height - failed > std::max<int64_t>(step, height / 256)) {
      int64_t middle = alignedAbove((failed + height) / 2, step);
      if (middle >= height) middle = height - step;
      if (holdsAt(middle)) {
        height = middle;
        fitting = trial;
      } else {
        failed = middle;
      }
    }
    Size used;
    for (size_t index : some) {
      const Rect& r = fitting[index];
      used.width = std::max(used.width, r.x + r.width);
      used.height = std::max(used.height, r.y + r.height);
    }
    const int64_t usedArea = int64_t{used.width} * used.height;
    const int64_t bestArea = int64_t{best.width} * best.height;
    if (!found || usedArea < bestArea ||
        (usedArea == bestArea &&
         std::max(used.width, used.height) < std::max(best.width, best.height))) {
      found = true;
      best = used;
      positionOf = fitting;
    }
  }
  assert(found && "the largest page was known to hold the cells");
  return best;
}

bool validSettings(const PackSettings& settings, PackError& error) {
  const int32_t least = settings.pageFormat == PageFormat::dds ? kDdsLeastPadding : 0;
  if (settings.padding < least || settings.padding > kPaddingLimit) {
    error = {PackFailure::badSettings, "padding", std::to_string(settings.padding)};
    return false;
  }
  if (settings.maxSize < 2 || settings.maxSize > kImageSideLimit) {
    error = {PackFailure::badSettings, "maxSize", std::to_string(settings.maxSize)};
    return false;
  }
  return true;
}

bool validNames(const std::vector<ImageToPack>& images, PackError& error) {
  std::set<std::string> seen;
  auto valid = [&](const std::string& name) {
    const char* problem = name.empty()                ? "empty"
                          : !isUtf8(name)             ? "not UTF-8"
                          : !seen.insert(name).second ? "given twice"
                                                      : nullptr;
    if (problem) error = {PackFailure::badFrameName, name, problem};
    return !problem;
  };
  for (const ImageToPack& image : images) {
    if (!valid(image.frameName)) return false;
    for (const std::string& name : image.otherNames) {
      if (!valid(name)) return false;
    }
  }
  return true;
}

}  // namespace

int32_t ddsMipLevels(int32_t padding) {
  int32_t levels = 1;
  while (padding >> levels >= 1) ++levels;
  return levels;
}

namespace {

// How the settings lay cells out. Cells start and end on a multiple of the step: even for the
// first mip level a PNG page may be given, four texels of the last level a DDS page has, so that
// no mip texel and no block of one mixes two cells.
struct CellGrid {
  int32_t levels = 1;
  int32_t step = 2;
  int32_t limit = 0;  // the largest page side
};

CellGrid cellGridOf(const PackSettings& settings) {
  CellGrid grid;
  grid.levels = settings.pageFormat == PageFormat::dds ? ddsMipLevels(settings.padding) : 1;
  grid.step = settings.pageFormat == PageFormat::dds ? 4 << (grid.levels - 1) : 2;
  grid.limit = settings.powerOfTwo ? powerOfTwoAtMost(settings.maxSize)
                                   : settings.maxSize / grid.step * grid.step;
  return grid;
}

// The cell of an image within the limits of an image: the image with its padding, aligned up to
// the grid's step.
Size cellOf(int64_t width, int64_t height, const PackSettings& settings, const CellGrid& grid) {
  const int64_t padded = 2 * int64_t{settings.padding};
  return {alignedAbove(width + padded, grid.step), alignedAbove(height + padded, grid.step)};
}

}  // namespace

bool fitsOnAPage(int64_t width, int64_t height, const PackSettings& settings) {
  if (width < 1 || height < 1 || width > kImageSideLimit || height > kImageSideLimit ||
      width * height > kImagePixelLimit) {
    return false;
  }
  const CellGrid grid = cellGridOf(settings);
  const Size cell = cellOf(width, height, settings, grid);
  return cell.width <= grid.limit && cell.height <= grid.limit;
}

bool layoutAtlas(const std::vector<ImageToPack>& images, const PackSettings& settings,
                 AtlasLayout& layout, PackError& error) {
  layout = AtlasLayout{};
  if (!validSettings(settings, error) || !validNames(images, error)) return false;
  if (images.empty()) {
    error = {PackFailure::nothingToPack, "", ""};
    return false;
  }
  const CellGrid grid = cellGridOf(settings);
  const int32_t levels = grid.levels;
  const int32_t step = grid.step;
  const int32_t limit = grid.limit;
  std::vector<Size> cells(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const ImageToPack& image = images[i];
    if (!imageWithinLimits(image.width, image.height, image.frameName, error)) return false;
    cells[i] = cellOf(image.width, image.height, settings, grid);
    if (cells[i].width > limit || cells[i].height > limit) {
      error = {PackFailure::tooLargeForPage, image.frameName,
               std::to_string(image.width) + "x" + std::to_string(image.height) + " with padding " +
                   std::to_string(settings.padding) + " does not fit " + std::to_string(limit) +
                   "x" + std::to_string(limit)};
      return false;
    }
  }
  std::vector<std::vector<size_t>> sorted;
  for (int order = 0; order <= static_cast<int>(Order::perimeter); ++order) {
    sorted.push_back(cellsInOrder(cells, images, static_cast<Order>(order)));
  }
  layout.padding = settings.padding;
  layout.format = settings.pageFormat;
  layout.mipLevels = levels;
  layout.placed.resize(images.size());
  FreeSpace space;
  std::vector<Rect> positionOf(images.size());
  std::vector<bool> remaining(images.size(), true);
  size_t remainingCount = images.size();
  while (remainingCount > 0) {
    // What a full page holds under each heuristic: everything, or the most cell area.
    const std::vector<std::vector<size_t>> orders = ordersOf(sorted, remaining);
    std::vector<bool> onPage;
    int64_t mostArea = -1;
    for (size_t h = 0; h < orders.size(); ++h) {
      std::vector<size_t> left;
      const bool all = fillPage(cells, orders[h], kHeuristics[h].fit, Size{limit, limit}, false,
                                space, positionOf, &left);
      if (all) {
        onPage = remaining;
        break;
      }
      int64_t area = 0;
      std::vector<bool> placed = remaining;
      for (size_t index : left) placed[index] = false;
      for (size_t index = 0; index < placed.size(); ++index) {
        if (placed[index]) area += int64_t{cells[index].width} * cells[index].height;
      }
      if (area > mostArea) {
        mostArea = area;
        onPage = std::move(placed);
      }
    }
    assert(std::find(onPage.begin(), onPage.end(), true) != onPage.end() &&
           "an empty page holds any one cell within the limit");
    Size page = smallestPage(cells, ordersOf(sorted, onPage), limit, step, settings.powerOfTwo,
                             space, positionOf);
    const size_t pageIndex = layout.pages.size();
    layout.pages.push_back({page.width, page.height});
    for (size_t index = 0; index < images.size(); ++index) {
      if (!onPage[index]) continue;
      PlacedImage& placed = layout.placed[index];
      const Rect& position = positionOf[index];
      placed.frameName = images[index].frameName;
      placed.otherNames = images[index].otherNames;
      placed.wraps = images[index].wraps;
      placed.page = pageIndex;
      placed.cell = {position.x, position.y, position.width, position.height};
      placed.frame = {position.x + settings.padding, position.y + settings.padding,
                      images[index].width, images[index].height};
      remaining[index] = false;
      --remainingCount;
    }
  }
  return true;
}
