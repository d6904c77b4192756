// DDS: the header is read here; the compressed blocks are decoded by libsquish.
#include <cstdint>
#include <string>

#include "pack.h"

#ifdef QUORVIX_DDS
#include <squish.h>

namespace {

// The fixed offsets read below count from the first byte of the file, the four magic bytes
// included, so each is 4 more than the field's place within the header itself.
constexpr size_t kHeaderBytes = 128;  // "DDS " and the 124-byte header
constexpr size_t kDx10Bytes = 20;     // the extended header that a "DX10" code announces

constexpr uint32_t kPixelFormatAlpha = 0x1;  // the alpha mask is used
constexpr uint32_t kPixelFormatFourCC = 0x4;
constexpr uint32_t kPixelFormatRgb = 0x40;
constexpr uint32_t kCubeMap = 0x200;
constexpr uint32_t kVolume = 0x200000;
// Tested in the extended header's flags, whereas kCubeMap and kVolume are tested in the main
// header's word at byte 112.
constexpr uint32_t kDx10CubeFlag = 0x4;
constexpr uint32_t kDx10Texture2D = 3;

// Built byte by byte, so it works at unaligned addresses and on hosts of either byte order.
uint32_t littleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// Puts the first character in the lowest byte, as littleEndian32 does, so the two results compare
// directly: "DXT1" is 0x31545844. The casts through uint8_t keep a negative char from spreading
// its sign bits.
constexpr uint32_t fourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
         uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

// A four-character code as text where it is one, else its number.
std::string codeText(uint32_t code) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) {
    char c = static_cast<char>((code >> shift) & 0xFF);
    // One unprintable byte turns the whole code into a number: 116 begins with a printable 't',
    // but its second byte is zero, so the result is "116".
    if (c < 0x20 || c > 0x7E) return std::to_string(code);
    text += c;
  }
  return text;
}

enum class DdsData { bc1, bc2, bc3, rgb };

// Filled by readFormat. For block data only `data` and `dataOffset` count.
struct DdsFormat {
  DdsData data = DdsData::rgb;
  uint32_t bitCount = 0;    // uncompressed: 24 or 32
  uint32_t shifts[4] = {};  // uncompressed: where red, green, blue and alpha start
  bool hasAlpha = false;    // uncompressed: alpha is stored
  size_t dataOffset = kHeaderBytes;
};

// Where an 8-bit channel starts in a pixel of `bitCount` bits; false for any other mask.
bool byteChannel(uint32_t mask, uint32_t bitCount, uint32_t& shift) {
  // A mask of 0xFF0000 gives 16. In a 24-bit pixel 0xFF000000 is refused, since 24 + 8 passes the
  // pixel's end, and so is a 5-bit mask such as 0xF800.
  for (shift = 0; shift + 8 <= bitCount; shift += 8) {
    if (mask == 0xFFu << shift) return true;
  }
  return false;
}

bool unsupported(const std::string& name, const std::string& what, PackError& error) {
  error = {PackFailure::unsupportedFormat, name, "DDS " + what};
  return false;
}

bool dxgiFormat(uint32_t format, DdsFormat& read) {
  switch (format) {
    case 71:  // BC1_UNORM, and below its sRGB form: the bytes are the same, none is converted
    case 72:
      read.data = DdsData::bc1;
      return true;
    case 74:  // BC2
    case 75:
      read.data = DdsData::bc2;
      return true;
    case 77:  // BC3
    case 78:
      read.data = DdsData::bc3;
      return true;
    case 28:  // R8G8B8A8
    case 29:
      // The whole struct is replaced, so the offset readFormat has already moved past the extended
      // header must be carried over, or it would fall back to kHeaderBytes.
      read = {DdsData::rgb, 32, {0, 8, 16, 24}, true, read.dataOffset};
      return true;
    case 87:  // B8G8R8A8
    case 91:
      // Blue is the lowest byte here, so red starts at bit 16.
      read = {DdsData::rgb, 32, {16, 8, 0, 24}, true, read.dataOffset};
      return true;
    case 88:  // B8G8R8X8
    case 93:
      // The fourth byte holds no alpha; unpackRgb ignores it and writes 255.
      read = {DdsData::rgb, 32, {16, 8, 0, 24}, false, read.dataOffset};
      return true;
    default:
      return false;
  }
}

