#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "preview.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence of an XML character at `at`, or 0.
size_t xmlCharLength(const std::string& bytes, size_t at) {
  unsigned char lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || at + length > bytes.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if (!isContinuation(static_cast<unsigned char>(bytes[at + k]))) return 0;
  }
  unsigned char second = static_cast<unsigned char>(bytes[at + 1]);
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
    return 0;
  }
  // U+FFFE and U+FFFF are not XML characters.
  if (lead == 0xEF && second == 0xBF && static_cast<unsigned char>(bytes[at + 2]) >= 0xBE) return 0;
  return length;
}

}  // namespace

void appendXmlText(std::string& out, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    size_t length = xmlCharLength(bytes, at);
    if (length == 0) {
      out += kReplacement;
      ++at;
      continue;
    }
    switch (bytes[at]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.append(bytes, at, length);
    }
    at += length;
  }
}

void appendShortNumber(std::string& out, double value, int decimals) {
  static const int64_t kScale[] = {1, 10, 100};
  if (decimals < 0) decimals = 0;
  if (decimals > 2) decimals = 2;
  // Far past any picture; keeps the scaled value inside 64 bits.
  constexpr double kLimit = 1e12;
  if (!std::isfinite(value)) value = 0.0;
  value = std::fmax(-kLimit, std::fmin(kLimit, value));
  int64_t scaled = std::llround(value * static_cast<double>(kScale[decimals]));
  if (scaled < 0) {
    out += '-';
    scaled = -scaled;
  }
  int64_t whole = scaled / kScale[decimals];
  int64_t fraction = scaled % kScale[decimals];
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, whole);
  out.append(digits, result.ptr);
  if (fraction == 0) return;
  out += '.';
  for (int digit = decimals - 1; digit >= 0 && fraction != 0; --digit) {
    int64_t unit = kScale[digit];
    out += static_cast<char>('0' + fraction / unit);
    fraction %= unit;
  }
}

void appendUriPath(std::string& out, const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : path) {
    unsigned char byte = static_cast<unsigned char>(c);
    bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                 (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                 byte == '~' || byte == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}
