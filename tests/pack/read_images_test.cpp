// Reading texture images into RGBA: every format gives its texels with their alpha, and input
// the reader cannot use is an error naming the file, found from the header before anything large
// is allocated.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "atlas/atlas.h"
#include "pack/pack.h"
#include "pack/pack_support.h"
#include "robustness/limited_child.h"
#include "support/test_support.h"

namespace {

bool readsAs(SourceFormat format) {
  const bool dds = std::string(extensionOf(format)) == ".dds";
  return !dds || kReadsDds;
}

TEST(ReadImageFile, EveryFormatGivesItsTexels) {
  const std::string dir = makeTempDir();
  const struct {
    SourceFormat format;
    int32_t width;
    int32_t height;
  } cases[] = {
      {SourceFormat::png, 7, 5},      {SourceFormat::tga, 5, 9},    {SourceFormat::bmp, 6, 3},
      {SourceFormat::jpeg, 16, 16},   {SourceFormat::bgra32, 3, 4}, {SourceFormat::bgr24, 5, 2},
      {SourceFormat::rgbaDx10, 2, 3}, {SourceFormat::bc1, 10, 6},   {SourceFormat::bc2, 8, 4},
      {SourceFormat::bc3, 5, 7},      {SourceFormat::png, 1, 1},    {SourceFormat::bc1, 1, 1},
  };
  uint32_t first = 1;
  for (const auto& c : cases) {
    RgbaImage expected;
    const std::string bytes =
        encodeSource(c.format, distinctImage(c.width, c.height, first, true), first, expected);
    first += 4096;
    const std::string path = dir + "/image" + std::to_string(first) + extensionOf(c.format);
    writeFile(path, bytes);
    RgbaImage image;
    PackError error;
    const bool read = readImageFile(path, image, error);
    if (!readsAs(c.format)) {
      EXPECT_FALSE(read);
      EXPECT_EQ(error.failure, PackFailure::unsupportedFormat) << path;
      continue;
    }
    ASSERT_TRUE(read) << path << ": " << error.detail;
    EXPECT_EQ(image.width, c.width) << path;
    EXPECT_EQ(image.height, c.height) << path;
    EXPECT_TRUE(sameTexels(c.format, image, expected)) << path;
  }
}

// A PNG that is only a signature and a header of the given size.
std::string pngHeader(uint32_t width, uint32_t height) {
  std::string bytes = "\x89PNG\r\n\x1A\n";
  bytes += std::string("\0\0\0\x0DIHDR", 8);
  for (uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes += static_cast<char>((value >> shift) & 0xFF);
  }
  bytes += std::string("\x08\x06\0\0\0", 5);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()) + 12, 17);
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((crc >> shift) & 0xFF);
  return bytes;
}

std::string bmpHeader(int32_t width, int32_t height) {
  std::string bytes(54, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  pack_support::put32(bytes, 10, 54);
  pack_support::put32(bytes, 14, 40);
  pack_support::put32(bytes, 18, static_cast<uint32_t>(width));
  pack_support::put32(bytes, 22, static_cast<uint32_t>(height));
  bytes[26] = 1;
  bytes[28] = 24;
  return bytes;
}

std::string tgaHeader(uint32_t width, uint32_t height) {
  std::string bytes(18, '\0');
  bytes[2] = 2;  // uncompressed true colour
  bytes[12] = static_cast<char>(width & 0xFF);
  bytes[13] = static_cast<char>(width >> 8);
  bytes[14] = static_cast<char>(height & 0xFF);
  bytes[15] = static_cast<char>(height >> 8);
  bytes[16] = 32;
  bytes[17] = 8;
  return bytes;
}

// The JPEG of the test data with its Huffman tables changed: each table's counts raised to 32
// codes of every length (512 in all), or every table removed.
std::string jpegWithTables(bool removed) {
  std::string bytes = readFile(std::string(QUORVIX_TEST_DATA) + "/pack/texels16.jpg");
  for (size_t at = 2; at + 4 <= bytes.size() && uint8_t(bytes[at + 1]) != 0xDA;) {
    const size_t length = size_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
    if (uint8_t(bytes[at + 1]) != 0xC4) {
      at += 2 + length;
    } else if (removed) {
      bytes.erase(at, 2 + length);
    } else {
      bytes.replace(at + 5, 16, std::string(16, '\x20'));
      at += 2 + length;
    }
  }
  return bytes;
}

// A JPEG without Huffman tables, as motion JPEG frames are stored. libjpeg-turbo takes the
// standard tables, which are the ones the file had; stb_image would decode with whatever memory
// it holds, so where it reads JPEG the file is refused.
TEST(ReadImageFile, AJpegWithoutHuffmanTablesTakesTheStandardOnes) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/whole.jpg", readFile(std::string(QUORVIX_TEST_DATA) + "/pack/texels16.jpg"));
  writeFile(dir + "/bare.jpg", jpegWithTables(true));
  RgbaImage whole;
  RgbaImage bare;
  PackError error;
  ASSERT_TRUE(readImageFile(dir + "/whole.jpg", whole, error)) << error.detail;
  const bool read = readImageFile(dir + "/bare.jpg", bare, error);
  if (!kImageLibraries) {
    EXPECT_FALSE(read);
    EXPECT_EQ(error.failure, PackFailure::damaged);
    return;
  }
  ASSERT_TRUE(read) << error.detail;
  EXPECT_EQ(bare.pixels, whole.pixels);
}

