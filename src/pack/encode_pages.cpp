// Encoding the pages. A PNG's rows are filtered on the pool's threads, each row by the filter that
// leaves its bytes the most alike, and then deflated in one call (libdeflate; zlib in the
// Windows build); several pages go side by side, one page's deflating to each thread. A DDS
// page's mip levels are made cell by cell and its blocks compressed row by row on the threads.
// Every choice depends on the pixels alone, so the bytes are the same on any number of threads.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../platform/platform.h"
#include "pack.h"

#ifdef QUORVIX_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif
#ifdef QUORVIX_DDS
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <squish.h>
#include <stb_image_resize.h>
#endif

namespace {

// Rows handed to one task at a time: enough to outweigh handing them out.
constexpr int32_t kRowsPerTask = 32;

// The most bytes of pages held at once while they are encoded side by side (at least one page),
// and what a page holds a texel at most: its RGBA and its filtered rows while it is filtered,
// those rows and their deflated bytes (at worst a little more) while it is deflated.
constexpr size_t kPageBytesInFlight = size_t{512} << 20;
constexpr size_t kBytesHeldPerTexel = 9;

// The largest image data chunk written; real pages stay far below it.
constexpr size_t kLongestChunk = size_t{1} << 30;

// A range of rows of one image, the unit of work handed to a thread.
struct RowBand {
  size_t image = 0;
  int32_t first = 0;
  int32_t count = 0;
};

template <typename Image>
std::vector<RowBand> bandsOf(const std::vector<Image>& images) {
  std::vector<RowBand> bands;
  for (size_t i = 0; i < images.size(); ++i) {
    for (int32_t first = 0; first < images[i].height; first += kRowsPerTask) {
      bands.push_back({i, first, std::min(kRowsPerTask, images[i].height - first)});
    }
  }
  return bands;
}

// One PNG on its way: the pixels, then the filtered rows, then the file.
struct PngJob {
  const uint8_t* rgba = nullptr;
  std::unique_ptr<uint8_t[]> ownPixels;  // where `rgba` is the job's own, let go once filtered
  int32_t width = 0;
  int32_t height = 0;
  size_t channels = 4;                  // 3 when every alpha is 255
  std::unique_ptr<uint8_t[]> filtered;  // each row its filter type and its filtered bytes
  std::string file;
  size_t rowBytes() const { return channels * static_cast<size_t>(width); }
};

bool rowsOpaque(const uint8_t* rgba, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    if (rgba[4 * i + 3] != 255) return false;
  }
  return true;
}

// Whether every alpha is 255, decided band by band on the pool's threads.
void chooseChannels(std::vector<PngJob>& jobs, WorkerPool* pool) {
  const std::vector<RowBand> bands = bandsOf(jobs);
  std::unique_ptr<bool[]> opaque(new bool[bands.size()]);
  runTasks(pool, bands.size(), [&](size_t b) {
    const RowBand& band = bands[b];
    const PngJob& job = jobs[band.image];
    const size_t width = static_cast<size_t>(job.width);
    opaque[b] = rowsOpaque(job.rgba + 4 * width * static_cast<size_t>(band.first),
                           width * static_cast<size_t>(band.count));
  });
  for (PngJob& job : jobs) job.channels = 3;
  for (size_t b = 0; b < bands.size(); ++b) {
    if (!opaque[b]) jobs[bands[b].image].channels = 4;
  }
}

uint8_t paeth(uint8_t left, uint8_t above, uint8_t aboveLeft) {
  const int a = left, b = above, c = aboveLeft;
  const int distanceA = std::abs(b - c);
  const int distanceB = std::abs(a - c);
  const int distanceC = std::abs(a + b - 2 * c);
  if (distanceA <= distanceB && distanceA <= distanceC) return left;
  return distanceB <= distanceC ? above : aboveLeft;
}

