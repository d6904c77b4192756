// How well and how fast the atlas packer works on a fixed pseudo-random set of textures (sizes
// from 8 to 512: square and oblong powers of two and arbitrary sizes), beside stb_rect_pack on
// the same cells and the same search for the smallest page. Prints the density (the padded
// images' area over the pages' area), the times of the layout and of writing the pages, and the
// peak memory.
//
//   quorvix_pack_density [FOLDER]   (FOLDER receives the written pages; default: a fresh one in
//   /tmp)
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace {

using Clock = std::chrono::steady_clock;

// The clock is monotonic, so a change of the system time cannot distort a measurement.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// splitmix64: the same numbers on every machine.
struct Numbers {
  // The whole state of the generator: equal seeds give equal sequences, and the additions and
  // multiplications wrap in 64 bits by design.
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Both ends are included and `low` must not exceed `high`: between(8, 512) takes the remainder
  // by 505 and adds it to 8.
  int32_t between(int32_t low, int32_t high) {
    return low + static_cast<int32_t>(next() % static_cast<uint64_t>(high - low + 1));
  }
};

// Half square powers of two, a quarter oblong ones, a quarter any size, all from 8 to 512.
std::vector<ImageToPack> textureSet(size_t count, uint64_t seed) {
  // The set depends on the seed and on the order of the draws. One draw more or fewer for an image
  // shifts the sizes of all that follow, and results are then no longer comparable with earlier
  // ones.
  Numbers numbers{seed};
  std::vector<ImageToPack> images;
  for (size_t i = 0; i < count; ++i) {
    ImageToPack image;
    image.frameName = "texture" + std::to_string(i) + ".png";
    const int32_t kind = numbers.between(0, 3);
    if (kind <= 1) {
      // Exponents 3 to 9 give sides of 8 to 512. One draw serves both sides here; the next case
      // draws twice and so can still come out square.
      image.width = image.height = 1 << numbers.between(3, 9);
    } else if (kind == 2) {
      image.width = 1 << numbers.between(3, 9);
      image.height = 1 << numbers.between(3, 9);
    } else {
      image.width = numbers.between(8, 512);
      image.height = numbers.between(8, 512);
    }
    images.push_back(image);
  }
  return images;
}

// The numerator of each density printed, for both packers. Padding counts on both sides of an
// image: 8x8 with a padding of 2 covers 12 * 12 = 144. The first factor is widened before the
// product, so that the multiplication is done in 64 bits.
int64_t paddedArea(const std::vector<ImageToPack>& images, int32_t padding) {
  int64_t area = 0;
  for (const ImageToPack& image : images) {
    area += int64_t{image.width + 2 * padding} * (image.height + 2 * padding);
  }
  return area;
}

// The denominator for the packer's own layouts, summed over all pages, so a poorly filled last
// page lowers the density.
int64_t pageArea(const AtlasLayout& layout) {
  int64_t area = 0;
  for (const PageSize& page : layout.pages) area += int64_t{page.width} * page.height;
  return area;
}

// Page sizes in page order, parted by spaces, such as "1024x512 256x256".
std::string pageList(const AtlasLayout& layout) {
  std::string list;
  for (const PageSize& page : layout.pages) {
    if (!list.empty()) list += " ";
    list += std::to_string(page.width) + "x" + std::to_string(page.height);
  }
  return list;
}

// stb_rect_pack's used area for all cells on one page: the same widths as the packer tries,
// for each the lowest height that holds everything, the page cut to what is used.
int64_t stbUsedArea(const std::vector<ImageToPack>& images, int32_t padding, int32_t limit,
                    int heuristic, std::string& size) {
  // Returns 0 and leaves `size` empty when no width tried can hold all the cells. While the search
  // runs, `size` is scratch space that each successful trial overwrites.
  std::vector<stbrp_rect> cells(images.size());
  int64_t area = 0;
  int32_t widest = 0;
  int32_t tallest = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    int32_t w = images[i].width + 2 * padding;
    int32_t h = images[i].height + 2 * padding;
    cells[i].id = static_cast<int>(i);
    // Sides are rounded up to even: a width of 13 with a padding of 2 gives 17, so the cell is 18
    // wide. The density still counts 17, so the rounding shows as lost space.
    cells[i].w = w + (w & 1);
    cells[i].h = h + (h & 1);
    area += int64_t{cells[i].w} * cells[i].h;
    widest = std::max(widest, cells[i].w);
    tallest = std::max(tallest, cells[i].h);
  }
  // One trial on a page of the given size. Only a success sets `used` and `size`; a failure leaves
  // both as they were.
  auto packs = [&](int32_t width, int32_t height, int64_t& used) {
    // With at least as many nodes as the page is wide, stb_rect_pack need not round widths up to a
    // coarser grid.
    std::vector<stbrp_node> nodes(static_cast<size_t>(width));
    stbrp_context context;
    stbrp_init_target(&context, width, height, nodes.data(), width);
    // Must follow stbrp_init_target, which sets the default heuristic.
    stbrp_setup_heuristic(&context, heuristic);
    // Packing writes positions into the rectangles, so each trial works on a copy.
    std::vector<stbrp_rect> trial = cells;
    if (!stbrp_pack_rects(&context, trial.data(), static_cast<int>(trial.size()))) return false;
    int32_t usedWidth = 0;
    int32_t usedHeight = 0;
    for (const stbrp_rect& r : trial) {
      usedWidth = std::max(usedWidth, r.x + r.w);
      usedHeight = std::max(usedHeight, r.y + r.h);
    }
    used = int64_t{usedWidth} * usedHeight;
    size = std::to_string(usedWidth) + "x" + std::to_string(usedHeight);
    return true;
  };
  int64_t best = 0;
  std::string bestSize;
  const double side = std::sqrt(static_cast<double>(area));
  // Steps of 5% from half to twice the side of a square of the cells' area, at most 29 widths.
  // With an area of 1000000 the first two are 500 and 526, the latter being 525 made even.
  for (double factor = 0.5; factor <= 2.0; factor *= 1.05) {
    int32_t width = static_cast<int32_t>(std::ceil(side * factor));
    width += width & 1;
    if (width < widest || width > limit) continue;
    // No lower page can work: it must hold the tallest cell and the total area. For an area of
    // 1000000 and a width of 526 that is at least 1902, the quotient rounded up.
    int32_t low = std::max<int32_t>(tallest, static_cast<int32_t>((area + width - 1) / width));
    int32_t high = limit;
    int64_t used = 0;
    // The full height goes first; a width that fails even there is dropped before the search.
    if (!packs(width, high, used)) continue;
    int64_t fitting = used;
    std::string fittingSize = size;
    // Bisects on the assumption that what fits at one height fits at a greater one. `fitting` and
    // `fittingSize` belong to the last success, whose height is `high`.
    while (low < high) {
      int32_t middle = (low + high) / 2;
      if (packs(width, middle, used)) {
        high = middle;
        fitting = used;
        fittingSize = size;
      } else {
        low = middle + 1;
      }
    }
    // Zero means nothing found yet. On equal areas the narrower width, tried first, stays.
    if (best == 0 || fitting < best) {
      best = fitting;
      bestSize = fittingSize;
    }
  }
  size = bestSize;
  return best;
}

