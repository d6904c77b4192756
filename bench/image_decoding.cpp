// What reading a texture costs, beside stb_image reading the same bytes: the peak memory and the
// time of one decode each, in a child process of its own, for an ordinary PNG and JPEG and for a
// hostile PNG (1.9 MB whose image data inflates to 1.9 GB for an image of 1 MiB).
//
//   quorvix_image_decoding
#define STBI_NO_STDIO
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace {

// The callback stb_image_write calls with encoded bytes; `context` is the std::string to fill. The
// writer may hand over one image in several pieces, so each is appended to what is already there.
void appendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

// Most significant byte first, the order PNG and zlib store their numbers in: 512 (0x00000200)
// adds the bytes 00 00 02 00.
void appendBig32(std::string& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

// `type` must have at least four characters. The length field counts the data alone, while the
// checksum covers type and data, hence the skip over the first four bytes. Empty data, as IEND
// has, gives a chunk of twelve bytes.
std::string pngChunk(const char* type, const std::string& data) {
  std::string chunk;
  appendBig32(chunk, static_cast<uint32_t>(data.size()));
  chunk += std::string(type, 4) + data;
  appendBig32(chunk,
              static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()) + 4,
                                          static_cast<uInt>(chunk.size() - 4))));
  return chunk;
}

// A 512x512 RGBA PNG whose one stream of zeros inflates to `megabytes` MiB: after the first MiB
// every block of the stream is the same, as its back references reach only zeros.
std::string inflatingPng(size_t megabytes) {
  z_stream stream{};
  // The negative window size asks for raw deflate, without header or checksum, so that the blocks
  // can be joined by hand and the zlib wrapping put around them below.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_RLE);
  const std::string zeros(size_t{1} << 20, '\0');
  std::string blocks[2];
  for (std::string& block : blocks) {
    block.assign(zeros.size(), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = static_cast<uInt>(block.size());
    // A sync flush ends the output on a byte boundary without closing the stream, so the second
    // round's output can be repeated as it stands. The first round differs, having no earlier
    // zeros to refer back to.
    deflate(&stream, Z_SYNC_FLUSH);
    block.resize(block.size() - stream.avail_out);
  }
  deflateEnd(&stream);
  // The zlib header, which must be a multiple of 31 when read as one number: 0x78DA is 30938, or
  // 31 * 998.
  std::string data = "\x78\xDA" + blocks[0];
  const uLong blockAdler =
      adler32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
  uLong adler = blockAdler;
  // Starts at 1 because `data` already holds the first MiB. Combining checksums gives the whole
  // stream's Adler-32 without a pass over all its zeros.
  for (size_t i = 1; i < megabytes; ++i) {
    data += blocks[1];
    adler = adler32_combine(adler, blockAdler, static_cast<z_off_t>(zeros.size()));
  }
  // An empty final block, which closes the stream. The length is passed because the literal would
  // otherwise end at its zero byte.
  data += std::string("\x03\x00", 2);
  appendBig32(data, static_cast<uint32_t>(adler));
  std::string header;
  appendBig32(header, 512);
  appendBig32(header, 512);
  // Eight bits per channel and colour type 6 (RGBA), then zero for compression, filter and
  // interlace methods.
  header += std::string("\x08\x06\0\0\0", 5);
  std::string bytes = "\x89PNG\r\n\x1A\n" + pngChunk("IHDR", header);
  for (size_t at = 0; at < data.size(); at += 65536) {
    bytes += pngChunk("IDAT", data.substr(at, 65536));
  }
  return bytes + pngChunk("IEND", "");
}

// A texture-like image: smooth gradients with a little noise, alpha varying.
std::vector<uint8_t> texture(int side) {
  std::vector<uint8_t> pixels(size_t(4) * side * side);
  uint32_t noise = 12345;
  for (size_t i = 0; i < pixels.size() / 4; ++i) {
    // Unsigned arithmetic wraps, so the sequence is the same on each run. The high bits are used
    // below: red gains 0 to 15, green 0 to 7.
    noise = noise * 1103515245 + 12345;
    const size_t x = i % side;
    const size_t y = i / side;
    pixels[4 * i] = static_cast<uint8_t>(x * 255 / side + (noise >> 28));
    pixels[4 * i + 1] = static_cast<uint8_t>(y * 255 / side + (noise >> 29));
    pixels[4 * i + 2] = static_cast<uint8_t>((x + y) * 127 / side);
    // Alpha falls from 255 at the top left to 192 at the bottom right: for a side of 2048, 2047 *
    // 2047 * 64 / 2048 / 2048 is 63.
    pixels[4 * i + 3] = static_cast<uint8_t>(255 - (x * y * 64 / side / side));
  }
  return pixels;
}

struct Outcome {
  bool read = false;
  double seconds = 0.0;
  double peakMegabytes = 0.0;
};

// Runs `decode` in a child of its own: its peak memory is then the decode's alone.
Outcome measure(const std::function<bool()>& decode) {
  std::fflush(stdout);
  const pid_t child = fork();
  // Only the exit status comes back, so whatever `decode` stores stays in the child. `_exit` also
  // skips the exit handlers and stdio buffers inherited from the parent.
  if (child == 0) _exit(decode() ? 0 : 1);
  int status = 0;
  rusage usage{};
  const auto start = std::chrono::steady_clock::now();
  wait4(child, &status, 0, &usage);
  Outcome outcome;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A child ended by a signal, for instance when it runs out of memory, counts as not read.
  outcome.read = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Linux reports the maximum resident set in KiB.
  outcome.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return outcome;
}

}  // namespace