enum FilterType : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// One row filtered by `type`, `above` the row before (zeros for the first), `step` bytes a pixel.
void filterRow(FilterType type, const uint8_t* row, const uint8_t* above, size_t length,
               size_t step, uint8_t* out) {
  switch (type) {
    case kNone:
      std::memcpy(out, row, length);
      return;
    case kSub:
      for (size_t i = 0; i < step; ++i) out[i] = row[i];
      for (size_t i = step; i < length; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - step]);
      return;
    case kUp:
      for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      return;
    case kAverage:
      for (size_t i = 0; i < step; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i] / 2);
      for (size_t i = step; i < length; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - (row[i - step] + above[i]) / 2);
      }
      return;
    case kPaeth:
      for (size_t i = 0; i < step; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      for (size_t i = step; i < length; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - step], above[i], above[i - step]));
      }
      return;
  }
}

// log2(n) with kLogBits fractional bits, in integers alone, so that every build and machine
// weighs the rows alike: the whole part from the highest bit, then each fractional bit from
// squaring the remainder.
constexpr int kLogBits = 16;

uint64_t fixedLog2(uint32_t n) {
  assert(n > 0);
  uint64_t whole = 0;
  while ((n >> whole) > 1) ++whole;
  // The remainder n / 2^whole in [1, 2), with 31 fractional bits.
  uint64_t x = (uint64_t{n} << 31) >> whole;
  uint64_t result = whole << kLogBits;
  for (int bit = kLogBits - 1; bit >= 0; --bit) {
    x = (x * x) >> 31;
    if (x >= (uint64_t{2} << 31)) {
      x >>= 1;
      result |= uint64_t{1} << bit;
    }
  }
  return result;
}

// n log2 n for every count a row's byte can reach.
const std::vector<uint64_t>& countWeights() {
  static const std::vector<uint64_t> weights = [] {
    std::vector<uint64_t> table(4 * static_cast<size_t>(kImageSideLimit) + 1, 0);
    for (uint32_t n = 1; n < table.size(); ++n) table[n] = n * fixedLog2(n);
    return table;
  }();
  return weights;
}

// How concentrated a filtered row's bytes are: the sum of n log2 n over the counts of its byte
// values, the larger the fewer bits its bytes need on their own.
uint64_t concentration(const uint8_t* filtered, size_t length,
                       const std::vector<uint64_t>& weights) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < length; ++i) ++counts[filtered[i]];
  uint64_t sum = 0;
  for (uint32_t count : counts) sum += weights[count];
  return sum;
}

// Filters one row into `out` (its type byte first) by whichever filter leaves its bytes the most
// concentrated, the earlier type on a tie: on photographs this beats both a fixed filter and the
// least sum of differences, and on flat art it finds the same filters as the latter. `trial`
// holds a row's bytes.
void filterBest(const uint8_t* row, const uint8_t* above, size_t length, size_t step, uint8_t* out,
                uint8_t* trial) {
  const std::vector<uint64_t>& weights = countWeights();
  FilterType best = kNone;
  uint64_t bestSum = concentration(row, length, weights);
  for (FilterType type : {kSub, kUp, kAverage, kPaeth}) {
    filterRow(type, row, above, length, step, trial);
    const uint64_t sum = concentration(trial, length, weights);
    if (sum > bestSum) {
      best = type;
      bestSum = sum;
    }
  }
  out[0] = best;
  filterRow(best, row, above, length, step, out + 1);
}

// Row `y` as the file stores it: the RGBA row itself, or its RGB bytes copied into `packed`.
const uint8_t* storedRow(const PngJob& job, int32_t y, uint8_t* packed) {
  const uint8_t* rgba = job.rgba + 4 * static_cast<size_t>(job.width) * static_cast<size_t>(y);
  if (job.channels == 4) return rgba;
  for (size_t x = 0; x < static_cast<size_t>(job.width); ++x) {
    std::memcpy(packed + 3 * x, rgba + 4 * x, 3);
  }
  return packed;
}

