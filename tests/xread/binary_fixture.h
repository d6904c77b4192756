// Small binary and compressed ".x" files made token by token, for the tests of the binary
// scanner, the reader and the writer. The bytes follow the form's facts: little-endian, a 16-bit
// kind per token, 32-bit lengths and counts.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace binary_x {

// Token kinds.
enum : uint16_t {
  kName = 1,
  kString = 2,
  kInteger = 3,
  kGuid = 5,
  kIntegerList = 6,
  kFloatList = 7,
  kOpenBrace = 10,
  kCloseBrace = 11,
  kOpenBracket = 14,
  kCloseBracket = 15,
  kDot = 18,
  kComma = 19,
  kSemicolon = 20,
  kTemplate = 31,
  kDword = 41,
  kArray = 52,
};

inline void putU16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

inline void putU32(std::string& out, uint32_t value) {
  putU16(out, value & 0xffff);
  putU16(out, value >> 16);
}

// A token stream under construction; `doubles` makes float lists 64-bit.
struct Tokens {
  std::string bytes;
  bool doubles = false;

  Tokens& kind(uint16_t k) {
    putU16(bytes, k);
    return *this;
  }
  Tokens& name(const std::string& text) {
    kind(kName);
    putU32(bytes, static_cast<uint32_t>(text.size()));
    bytes += text;
    return *this;
  }
  // A string and the semicolon that ends it, 16 bits as the SDK writes it or 32.
  Tokens& string(const std::string& text, bool wideTerminator = false) {
    kind(kString);
    putU32(bytes, static_cast<uint32_t>(text.size()));
    bytes += text;
    if (wideTerminator) {
      putU32(bytes, kSemicolon);
    } else {
      kind(kSemicolon);
    }
    return *this;
  }
  Tokens& integer(uint32_t value) {
    kind(kInteger);
    putU32(bytes, value);
    return *this;
  }
  Tokens& ints(std::initializer_list<uint32_t> values) {
    return ints(std::vector<uint32_t>(values));
  }
  Tokens& ints(const std::vector<uint32_t>& values) {
    kind(kIntegerList);
    putU32(bytes, static_cast<uint32_t>(values.size()));
    for (uint32_t value : values) putU32(bytes, value);
    return *this;
  }
  Tokens& floats(std::initializer_list<double> values) {
    return floats(std::vector<double>(values));
  }
  Tokens& floats(const std::vector<double>& values) {
    kind(kFloatList);
    putU32(bytes, static_cast<uint32_t>(values.size()));
    for (double value : values) {
      if (doubles) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        putU32(bytes, static_cast<uint32_t>(bits));
        putU32(bytes, static_cast<uint32_t>(bits >> 32));
      } else {
        float single = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        putU32(bytes, bits);
      }
    }
    return *this;
  }
  Tokens& guid(const std::string& sixteenBytes) {
    kind(kGuid);
    bytes += sixteenBytes;
    return *this;
  }
  Tokens& open() { return kind(kOpenBrace); }
  Tokens& close() { return kind(kCloseBrace); }
  // A data object's start: its template name, an optional instance name and the brace.
  Tokens& object(const std::string& type, const std::string& instance = "") {
    name(type);
    if (!instance.empty()) name(instance);
    return open();
  }
};

// A whole binary file: the header, then the tokens.
inline std::string binaryFile(const Tokens& tokens) {
  return std::string(tokens.doubles ? "xof 0303bin 0064" : "xof 0303bin 0032") + tokens.bytes;
}

// The raw deflate stream of `data` with `dictionary` preset, as each block of a compressed file is.
inline std::string rawDeflate(const std::string& data, const std::string& dictionary) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (!dictionary.empty()) {
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
  }
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// A compressed file of `format` ("tzip" or "bzip") holding `payload` in blocks of at most
// `blockSize` bytes, each deflated with the previous block as its dictionary. `claimedExtra` is
// added to the total size the file claims.
inline std::string compressedFile(const std::string& format, const std::string& payload,
                                  size_t blockSize = 32768, const char* floatSize = "0032",
                                  int64_t claimedExtra = 0) {
  std::string out = "xof 0303" + format + floatSize;
  putU32(out, static_cast<uint32_t>(static_cast<int64_t>(payload.size()) + 16 + claimedExtra));
  std::string previous;
  for (size_t at = 0; at < payload.size(); at += blockSize) {
    std::string block = payload.substr(at, blockSize);
    std::string stream = rawDeflate(block, previous);
    putU16(out, static_cast<uint32_t>(block.size()));
    putU16(out, static_cast<uint32_t>(stream.size() + 2));
    out += "CK" + stream;
    previous = block;
  }
  return out;
}

}  // namespace binary_x
