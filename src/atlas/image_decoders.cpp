// PNG through libpng and JPEG through libjpeg-turbo, from bytes in memory: the size from the
// header, and the pixels as 8-bit RGBA with the colours as stored. Both libraries report errors
// by a long jump: the functions that set the jump point keep their state in plain structs made
// before it, and nothing with a destructor lives between the jump point and the library.
#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// After jpeglib.h, which it needs: the message codes.
#include <jerror.h>

#include <cassert>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "atlas.h"

namespace {

// The longest chunk a PNG may have besides its image data, which may be as long as its rows need:
// far beyond any real colour profile or metadata. The chunks read here (palette, transparency)
// are short, and every other ancillary chunk is passed over without being held.
constexpr png_alloc_size_t kPngChunkBytes = png_alloc_size_t{8} << 20;

// What a JPEG's decoder may hold besides the pixels handed out: the coefficients of a progressive
// or multi-scan image of kImagePixelLimit pixels in four full-resolution components.
constexpr long kJpegWorkingBytes = long{8} * kImagePixelLimit;

bool withinImageLimits(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kImageSideLimit && height <= kImageSideLimit &&
         width * height <= uint64_t(kImagePixelLimit);
}

// The bytes a PNG is read from, and what the library said when it gave up.
struct PngInput {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t at = 0;
  size_t offered = 0;       // the library reads no further than this
  bool wantedMore = false;  // it asked for bytes past `offered`
  char words[256] = {};
};

// Signature and header chunk: all that a PNG's size needs, as the header chunk must come first.
constexpr size_t kPngHeaderBytes = 8 + 8 + 13 + 4;

[[noreturn]] void pngFailed(png_structp png, png_const_charp message) {
  auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(input->words, sizeof input->words, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are the library's benign faults (an ancillary chunk's checksum, data past the rows):
// none leaves a pixel undecoded, so none is reported.
void pngWarned(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > input->offered - input->at) {
    input->wantedMore = true;
    png_error(png, "the file ends early");
  }
  std::memcpy(out, input->bytes + input->at, length);
  input->at += length;
}

// Ancillary chunks the library knows; none changes the pixels read here, so all go unread
// (gamma, colour profiles and text among them). The transparency chunk is read.
const png_byte kUnreadPngChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0sTER\0"
    "tEXt\0tIME\0zTXt";

// The reading structures of one PNG, destroyed however the reading ends.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

bool startPngReader(PngReader& reader, PngInput& input) {
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, pngFailed, pngWarned);
  if (!reader.png) return false;
  reader.info = png_create_info_struct(reader.png);
  if (!reader.info) return false;
  png_set_read_fn(reader.png, &input, pngRead);
  png_set_chunk_malloc_max(reader.png, kPngChunkBytes);
  png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, kUnreadPngChunks,
                              static_cast<int>(sizeof kUnreadPngChunks / 5));
#ifdef QUORVIX_FUZZING
  png_set_crc_action(reader.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
  return true;
}

// Reads the header chunk alone; true when the library accepted it and asked for what follows.
bool pngHeaderRead(PngReader& reader, PngInput& input) {
  if (setjmp(png_jmpbuf(reader.png))) return input.wantedMore && input.at == kPngHeaderBytes;
  png_read_info(reader.png, reader.info);
  return true;  // not reached: the library always reads on past the header chunk
}

// Where the progressive reader puts the rows it decodes.
struct PngRows {
  std::vector<uint8_t>* pixels = nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int finalPass = 0;      // 6 for an interlaced image
  bool complete = false;  // the final pass reached the last row
};

// Once the header and what precedes the image data are read: the conversions, and the pixels.
void pngStarted(png_structp png, png_infop info) {
  auto* rows = static_cast<PngRows*>(png_get_progressive_ptr(png));
  rows->width = png_get_image_width(png, info);
  rows->height = png_get_image_height(png, info);
  if (!withinImageLimits(rows->width, rows->height)) png_error(png, "beyond the image limits");
  rows->finalPass = png_get_interlace_type(png, info) == PNG_INTERLACE_NONE ? 0 : 6;
  // Palette to RGB, transparency to alpha, grey of 1 to 4 bits to 8, 16 bits to their high byte,
  // grey to RGB, and an opaque alpha where there is none. No gamma conversion.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{4} * rows->width) {
    png_error(png, "not convertible to RGBA");
  }
  rows->pixels->resize(size_t{4} * rows->width * rows->height);
}

// A row of a pass (none where the pass has nothing new for it) laid over the image's row. Every
// pass that has columns comes by every row of the image, the last pass included.
void pngRowDecoded(png_structp png, png_bytep row, png_uint_32 y, int pass) {
  auto* rows = static_cast<PngRows*>(png_get_progressive_ptr(png));
  if (y >= rows->height || rows->pixels->empty()) return;
  png_progressive_combine_row(png, rows->pixels->data() + size_t{4} * rows->width * y, row);
  rows->complete = pass == rows->finalPass && y + 1 == rows->height;
}

// Decodes the whole file as it comes. The progressive reader stops inflating once the rows the
// header declares are complete, and passes over any image data beyond them unread, where the
// sequential one would inflate all of it. The rows must be complete: neither the file nor its
// image data may end before them. What follows them (the end chunk) is not needed.
bool pngRowsRead(PngReader& reader, PngInput& input, PngRows& rows) {
  png_structp png = reader.png;
  png_infop info = reader.info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kImageSideLimit, kImageSideLimit);
  png_set_progressive_read_fn(png, &rows, pngStarted, pngRowDecoded, nullptr);
  png_process_data(png, info, const_cast<png_bytep>(input.bytes), input.size);
  if (!rows.complete) png_error(png, "the image data ends before its rows");
  return true;
}

