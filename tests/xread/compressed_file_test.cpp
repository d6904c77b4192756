// Compressed ".x" files: blocks inflated with the previous block as their dictionary, and every
// size the file and its blocks claim checked against what the blocks give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/messages.h"
#include "support/test_support.h"
#include "xread/binary_fixture.h"
#include "xread/xread.h"

using namespace binary_x;

namespace {

// Puts a zero byte after the content without counting it in `size`, the same layout that inflateOf
// checks on the inflated side.
FileBytes bytesOf(const std::string& content) {
  FileBytes bytes;
  bytes.data.reset(new char[content.size() + 1]);
  std::memcpy(bytes.data.get(), content.data(), content.size());
  bytes.data[content.size()] = '\0';
  bytes.size = content.size();
  return bytes;
}

struct Inflated {
  bool ok = false;
  std::string printed;
  std::string bytes;
};

// Runs inflateXFile with its output captured. The bytes are copied only on success, so after a
// failure `bytes` stays empty and the checks rest on `ok` and `printed`. The terminating zero must
// lie just past the reported size.
Inflated inflateOf(const std::string& file, size_t limit = kInflatedSizeLimit) {
  FileBytes compressed = bytesOf(file);
  FileBytes inflated;
  Inflated result;
  result.printed =
      captureStdout([&] { result.ok = inflateXFile(compressed, "in.x", inflated, limit); });
  if (result.ok) {
    result.bytes.assign(inflated.data.get(), inflated.size);
    EXPECT_EQ(inflated.data[inflated.size], '\0');
  }
  return result;
}

// A payload whose later blocks repeat the earlier ones: their streams refer to the dictionary.
std::string repeatingPayload() {
  // The mesh number wraps at 97, so the text repeats exactly after 97 lines, about 3.7 KB. That is
  // well within the 32 KB a deflate stream can look back.
  std::string payload;
  for (int i = 0; payload.size() < 200000; ++i) {
    payload += "Mesh m" + std::to_string(i % 97) + " { 3; 0.5;1.25;-2;, 1;2;3;; }\n";
  }
  return payload;
}

// The offset of the block `index`'s header in a compressed file.
size_t blockAt(const std::string& file, size_t index) {
  // 16 bytes of header and 4 of total size come before the first block.
  size_t at = 20;
  for (size_t i = 0; i < index; ++i) {
    // A block's header is two 16-bit numbers, low byte first: the size it inflates to, then the
    // size of its compressed data, mark included. Bytes 2c 01 in the second give 300, so the next
    // header is 304 further on. The casts keep bytes of 0x80 and above from turning negative.
    at += 4 + (static_cast<unsigned char>(file[at + 2]) | static_cast<unsigned char>(file[at + 3])
                                                              << 8);
  }
  return at;
}

// Writes the low byte first, as blockAt reads it. Only 16 bits fit, so `value` must stay below
// 65536.
void setU16(std::string& file, size_t at, uint32_t value) {
  file[at] = static_cast<char>(value & 0xff);
  file[at + 1] = static_cast<char>(value >> 8);
}

}  // namespace

TEST(CompressedFile, BlocksOfAnySizeInflateWithThePreviousBlockAsDictionary) {
  const std::string payload = repeatingPayload();
  // 65535 is the largest size a block's 16-bit field can claim.
  for (size_t blockSize : {size_t{1000}, size_t{4096}, size_t{32768}, size_t{65535}}) {
    SCOPED_TRACE(blockSize);
    std::string file = compressedFile("tzip", payload, blockSize);
    // The repeats make the streams far smaller than their blocks: they are read from the
    // dictionary.
    EXPECT_LT(file.size(), payload.size() / 10);
    Inflated result = inflateOf(file);
    EXPECT_TRUE(result.ok) << result.printed;
    EXPECT_EQ(result.printed, "");
    // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of 200000 characters.
    EXPECT_TRUE(result.bytes == payload);
  }
  Inflated empty = inflateOf(compressedFile("bzip", ""));
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.bytes, "");
}