void filterJobs(std::vector<PngJob>& jobs, WorkerPool* pool) {
  for (PngJob& job : jobs) {
    job.filtered.reset(new uint8_t[(job.rowBytes() + 1) * static_cast<size_t>(job.height)]);
  }
  const std::vector<RowBand> bands = bandsOf(jobs);
  runTasks(pool, bands.size(), [&](size_t b) {
    const RowBand& band = bands[b];
    PngJob& job = jobs[band.image];
    const size_t length = job.rowBytes();
    std::vector<uint8_t> scratch(4 * length);
    uint8_t* trial = scratch.data();
    uint8_t* zeros = trial + length;
    uint8_t* packedAbove = zeros + length;
    uint8_t* packedRow = packedAbove + length;
    std::memset(zeros, 0, length);
    const uint8_t* above = band.first == 0 ? zeros : storedRow(job, band.first - 1, packedAbove);
    for (int32_t y = band.first; y < band.first + band.count; ++y) {
      const uint8_t* row = storedRow(job, y, packedRow);
      filterBest(row, above, length, job.channels,
                 job.filtered.get() + (length + 1) * static_cast<size_t>(y), trial);
      if (job.channels == 3) std::swap(packedAbove, packedRow);
      above = job.channels == 3 ? packedAbove : row;
    }
  });
}

#ifdef QUORVIX_LIBDEFLATE
// Levels 1 to 9 spread over libdeflate's 1 to 12.
constexpr int kLibraryLevels[] = {1, 2, 4, 5, 7, 8, 9, 11, 12};

uint32_t checksum(const uint8_t* bytes, size_t size) {
  return libdeflate_crc32(0, bytes, size);
}

// Deflates `size` bytes into `out` as a zlib stream; its length, or 0 when it does not fit.
size_t deflateRows(const uint8_t* rows, size_t size, int32_t level, uint8_t* out, size_t room) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kLibraryLevels[level - 1]);
  if (!compressor) return 0;
  const size_t written = libdeflate_zlib_compress(compressor, rows, size, out, room);
  libdeflate_free_compressor(compressor);
  return written;
}