// The errors of one JPEG's decoding, and what the library said.
struct JpegErrors {
  jpeg_error_mgr manager;  // first, as the library sees only this part
  std::jmp_buf jump;
  char words[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFailed(j_common_ptr jpeg) {
  auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
  (*jpeg->err->format_message)(jpeg, errors->words);
  std::longjmp(errors->jump, 1);
}

// The warnings that mean pixels were not decoded from the file's data (the library fills them
// with grey or with what came before): the data ends early, breaks off at a marker, or does not
// decode. Such a file is refused, so that nothing half-decoded is packed; other warnings and the
// trace messages are passed over.
void jpegNoted(j_common_ptr jpeg, int level) {
  if (level >= 0) return;
  switch (jpeg->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
      jpegFailed(jpeg);
    default:
      return;
  }
}

// The decompression structures of one JPEG, destroyed however the decoding ends.
struct JpegReader {
  jpeg_decompress_struct jpeg{};
  JpegErrors errors{};
  bool created = false;
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&jpeg);
  }
};

void startJpegReader(JpegReader& reader, const uint8_t* bytes, size_t size) {
  reader.jpeg.err = jpeg_std_error(&reader.errors.manager);
  reader.errors.manager.error_exit = jpegFailed;
  reader.errors.manager.emit_message = jpegNoted;
  jpeg_create_decompress(&reader.jpeg);
  reader.created = true;
  jpeg_mem_src(&reader.jpeg, bytes, static_cast<unsigned long>(size));
  reader.jpeg.mem->max_memory_to_use = kJpegWorkingBytes;
}

bool jpegHeaderRead(JpegReader& reader, const uint8_t* bytes, size_t size) {
  if (setjmp(reader.errors.jump)) return false;
  startJpegReader(reader, bytes, size);
  jpeg_read_header(&reader.jpeg, TRUE);
  return true;
}

// Adobe's CMYK as JPEGs store it, every ink inverted: each colour is the light its ink lets
// through times the light the black lets through.
void cmykToRgba(uint8_t* pixel) {
  const unsigned black = pixel[3];
  for (int channel = 0; channel < 3; ++channel) {
    const unsigned product = pixel[channel] * black + 128;
    pixel[channel] = static_cast<uint8_t>((product + (product >> 8)) >> 8);
  }
  pixel[3] = 255;
}

bool jpegRowsRead(JpegReader& reader, std::vector<uint8_t>& pixels) {
  jpeg_decompress_struct& jpeg = reader.jpeg;
  if (setjmp(reader.errors.jump)) return false;
  if (!withinImageLimits(jpeg.image_width, jpeg.image_height)) {
    std::snprintf(reader.errors.words, sizeof reader.errors.words, "beyond the image limits");
    return false;
  }
  const bool cmyk = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
  jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&jpeg);
  const size_t stride = size_t{4} * jpeg.output_width;
  if (jpeg.output_components != 4) {
    std::snprintf(reader.errors.words, sizeof reader.errors.words, "not convertible to RGBA");
    return false;
  }
  pixels.resize(stride * jpeg.output_height);
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW row = pixels.data() + stride * jpeg.output_scanline;
    jpeg_read_scanlines(&jpeg, &row, 1);
  }
  if (cmyk) {
    for (size_t at = 0; at < pixels.size(); at += 4) cmykToRgba(&pixels[at]);
  }
  return true;
}

}  // namespace

bool readPngSize(const uint8_t* bytes, size_t size, int64_t& width, int64_t& height,
                 std::string& detail) {
  PngInput input;
  input.bytes = bytes;
  input.size = size;
  input.offered = size < kPngHeaderBytes ? size : kPngHeaderBytes;
  PngReader reader;
  if (!startPngReader(reader, input)) {
    detail = "out of memory";
    return false;
  }
  if (!pngHeaderRead(reader, input)) {
    detail = input.words;
    return false;
  }
  width = png_get_image_width(reader.png, reader.info);
  height = png_get_image_height(reader.png, reader.info);
  return true;
}

bool decodePngPixels(const uint8_t* bytes, size_t size, int32_t& width, int32_t& height,
                     std::vector<uint8_t>& pixels, std::string& detail) {
  PngInput input;
  input.bytes = bytes;
  input.size = size;
  PngRows rows;
  rows.pixels = &pixels;
  PngReader reader;
  if (!startPngReader(reader, input)) {
    detail = "out of memory";
    return false;
  }
  if (!pngRowsRead(reader, input, rows)) {
    pixels.clear();
    detail = input.words;
    return false;
  }
  width = static_cast<int32_t>(rows.width);
  height = static_cast<int32_t>(rows.height);
  return true;
}

bool readJpegSize(const uint8_t* bytes, size_t size, int64_t& width, int64_t& height,
                  std::string& detail) {
  JpegReader reader;
  if (!jpegHeaderRead(reader, bytes, size)) {
    detail = reader.errors.words;
    return false;
  }
  width = reader.jpeg.image_width;
  height = reader.jpeg.image_height;
  return true;
}

bool decodeJpegPixels(const uint8_t* bytes, size_t size, int32_t& width, int32_t& height,
                      std::vector<uint8_t>& pixels, std::string& detail) {
  JpegReader reader;
  if (!jpegHeaderRead(reader, bytes, size) || !jpegRowsRead(reader, pixels)) {
    pixels.clear();
    detail = reader.errors.words;
    return false;
  }
  width = static_cast<int32_t>(reader.jpeg.output_width);
  height = static_cast<int32_t>(reader.jpeg.output_height);
  assert(pixels.size() == size_t{4} * size_t(width) * size_t(height));
  return true;
}