TEST(CompressedFile, ClaimsThatTheBlocksDoNotBackFailNamingTheFile) {
  // 5000 bytes in blocks of 1000 give five blocks, numbered 0 to 4; the messages below use those
  // numbers.
  const std::string payload = repeatingPayload().substr(0, 5000);
  const std::string good = compressedFile("bzip", payload, 1000);
  auto sizes = [](uint64_t claimed, uint64_t given) {
    return shown<Text::compressedSizeMismatch>("in.x", static_cast<unsigned long long>(claimed),
                                               static_cast<unsigned long long>(given));
  };
  auto block = [](size_t index) {
    return shown<Text::compressedBlockBroken>("in.x", static_cast<unsigned long long>(index));
  };
  std::string noMark = good;
  // The mark stands right after the block's 4-byte header.
  noMark[blockAt(good, 2) + 4] = 'X';
  std::string pastTheEnd = good;
  setU16(pastTheEnd, blockAt(good, 4) + 2, 60000);
  std::string corrupt = good;
  // Starting at 8 leaves the header (4 bytes) and the mark (2 bytes) whole, so the failure has to
  // come from the deflate stream itself.
  for (size_t i = 8; i < 14; ++i) corrupt[blockAt(good, 1) + i] ^= 0x5a;
  std::string givesMore = good;
  // The first field is the claimed inflated size. The block really gives 1000, so 999 and 1001
  // miss it by one on either side.
  setU16(givesMore, blockAt(good, 3), 999);
  std::string givesLess = good;
  setU16(givesLess, blockAt(good, 3), 1001);
  std::string emptyClaim = good;
  setU16(emptyClaim, blockAt(good, 0), 0);
  // The last argument of compressedFile shifts the claimed total, which counts the 16 header bytes
  // too. With -4900 the claim is 116, and the first block already brings the total to 1016, so the
  // message names 1016 and not the full 5016.
  const struct {
    const char* label;
    std::string file;
    std::string message;
  } cases[] = {
      {"more than the blocks give", compressedFile("bzip", payload, 1000, "0032", 1),
       sizes(16 + 5000 + 1, 16 + 5000)},
      {"less than the blocks give", compressedFile("bzip", payload, 1000, "0032", -1),
       sizes(16 + 5000 - 1, 16 + 5000)},
      {"far less: the first block beyond the claim ends the file",
       compressedFile("bzip", payload, 1000, "0032", -4900), sizes(16 + 100, 16 + 1000)},
      {"four billion", compressedFile("bzip", payload, 1000, "0032", 4000000000ll),
       sizes((16 + 5000 + 4000000000ull) & 0xffffffffu, 16 + 5000)},
      {"no size", good.substr(0, 18), block(0)},
      {"a block without its mark", noMark, block(2)},
      {"a block past the end", pastTheEnd, block(4)},
      {"a block cut off", good.substr(0, good.size() - 3), block(4)},
      {"a block header cut off", good + std::string(5, '\0'), block(5)},
      {"a corrupt stream", corrupt, block(1)},
      {"a block that gives more than it claims", givesMore, block(3)},
      {"a block that gives less than it claims", givesLess, block(3)},
      {"a block that claims nothing", emptyClaim, block(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Inflated result = inflateOf(c.file);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.printed, c.message);
  }
  // Nothing of such a file is read.
  const std::string dir = makeTempDir();
  const std::string path = dir + "/claims.x";
  writeFile(path, compressedFile("bzip", Tokens().object("Mesh").ints({0, 0}).close().bytes, 1000,
                                 "0032", 1));
  XFileData model;
  // Starts as true, so the check below can only pass if readXFile itself returned false.
  bool ok = true;
  std::string printed = captureStdout([&] { ok = readXFile(model, path.c_str()); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed.compare(0, 8, "Error : "), 0) << printed;
  EXPECT_EQ(listCount(model.meshes), 0);
}

TEST(CompressedFile, MoreThanTheLimitIsRefusedBeforeItIsInflated) {
  const std::string payload = repeatingPayload();
  const std::string file = compressedFile("tzip", payload, 32768);
  Inflated result = inflateOf(file, 100000);
  EXPECT_FALSE(result.ok);
  // The message names the limit, not the size the file claims.
  EXPECT_EQ(result.printed, shown<Text::compressedTooLarge>("in.x", 100000ull));
  // A limit equal to the payload is enough, so the limit is inclusive and does not count the 16
  // header bytes that the claimed total includes.
  EXPECT_TRUE(inflateOf(file, payload.size()).ok);
}