int main() {
  const int side = 2048;
  const std::vector<uint8_t> pixels = texture(side);
  struct Input {
    const char* name;
    std::string bytes;
  } inputs[3];
  inputs[0].name = "PNG 2048x2048 RGBA";
  stbi_write_png_to_func(appendBytes, &inputs[0].bytes, side, side, 4, pixels.data(), 4 * side);
  inputs[1].name = "JPEG 2048x2048";
  stbi_write_jpg_to_func(appendBytes, &inputs[1].bytes, side, side, 4, pixels.data(), 90);
  inputs[2].name = "hostile PNG 512x512";
  inputs[2].bytes = inflatingPng(1900);

  // The baseline is taken after the inputs are built, so that it includes their memory, which the
  // later children share too.
  const Outcome idle = measure([] { return true; });
  std::printf(
      "one decode each, in a child process; peak = the child's maximum resident set, of\n"
      "which %.1f MB are the inputs it shares with this process (a child that decodes\n"
      "nothing)\n\n",
      idle.peakMegabytes);
  std::printf("%-22s %9s | %-28s | %-28s\n", "", "", "quorvix (libpng/libjpeg)", "stb_image 2.27");
  std::printf("%-22s %9s | %6s %10s %10s | %6s %10s %10s\n", "input", "file MB", "read", "seconds",
              "peak MB", "read", "seconds", "peak MB");
  for (const Input& input : inputs) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.bytes.data());
    const Outcome ours = measure([&] {
      RgbaImage image;
      PackError error;
      return decodeImage(bytes, input.bytes.size(), "in", image, error);
    });
    const Outcome stb = measure([&] {
      // Four channels are asked for whatever the file holds, so the JPEG is expanded to RGBA as
      // well.
      int width = 0;
      int height = 0;
      int channels = 0;
      stbi_uc* decoded = stbi_load_from_memory(bytes, static_cast<int>(input.bytes.size()), &width,
                                               &height, &channels, 4);
      stbi_image_free(decoded);
      return decoded != nullptr;
    });
    std::printf("%-22s %9.1f | %6s %10.3f %10.1f | %6s %10.3f %10.1f\n", input.name,
                static_cast<double>(input.bytes.size()) / 1e6, ours.read ? "yes" : "no",
                ours.seconds, ours.peakMegabytes, stb.read ? "yes" : "no", stb.seconds,
                stb.peakMegabytes);
  }
  return 0;
}