// Pixels of their own for every image, so that writing costs what it would.
std::vector<RgbaImage> picturesFor(const std::vector<ImageToPack>& images) {
  // Picture i belongs to image i and has its exact size, without padding.
  std::vector<RgbaImage> pictures(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    pictures[i].width = images[i].width;
    pictures[i].height = images[i].height;
    pictures[i].pixels.resize(4 * size_t(images[i].width) * size_t(images[i].height));
    for (size_t p = 0; p < pictures[i].pixels.size(); ++p) {
      // The product alone would repeat every 256 bytes; the shifted index changes the pattern
      // every 512 bytes, and `i * 13` sets the images apart.
      pictures[i].pixels[p] = static_cast<uint8_t>((p * 7 + i * 13) ^ (p >> 9));
    }
  }
  return pictures;
}

// A high-water mark for the whole process, which never falls. Linux gives KiB, turned here into
// millions of bytes: 1000000 KiB is 1024 MB.
double peakMegabytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
}

// Reports a failure on standard error; main then ends with status 1.
bool layOut(const std::vector<ImageToPack>& images, const PackSettings& settings,
            AtlasLayout& layout) {
  PackError error;
  if (layoutAtlas(images, settings, layout, error)) return true;
  std::fprintf(stderr, "layout failed: %d %s %s\n", static_cast<int>(error.failure),
               error.subject.c_str(), error.detail.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    // mkdtemp writes the final name over the X's, so this must be a writable array. The folder is
    // kept, and its path is printed at the end.
    char made[] = "/tmp/quorvix-pack-bench-XXXXXX";
    if (!mkdtemp(made)) return 1;
    folder = made;
  }
  const PackSettings defaults;
  const std::unique_ptr<WorkerPool> pool = startWorkerPool(machineThreadCount());
  const std::vector<ImageToPack> set200 = textureSet(200, 20240601);
  const int64_t padded = paddedArea(set200, defaults.padding);

  std::printf("packing density, 200 textures of 8..512, padding %d, pages up to %d\n",
              defaults.padding, defaults.maxSize);
  std::printf("  %-34s %-8s %-20s %s\n", "packer", "density", "pages", "layout s");
  for (bool powerOfTwo : {false, true}) {
    PackSettings settings;
    settings.powerOfTwo = powerOfTwo;
    AtlasLayout layout;
    Clock::time_point start = Clock::now();
    // Only the layout lies between the two clock readings; the areas and page list are worked out
    // afterwards.
    if (!layOut(set200, settings, layout)) return 1;
    double seconds = secondsSince(start);
    std::printf("  %-34s %-8.3f %-20s %.3f\n", powerOfTwo ? "quorvix, powers of two" : "quorvix",
                double(padded) / double(pageArea(layout)), pageList(layout).c_str(), seconds);
  }
  for (auto [heuristic, name] : {std::pair{STBRP_HEURISTIC_Skyline_BL_sortHeight, "bottom-left"},
                                 std::pair{STBRP_HEURISTIC_Skyline_BF_sortHeight, "best fit"}}) {
    std::string size;
    Clock::time_point start = Clock::now();
    // The time covers the whole search, with all its trial widths and heights, not a single
    // packing.
    int64_t used = stbUsedArea(set200, defaults.padding, defaults.maxSize, heuristic, size);
    double seconds = secondsSince(start);
    std::printf("  stb_rect_pack skyline, %-11s %-8.3f %-20s %.3f\n", name,
                used ? double(padded) / double(used) : 0.0, size.c_str(), seconds);
  }

  std::printf(
      "\ntime, default settings (layout; then composing, encoding and writing the pages on %zu "
      "threads)\n",
      threadCountOf(pool.get()));
  std::printf("  %-10s %-8s %-8s %-10s %-10s %-11s %s\n", "textures", "pages", "density",
              "layout s", "write s", "written MB", "peak MB so far");
  // The small set comes first, since the peak never falls and the large set's would hide it.
  for (size_t count : {size_t{200}, size_t{2000}}) {
    const std::vector<ImageToPack> images = count == 200 ? set200 : textureSet(count, 20240602);
    AtlasLayout layout;
    Clock::time_point start = Clock::now();
    if (!layOut(images, defaults, layout)) return 1;
    double layoutSeconds = secondsSince(start);
    // Built between the two timed spans, so that filling the pixels counts towards neither.
    const std::vector<RgbaImage> pictures = picturesFor(images);
    PreparedAtlasFiles prepared;
    PackError error;
    const std::string path = folder + "/atlas" + std::to_string(count) + ".png";
    start = Clock::now();
    // The commit runs only if the preparation succeeded, and the time covers both.
    if (!prepareAtlasFiles(path, layout, pictures, {}, defaults.pngLevel, pool.get(), prepared,
                           error) ||
        !commitAtlasFiles(prepared, error)) {
      std::fprintf(stderr, "writing failed: %s %s\n", error.subject.c_str(), error.detail.c_str());
      return 1;
    }
    double writeSeconds = secondsSince(start);
    double written = 0;
    // Counts the page images alone, by their size on disk; a page that cannot be opened adds
    // nothing.
    for (const std::string& page : atlasFileNames(path, layout.pages.size()).pagePaths) {
      FILE* file = std::fopen(page.c_str(), "rb");
      if (!file) continue;
      std::fseek(file, 0, SEEK_END);
      written += static_cast<double>(std::ftell(file)) / 1e6;
      std::fclose(file);
    }
    std::printf("  %-10zu %-8zu %-8.3f %-10.3f %-10.3f %-11.1f %.0f\n", count, layout.pages.size(),
                double(paddedArea(images, defaults.padding)) / double(pageArea(layout)),
                layoutSeconds, writeSeconds, written, peakMegabytes());
  }
  std::printf(
      "\npeak memory (getrusage): %.0f MB, most of it the 2000 textures' own pixels; "
      "pages written to %s\n",
      peakMegabytes(), folder.c_str());
  return 0;
}