size_t deflateBound(size_t size) {
  return libdeflate_zlib_compress_bound(nullptr, size);
}
#else
// zlib's own levels 1 to 9.
uint32_t checksum(const uint8_t* bytes, size_t size) {
  uLong crc = crc32(0, Z_NULL, 0);
  while (size > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(size, uInt{1} << 30));
    crc = crc32(crc, bytes, piece);
    bytes += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

size_t deflateRows(const uint8_t* rows, size_t size, int32_t level, uint8_t* out, size_t room) {
  uLongf written = static_cast<uLongf>(room);
  if (compress2(out, &written, rows, static_cast<uLong>(size), level) != Z_OK) return 0;
  return written;
}

size_t deflateBound(size_t size) {
  return compressBound(static_cast<uLong>(size));
}
#endif

void append32(std::string& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

void appendChunk(std::string& file, const char* type, const uint8_t* data, size_t length) {
  append32(file, static_cast<uint32_t>(length));
  const size_t start = file.size();
  file.append(type, 4);
  file.append(reinterpret_cast<const char*>(data), length);
  append32(file, checksum(reinterpret_cast<const uint8_t*>(file.data()) + start, 4 + length));
}

// Deflates a job's filtered rows and makes its file: signature, header, image data, end. False
// when the library could not.
bool deflateJob(PngJob& job, int32_t level) {
  const size_t size = (job.rowBytes() + 1) * static_cast<size_t>(job.height);
  const size_t room = deflateBound(size);
  std::unique_ptr<uint8_t[]> deflated(new uint8_t[room]);
  const size_t length = deflateRows(job.filtered.get(), size, level, deflated.get(), room);
  job.filtered.reset();
  if (length == 0) return false;
  std::string& file = job.file;
  file.reserve(8 + 25 + length + 12 * (1 + length / kLongestChunk) + 12);
  file.assign("\x89PNG\r\n\x1A\n", 8);
  std::string header;
  append32(header, static_cast<uint32_t>(job.width));
  append32(header, static_cast<uint32_t>(job.height));
  header += '\x08';                               // bits a channel
  header += job.channels == 3 ? '\x02' : '\x06';  // truecolour, without alpha or with it
  header.append(3, '\0');                         // deflate, adaptive filters, not interlaced
  appendChunk(file, "IHDR", reinterpret_cast<const uint8_t*>(header.data()), header.size());
  for (size_t at = 0; at < length; at += kLongestChunk) {
    appendChunk(file, "IDAT", deflated.get() + at, std::min(kLongestChunk, length - at));
  }
  appendChunk(file, "IEND", nullptr, 0);
  return true;
}

// Filters and deflates every job, the rows of all of them shared among the threads and then one
// job deflated on each. False when one could not be deflated.
bool encodePngJobs(std::vector<PngJob>& jobs, int32_t level, WorkerPool* pool) {
  assert(level >= kFastestPngLevel && level <= kSmallestPngLevel);
  chooseChannels(jobs, pool);
  filterJobs(jobs, pool);
  for (PngJob& job : jobs) {
    job.ownPixels.reset();
    job.rgba = nullptr;
  }
  std::unique_ptr<bool[]> deflated(new bool[jobs.size()]);
  runTasks(pool, jobs.size(), [&](size_t j) { deflated[j] = deflateJob(jobs[j], level); });
  return std::all_of(deflated.get(), deflated.get() + jobs.size(), [](bool done) { return done; });
}

#ifdef QUORVIX_DDS
// DDS pages: the mip levels made cell by cell (each cell shrunk on its own, so that no level
// mixes two), then every level's 4x4 blocks compressed by libsquish, rows of blocks shared among
// the threads.

// BC colour endpoints by their range: close to the best fit on photographs and many times faster.
constexpr int kSquishFit = squish::kColourRangeFit;

void put32le(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The DDS header of a page of `width` x `height` with `levels` levels of BC1 or BC3 blocks.
std::string ddsHeader(int32_t width, int32_t height, int32_t levels, bool bc1, size_t firstLevel) {
  constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPixelFormat = 0x1000,
                     kMipMapCount = 0x20000, kLinearSize = 0x80000;
  constexpr uint32_t kFourCC = 0x4;
  constexpr uint32_t kComplex = 0x8, kTexture = 0x1000, kMipMap = 0x400000;
  std::string header(128, '\0');
  header.replace(0, 4, "DDS ");
  put32le(header, 4, 124);
  put32le(header, 8, kCaps | kHeight | kWidth | kPixelFormat | kMipMapCount | kLinearSize);
  put32le(header, 12, static_cast<uint32_t>(height));
  put32le(header, 16, static_cast<uint32_t>(width));
  put32le(header, 20, static_cast<uint32_t>(firstLevel));
  put32le(header, 28, static_cast<uint32_t>(levels));
  put32le(header, 76, 32);  // the pixel format's size
  put32le(header, 80, kFourCC);
  header.replace(84, 4, bc1 ? "DXT1" : "DXT5");
  put32le(header, 108, kTexture | (levels > 1 ? kComplex | kMipMap : 0));
  return header;
}

// One level of every page of a batch: its size and RGBA texels.
struct MipLevel {
  int32_t width = 0;
  int32_t height = 0;
  std::unique_ptr<uint8_t[]> rgba;
};

// Level `k` of the batch's pages from level k - 1: transparent black, then every cell shrunk
// to half its sides from the same cell of the level before, sRGB-aware and weighted by alpha,
// the edge repeated as the padding repeats it.
void shrinkLevel(const AtlasLayout& layout, size_t firstPage, const std::vector<MipLevel>& before,
                 std::vector<MipLevel>& level, int32_t k, WorkerPool* pool) {
  for (size_t j = 0; j < before.size(); ++j) {
    level[j].width = before[j].width / 2;
    level[j].height = before[j].height / 2;
    level[j].rgba.reset(new uint8_t[4 * static_cast<size_t>(level[j].width) *
                                    static_cast<size_t>(level[j].height)]);
  }
  const std::vector<RowBand> bands = bandsOf(level);
  runTasks(pool, bands.size(), [&](size_t b) {
    const RowBand& band = bands[b];
    const size_t rowBytes = 4 * static_cast<size_t>(level[band.image].width);
    std::memset(level[band.image].rgba.get() + rowBytes * static_cast<size_t>(band.first), 0,
                rowBytes * static_cast<size_t>(band.count));
  });
  std::vector<const PlacedImage*> cells;
  for (const PlacedImage& placed : layout.placed) {
    if (placed.page >= firstPage && placed.page < firstPage + before.size()) {
      cells.push_back(&placed);
    }
  }
  runTasks(pool, cells.size(), [&](size_t c) {
    const PlacedImage& placed = *cells[c];
    const MipLevel& from = before[placed.page - firstPage];
    MipLevel& to = level[placed.page - firstPage];
    const int32_t shift = k - 1;
    const PixelRect cell{placed.cell.x >> shift, placed.cell.y >> shift, placed.cell.width >> shift,
                         placed.cell.height >> shift};
    const uint8_t* source =
        from.rgba.get() + 4 * (static_cast<size_t>(cell.y) * from.width + cell.x);
    uint8_t* target = to.rgba.get() + 4 * (static_cast<size_t>(cell.y / 2) * to.width + cell.x / 2);
    stbir_resize_uint8_srgb_edgemode(source, cell.width, cell.height, 4 * from.width, target,
                                     cell.width / 2, cell.height / 2, 4 * to.width, 4, 3, 0,
                                     STBIR_EDGE_CLAMP);
  });
}

// Compresses every block of one level into `out`, block rows shared among the threads.
struct BlockWork {
  const MipLevel* level = nullptr;
  uint8_t* out = nullptr;
  bool bc1 = false;
  int32_t firstRow = 0;  // of blocks
  int32_t rowCount = 0;
};

void compressBlocks(const BlockWork& work) {
  const MipLevel& level = *work.level;
  const int32_t across = level.width / 4;
  const size_t blockBytes = work.bc1 ? 8 : 16;
  const int flags = (work.bc1 ? squish::kDxt1 : squish::kDxt5) | kSquishFit;
  uint8_t texels[64];
  for (int32_t by = work.firstRow; by < work.firstRow + work.rowCount; ++by) {
    for (int32_t bx = 0; bx < across; ++bx) {
      for (int32_t row = 0; row < 4; ++row) {
        std::memcpy(texels + 16 * row,
                    level.rgba.get() + 4 * ((static_cast<size_t>(4 * by + row)) * level.width +
                                            4 * static_cast<size_t>(bx)),
                    16);
      }
      squish::Compress(texels, work.out + blockBytes * (static_cast<size_t>(by) * across + bx),
                       flags);
    }
  }
}

bool encodeDdsJobs(const AtlasLayout& layout, size_t firstPage, std::vector<PngJob>& jobs,
                   WorkerPool* pool) {
  chooseChannels(jobs, pool);
  const int32_t levels = layout.mipLevels;
  // Every level of every page, the first the composed pixels themselves.
  std::vector<std::vector<MipLevel>> mips(static_cast<size_t>(levels));
  mips[0].resize(jobs.size());
  for (size_t j = 0; j < jobs.size(); ++j) {
    assert(jobs[j].width % (4 << (levels - 1)) == 0 && jobs[j].height % (4 << (levels - 1)) == 0);
    mips[0][j].width = jobs[j].width;
    mips[0][j].height = jobs[j].height;
    mips[0][j].rgba = std::move(jobs[j].ownPixels);
    jobs[j].rgba = nullptr;
  }
  for (int32_t k = 1; k < levels; ++k) {
    mips[static_cast<size_t>(k)].resize(jobs.size());
    shrinkLevel(layout, firstPage, mips[static_cast<size_t>(k) - 1], mips[static_cast<size_t>(k)],
                k, pool);
  }
  std::vector<BlockWork> work;
  constexpr int32_t kBlockRowsPerTask = kRowsPerTask / 4;
  for (size_t j = 0; j < jobs.size(); ++j) {
    const bool bc1 = jobs[j].channels == 3;
    const size_t blockBytes = bc1 ? 8 : 16;
    size_t size = 128;
    for (const auto& level : mips) {
      size += blockBytes * static_cast<size_t>(level[j].width / 4) * (level[j].height / 4);
    }
    const size_t firstLevel =
        blockBytes * static_cast<size_t>(jobs[j].width / 4) * (jobs[j].height / 4);
    jobs[j].file = ddsHeader(jobs[j].width, jobs[j].height, levels, bc1, firstLevel);
    jobs[j].file.resize(size);
    size_t at = 128;
    for (const auto& level : mips) {
      const MipLevel& mip = level[j];
      uint8_t* out = reinterpret_cast<uint8_t*>(&jobs[j].file[at]);
      for (int32_t row = 0; row < mip.height / 4; row += kBlockRowsPerTask) {
        work.push_back({&mip, out, bc1, row, std::min(kBlockRowsPerTask, mip.height / 4 - row)});
      }
      at += blockBytes * static_cast<size_t>(mip.width / 4) * (mip.height / 4);
    }
  }
  runTasks(pool, work.size(), [&](size_t w) { compressBlocks(work[w]); });
  return true;
}
#else
bool encodeDdsJobs(const AtlasLayout&, size_t, std::vector<PngJob>&, WorkerPool*) {
  return false;
}
#endif

}  // namespace

std::string encodePng(const uint8_t* rgba, int32_t width, int32_t height, int32_t level,
                      WorkerPool* pool) {
  std::vector<PngJob> jobs(1);
  jobs[0].rgba = rgba;
  jobs[0].width = width;
  jobs[0].height = height;
  if (!encodePngJobs(jobs, level, pool)) return std::string();
  return std::move(jobs[0].file);
}

bool encodePages(const AtlasLayout& layout, const std::vector<RgbaImage>& images, int32_t pngLevel,
                 WorkerPool* pool, const std::function<bool(size_t, const std::string&)>& write) {
  assert(layout.format == PageFormat::png || kWritesDds);
  const size_t threads = threadCountOf(pool);
  const std::vector<std::vector<size_t>> onPages = imagesOfPages(layout);
  for (size_t first = 0; first < layout.pages.size();) {
    // As many pages as there are threads to encode them, within the bytes that may be held.
    size_t end = first;
    size_t held = 0;
    while (end < layout.pages.size() && end - first < threads) {
      const size_t bytes = kBytesHeldPerTexel * static_cast<size_t>(layout.pages[end].width) *
                           static_cast<size_t>(layout.pages[end].height);
      if (end > first && held + bytes > kPageBytesInFlight) break;
      held += bytes;
      ++end;
    }
    std::vector<PngJob> jobs(end - first);
    for (size_t page = first; page < end; ++page) {
      PngJob& job = jobs[page - first];
      job.width = layout.pages[page].width;
      job.height = layout.pages[page].height;
      job.ownPixels.reset(
          new uint8_t[4 * static_cast<size_t>(job.width) * static_cast<size_t>(job.height)]);
      job.rgba = job.ownPixels.get();
    }
    // Each band composed where it will be encoded, every byte of its rows written.
    const std::vector<RowBand> bands = bandsOf(jobs);
    runTasks(pool, bands.size(), [&](size_t b) {
      const RowBand& band = bands[b];
      composeRows(layout, first + band.image, images, onPages[first + band.image], band.first,
                  band.count, jobs[band.image].ownPixels.get());
    });
    const bool encoded = layout.format == PageFormat::dds ? encodeDdsJobs(layout, first, jobs, pool)
                                                          : encodePngJobs(jobs, pngLevel, pool);
    if (!encoded) return false;
    for (size_t page = first; page < end; ++page) {
      std::string file = std::move(jobs[page - first].file);
      if (!write(page, file)) return false;
    }
    first = end;
  }
  return true;
}
