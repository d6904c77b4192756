// What encoding one full page costs at each PNG level, beside stb_image_write (the encoder the
// pages were written with before) on the same pixels: the first page the default layout makes of
// the photo-like textures in FOLDER (quorvix_photo_textures), composed once, then encoded RUNS
// times at each level on every thread; the median time and the bytes. Then every page of the same
// textures laid out for DDS (padding 4, three mip levels), encoded as DDS and as PNG.
//
//   quorvix_page_encoding FOLDER RUNS
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace {

using Clock = std::chrono::steady_clock;

// This is elapsed time on a monotonic clock, not processor time, so work spread over the pool's
// threads counts once and a change of the system clock cannot distort it.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts the times and takes the one at index size / 2: the third shortest of 5, and also the third
// shortest of 4, since an even count takes the upper of the middle two without averaging. `runs`
// must be at least 1, or the index falls outside an empty vector. The bytes are those of the last
// run, so `encode` has to return the full size on every call.
template <typename Encode>
std::pair<double, size_t> medianOf(int runs, Encode encode) {
  std::vector<double> times;
  size_t bytes = 0;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    bytes = encode();
    times.push_back(secondsSince(start));
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], bytes};
}

// Adds rather than assigns, so the total is right however many pieces the encoder hands over.
// `context` must point to a size_t that the caller has zeroed; the data itself is dropped.
void countBytes(void* context, void*, int size) {
  *static_cast<size_t*>(context) += static_cast<size_t>(size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorvix_page_encoding FOLDER RUNS\n");
    return 2;
  }
  const std::string folder = argv[1];
  // atoi gives 0 for text that is not a number, which becomes one run here, as medianOf needs.
  const int runs = std::max(1, std::atoi(argv[2]));
  std::vector<ImageToPack> wanted;
  std::vector<RgbaImage> images;
  // Stops at the first number with no file: with photo0, photo1 and photo3 present, only the first
  // two are loaded.
  for (int i = 0;; ++i) {
    const std::string name = "photo" + std::to_string(i) + ".png";
    if (!std::filesystem::exists(folder + "/" + name)) break;
    RgbaImage image;
    PackError error;
    if (!readImageFile(folder + "/" + name, image, error)) {
      std::fprintf(stderr, "cannot read %s: %s\n", name.c_str(), error.detail.c_str());
      return 1;
    }
    // Both vectors grow together, so an index means the same texture in each. The size is taken
    // before the image is moved away.
    wanted.push_back({name, image.width, image.height});
    images.push_back(std::move(image));
  }
  AtlasLayout layout;
  PackError error;
  if (images.empty() || !layoutAtlas(wanted, PackSettings{}, layout, error)) {
    std::fprintf(stderr, "no layout of the textures in %s\n", folder.c_str());
    return 1;
  }
  const PageSize page = layout.pages[0];
  const std::vector<uint8_t> pixels = composePage(layout, 0, images, imagesOfPages(layout)[0]);
  // Started outside the timed calls, so creating the threads is in none of the figures.
  const std::unique_ptr<WorkerPool> pool = startWorkerPool(machineThreadCount());
  // Four bytes a pixel in millions of bytes: 2048x2048 gives 16.8. Starting with 4.0 keeps the
  // product out of integer arithmetic.
  const double raw = 4.0 * page.width * page.height / 1e6;
  std::printf("one page of %dx%d (%.1f MB of RGBA), median of %d runs on %zu threads\n", page.width,
              page.height, raw, runs, threadCountOf(pool.get()));
  std::printf("  %-22s %-9s %-9s %-10s %s\n", "encoder", "time s", "MB", "x stb time",
              "x stb bytes");
  size_t stbBytes = 0;
  const auto [stbTime, stbSize] = medianOf(runs, [&] {
    // countBytes only adds, so without this reset each run would also report the bytes of those
    // before it.
    stbBytes = 0;
    stbi_write_png_to_func(countBytes, &stbBytes, page.width, page.height, 4, pixels.data(),
                           4 * page.width);
    return stbBytes;
  });
  std::printf("  %-22s %-9.3f %-9.2f %-10.2f %.2f\n", "stb_image_write", stbTime,
              static_cast<double>(stbSize) / 1e6, 1.0, 1.0);
  for (int32_t level = kFastestPngLevel; level <= kSmallestPngLevel; ++level) {
    const auto [time, size] = medianOf(runs, [&] {
      return encodePng(pixels.data(), page.width, page.height, level, pool.get()).size();
    });
    const std::string name =
        "quorvix --png-level " + std::to_string(level) + (level == kDefaultPngLevel ? "*" : "");
    std::printf("  %-22s %-9.3f %-9.2f %-10.2f %.2f\n", name.c_str(), time,
                static_cast<double>(size) / 1e6, time / stbTime, double(size) / double(stbSize));
  }
  std::printf("  (* the default)\n");

  AtlasLayout ddsLayout;
  if (!layoutAtlas(wanted, PackSettings{kDdsLeastPadding, 4096, false, PageFormat::dds}, ddsLayout,
                   error)) {
    std::fprintf(stderr, "no DDS layout: %s\n", error.detail.c_str());
    return 1;
  }
  std::printf(
      "\nevery page of a DDS layout of the same textures (%zu pages, padding %d, %d mip "
      "levels), median of %d runs\n",
      ddsLayout.pages.size(), kDdsLeastPadding, ddsLayout.mipLevels, runs);
  std::printf("  %-22s %-9s %s\n", "pages", "time s", "MB");
  for (PageFormat format : {PageFormat::dds, PageFormat::png}) {
    // Only the format differs between the two passes, so both encode the same arrangement of
    // pages.
    AtlasLayout encoded = ddsLayout;
    encoded.format = format;
    const auto [time, size] = medianOf(runs, [&] {
      size_t bytes = 0;
      // This call takes the source images, not composed pixels as encodePng does above, so its
      // times do not compare directly with the first table.
      encodePages(encoded, images, kDefaultPngLevel, pool.get(),
                  [&](size_t, const std::string& file) {
                    bytes += file.size();
                    return true;
                  });
      return bytes;
    });
    std::printf("  %-22s %-9.3f %.2f\n",
                format == PageFormat::dds ? "DDS (BC1/BC3, mips)" : "PNG, default level", time,
                static_cast<double>(size) / 1e6);
  }
  return 0;
}
