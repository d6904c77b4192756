#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "../platform/platform.h"
#include "xread.h"

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kBlockHeaderSize = 4;  // the block's uncompressed size and the size of the rest

uint16_t u16At(const char* p) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t u32At(const char* p) {
  return static_cast<uint32_t>(u16At(p)) | static_cast<uint32_t>(u16At(p + 2)) << 16;
}

// The inflated bytes so far, in a buffer that grows as blocks arrive, with room for the zero that
// ends them.
struct GrowingBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  size_t capacity = 0;
};

void makeRoom(GrowingBytes& bytes, size_t more) {
  if (bytes.size + more <= bytes.capacity) return;
  size_t capacity = std::max(bytes.size + more, bytes.capacity * 2);
  std::unique_ptr<char[]> grown(new char[capacity]);
  if (bytes.size > 0) std::memcpy(grown.get(), bytes.data.get(), bytes.size);
  bytes.data = std::move(grown);
  bytes.capacity = capacity;
}

// One zlib stream for every block, ended however the inflating ends.
struct RawInflater {
  z_stream stream{};
  bool ready = false;
  RawInflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
  ~RawInflater() {
    if (ready) inflateEnd(&stream);
  }
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
};

// Inflates one block's raw deflate stream onto `out`, whose last `dictionarySize` bytes are the
// previous block's output; false unless it gives exactly `expected` bytes.
bool inflateBlock(RawInflater& inflater, const char* stream, size_t streamSize,
                  size_t dictionarySize, size_t expected, GrowingBytes& out) {
  // One byte of room beyond the claim tells a block that gives more.
  makeRoom(out, expected + 1);
  z_stream& z = inflater.stream;
  if (inflateReset(&z) != Z_OK) return false;
  if (dictionarySize > 0 &&
      inflateSetDictionary(
          &z, reinterpret_cast<const Bytef*>(out.data.get() + out.size) - dictionarySize,
          static_cast<uInt>(dictionarySize)) != Z_OK) {
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream));
  z.avail_in = static_cast<uInt>(streamSize);
  z.next_out = reinterpret_cast<Bytef*>(out.data.get() + out.size);
  z.avail_out = static_cast<uInt>(expected + 1);
  int result = inflate(&z, Z_FINISH);
  size_t produced = expected + 1 - z.avail_out;
  if (result != Z_STREAM_END || produced != expected) return false;
  out.size += produced;
  return true;
}

bool failBlock(const char* path, size_t block) {
  printText<Text::compressedBlockBroken>(path, static_cast<unsigned long long>(block));
  return false;
}

}  // namespace

bool inflateXFile(const FileBytes& compressed, const char* path, FileBytes& inflated,
                  size_t limit) {
  const char* data = compressed.data.get();
  const size_t size = compressed.size;
  if (size < kHeaderSize + 4) return failBlock(path, 0);
  const uint32_t claimed = u32At(data + kHeaderSize);
  RawInflater inflater;
  if (!inflater.ready) return failBlock(path, 0);
  GrowingBytes out;
  size_t previous = 0;
  size_t block = 0;
  for (size_t at = kHeaderSize + 4; at < size; ++block) {
    if (size - at < kBlockHeaderSize + 2) return failBlock(path, block);
    const size_t expected = u16At(data + at);
    const size_t rest = u16At(data + at + 2);  // "CK" and the deflate stream
    const char* mark = data + at + kBlockHeaderSize;
    if (rest < 2 || size - at - kBlockHeaderSize < rest || std::memcmp(mark, "CK", 2) != 0) {
      return failBlock(path, block);
    }
    // A block beyond what the header claims ends the file before it is inflated: a small claim
    // is never followed up to the limit.
    if (kHeaderSize + out.size + expected > claimed) {
      printText<Text::compressedSizeMismatch>(
          path, static_cast<unsigned long long>(claimed),
          static_cast<unsigned long long>(kHeaderSize + out.size + expected));
      return false;
    }
    if (out.size + expected > limit) {
      printText<Text::compressedTooLarge>(path, static_cast<unsigned long long>(limit));
      return false;
    }
    if (!inflateBlock(inflater, mark + 2, rest - 2, previous, expected, out)) {
      return failBlock(path, block);
    }
    previous = expected;
    at += kBlockHeaderSize + rest;
  }
  if (out.size + kHeaderSize != claimed) {
    printText<Text::compressedSizeMismatch>(
        path, static_cast<unsigned long long>(claimed),
        static_cast<unsigned long long>(out.size + kHeaderSize));
    return false;
  }
  makeRoom(out, 1);
  out.data[out.size] = '\0';
  inflated.data = std::move(out.data);
  inflated.size = out.size;
  return true;
}