TEST(ReadImageFile, WhatCannotBeReadIsAnErrorNamingTheFile) {
  const std::string dir = makeTempDir();
  std::string png;
  RgbaImage unused;
  png = encodeSource(SourceFormat::png, distinctImage(32, 32, 1, true), 1, unused);
  const std::string dds = kReadsDds ? "" : " (no DDS in this build)";
  const PackFailure ddsFailure = PackFailure::unsupportedFormat;
  const struct {
    const char* what;
    std::string bytes;  // nothing written when empty and `missing`
    bool missing;
    PackFailure failure;
    bool dds;
  } cases[] = {
      {"a missing file", "", true, PackFailure::cannotRead, false},
      {"an empty file", "", false, PackFailure::unknownFormat, false},
      {"text", "not an image at all\n", false, PackFailure::unknownFormat, false},
      {"a GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", false, PackFailure::unknownFormat, false},
      {"a PNG cut short", png.substr(0, png.size() / 2), false, PackFailure::damaged, false},
      {"a PNG 20000 wide", pngHeader(20000, 1), false, PackFailure::beyondLimits, false},
      {"a PNG of 9000x9000", pngHeader(9000, 9000), false, PackFailure::beyondLimits, false},
      {"a PNG of 2^31 - 1 square", pngHeader(0x7FFFFFFF, 0x7FFFFFFF), false, PackFailure::damaged,
       false},
      {"a BMP of 100000 square", bmpHeader(100000, 100000), false, PackFailure::beyondLimits,
       false},
      {"a TGA of 65535 square", tgaHeader(65535, 65535), false, PackFailure::beyondLimits, false},
      // Sizes within the limits that the bytes cannot hold: refused before the library allocates.
      {"a PNG of 8192 square in 33 bytes", pngHeader(8192, 8192), false, PackFailure::damaged,
       false},
      {"a TGA of 4000 square in 18 bytes", tgaHeader(4000, 4000), false, PackFailure::damaged,
       false},
      {"a PNG chunk longer than the file", pngHeader(6, 5) + std::string("\x60\0\0\0IDAT", 8),
       false, PackFailure::damaged, false},
      // The library would write past its tables, or decode with tables never defined.
      {"a JPEG Huffman table of 512 codes", jpegWithTables(false), false, PackFailure::damaged,
       false},
      {"a DDS of 65536 square", ddsHeader(65536, 65536, 0x4, "DXT1", 0, {0, 0, 0, 0}), false,
       PackFailure::beyondLimits, true},
      {"a DDS of 8192 square without its blocks",
       ddsHeader(8192, 8192, 0x4, "DXT5", 0, {0, 0, 0, 0}), false, PackFailure::damaged, true},
      {"a DDS header cut short", std::string("DDS ") + std::string(60, '\0'), false,
       PackFailure::damaged, true},
      {"a DDS of no pixels", ddsHeader(0, 4, 0x4, "DXT1", 0, {0, 0, 0, 0}), false,
       PackFailure::damaged, true},
      {"premultiplied DXT2", ddsHeader(4, 4, 0x4, "DXT2", 0, {0, 0, 0, 0}) + std::string(16, 'x'),
       false, PackFailure::unsupportedFormat, true},
      {"BC5 by DXGI code", ddsHeader(4, 4, 0x4, "DX10", 0, {0, 0, 0, 0}, 0, 83), false,
       PackFailure::unsupportedFormat, true},
      {"16-bit RGB", ddsHeader(4, 4, 0x40, nullptr, 16, {0xF800, 0x7E0, 0x1F, 0}), false,
       PackFailure::unsupportedFormat, true},
      {"a cube map", ddsHeader(4, 4, 0x4, "DXT1", 0, {0, 0, 0, 0}, 0xFE00), false,
       PackFailure::unsupportedFormat, true},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/source.img";
    std::remove(path.c_str());
    if (!c.missing) writeFile(path, c.bytes);
    const PackFailure expected = c.dds && !kReadsDds ? ddsFailure : c.failure;
    // The headers ask for up to 16 GiB; a reader that believed them would fail here.
    ChildLimits limits;
    limits.extraAddressSpace = size_t{64} << 20;
    ChildOutcome outcome = runInLimitedChild(limits, [&] {
      RgbaImage image;
      PackError error;
      bool refused = !readImageFile(path, image, error) && error.failure == expected &&
                     error.subject == path && image.pixels.empty();
      if (!refused) std::printf("failure %d: %s\n", int(error.failure), error.detail.c_str());
      return refused;
    });
    ASSERT_TRUE(outcome.finished) << c.what << dds << ": " << outcome.how;
    EXPECT_TRUE(outcome.result) << c.what << dds << ": " << outcome.printed;
  }
}

}  // namespace