// Reads up to byte 107 unchecked, so the caller must have made sure of kHeaderBytes. A
// four-character code takes precedence over the RGB masks.
bool readFormat(const uint8_t* bytes, size_t size, const std::string& name, DdsFormat& format,
                PackError& error) {
  const uint32_t flags = littleEndian32(bytes + 80);
  const uint32_t code = littleEndian32(bytes + 84);
  if (flags & kPixelFormatFourCC) {
    if (code == fourCC("DXT1")) {
      format.data = DdsData::bc1;
    } else if (code == fourCC("DXT3")) {
      format.data = DdsData::bc2;
    } else if (code == fourCC("DXT5")) {
      format.data = DdsData::bc3;
    } else if (code == fourCC("DX10")) {
      if (size < kHeaderBytes + kDx10Bytes) {
        error = {PackFailure::damaged, name, "DDS extended header cut short"};
        return false;
      }
      const uint8_t* extended = bytes + kHeaderBytes;
      format.dataOffset = kHeaderBytes + kDx10Bytes;
      const uint32_t dxgi = littleEndian32(extended);
      if (littleEndian32(extended + 4) != kDx10Texture2D) {
        return unsupported(name, "resource that is not a 2D texture", error);
      }
      if (littleEndian32(extended + 8) & kDx10CubeFlag) return unsupported(name, "cube map", error);
      // An array size of 0 passes as a single texture, like 1.
      if (littleEndian32(extended + 12) > 1) return unsupported(name, "texture array", error);
      if (!dxgiFormat(dxgi, format))
        return unsupported(name, "DXGI format " + std::to_string(dxgi), error);
    } else {
      return unsupported(name, "format " + codeText(code), error);
    }
    return true;
  }
  if (!(flags & kPixelFormatRgb)) return unsupported(name, "pixel format without RGB", error);
  format.data = DdsData::rgb;
  format.bitCount = littleEndian32(bytes + 88);
  if (format.bitCount != 24 && format.bitCount != 32) {
    return unsupported(name, std::to_string(format.bitCount) + "-bit RGB", error);
  }
  const uint32_t alphaMask = littleEndian32(bytes + 104);
  // Alpha needs both the flag and a mask; with either absent the image comes out opaque.
  format.hasAlpha = (flags & kPixelFormatAlpha) && alphaMask != 0;
  for (int channel = 0; channel < 4; ++channel) {
    // An unused alpha mask is not checked, so leftover bits in it do not refuse the file.
    if (channel == 3 && !format.hasAlpha) break;
    if (!byteChannel(littleEndian32(bytes + 92 + 4 * channel), format.bitCount,
                     format.shifts[channel])) {
      return unsupported(name, "RGB masks other than 8 bits a channel", error);
    }
  }
  return true;
}

// Takes rows as packed end to end, without using any row pitch from the header. `image` must
// already have its size and its pixels allocated.
void unpackRgb(const uint8_t* data, const DdsFormat& format, RgbaImage& image) {
  const size_t pixelBytes = format.bitCount / 8;
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* source = data + i * pixelBytes;
    uint32_t pixel = uint32_t{source[0]} | uint32_t{source[1]} << 8 | uint32_t{source[2]} << 16;
    // Read only for 32-bit pixels: at the last 24-bit pixel a fourth byte could lie past the data.
    if (pixelBytes == 4) pixel |= uint32_t{source[3]} << 24;
    uint8_t* target = image.pixels.data() + 4 * i;
    for (int channel = 0; channel < 3; ++channel) {
      target[channel] = static_cast<uint8_t>(pixel >> format.shifts[channel]);
    }
    target[3] = static_cast<uint8_t>(format.hasAlpha ? pixel >> format.shifts[3] : 255u);
  }
}

}  // namespace

// Settles the format, then the size, then the data length, and only then allocates and decodes.
// `image` is emptied first, so a failure leaves no earlier pixels in it.
bool decodeDds(const uint8_t* bytes, size_t size, const std::string& name, RgbaImage& image,
               PackError& error) {
  image = RgbaImage{};
  if (size < kHeaderBytes) {
    error = {PackFailure::damaged, name, "DDS header cut short"};
    return false;
  }
  const uint32_t height = littleEndian32(bytes + 12);
  const uint32_t width = littleEndian32(bytes + 16);
  const uint32_t caps2 = littleEndian32(bytes + 112);
  if (caps2 & kCubeMap) return unsupported(name, "cube map", error);
  if (caps2 & kVolume) return unsupported(name, "volume texture", error);
  DdsFormat format;
  if (!readFormat(bytes, size, name, format, error)) return false;
  // Must precede the block arithmetic, where width + 3 could wrap in 32 bits, and the casts to
  // int32_t. It also refuses a zero side.
  if (!imageWithinLimits(width, height, name, error)) return false;
  const uint64_t pixels = uint64_t{width} * height;
  // Sides round up to whole 4x4 blocks: 5x5 pixels take 2x2 blocks, 32 bytes in BC1 and 64 in BC2
  // or BC3.
  const uint64_t blocks = uint64_t{(width + 3) / 4} * ((height + 3) / 4);
  const uint64_t needed = format.data == DdsData::rgb   ? pixels * (format.bitCount / 8)
                          : format.data == DdsData::bc1 ? blocks * 8
                                                        : blocks * 16;
  // The subtraction cannot wrap, as the headers counted in dataOffset are known to be present.
  // Bytes beyond `needed`, such as smaller mip levels, are accepted and left unread.
  if (size - format.dataOffset < needed) {
    error = {PackFailure::damaged, name,
             "DDS data cut short: " + std::to_string(size - format.dataOffset) + " of " +
                 std::to_string(needed) + " bytes"};
    return false;
  }
  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(height);
  image.pixels.resize(4 * pixels);
  const uint8_t* data = bytes + format.dataOffset;
  if (format.data == DdsData::rgb) {
    unpackRgb(data, format, image);
    return true;
  }
  const int flags = format.data == DdsData::bc1   ? squish::kDxt1
                    : format.data == DdsData::bc2 ? squish::kDxt3
                                                  : squish::kDxt5;
  // The call is given no data length and reports no failure, so the length check above is what
  // keeps it within the file.
  squish::DecompressImage(image.pixels.data(), image.width, image.height, data, flags);
  return true;
}

#else

// Keeps the same signature, so decodeImage calls it alike in either build and gets an ordinary
// error.
bool decodeDds(const uint8_t*, size_t, const std::string& name, RgbaImage& image,
               PackError& error) {
  image = RgbaImage{};
  error = {PackFailure::unsupportedFormat, name, "DDS (not read by this build)"};
  return false;
}

#endif
