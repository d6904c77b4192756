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

// Advance widths of the printable ASCII characters, space to tilde, in hundredths of an em, from
// a broad sans-serif: the fonts a browser takes for "sans-serif" are mostly narrower, so a label
// measured with these fits in them.
constexpr uint8_t kAsciiWidths[95] = {
    32, 40, 46, 84, 64, 95, 78, 27, 39,  39, 50, 84, 32, 36, 32, 34, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 34, 34, 84, 84, 84, 53, 100, 68, 69, 70, 77, 63, 58, 77, 75, 29, 29, 66, 56, 86, 75, 79,
    60, 79, 69, 63, 61, 73, 68, 99, 69,  61, 69, 39, 34, 39, 84, 50, 50, 61, 63, 55, 63, 62, 35, 63,
    63, 28, 28, 58, 28, 97, 63, 61, 63,  63, 41, 52, 39, 63, 59, 82, 59, 59, 52, 64, 34, 64, 84};
// Ideographs, kana and fullwidth forms take an em; so does every other character past ASCII
// (U+FFFD among them), which errs wide for the narrower ones.
constexpr int64_t kWideWidth = 100;
constexpr int64_t kHalfwidthKanaWidth = 55;
constexpr int64_t kEllipsisWidth = 100;
constexpr char kEllipsis[] = "\xE2\x80\xA6";  // U+2026

// The width of the character of `length` bytes at `at` (0: a byte shown as U+FFFD).
int64_t charWidth(const std::string& bytes, size_t at, size_t length) {
  unsigned char lead = static_cast<unsigned char>(bytes[at]);
  if (length == 1) return lead >= 0x20 && lead < 0x7F ? kAsciiWidths[lead - 0x20] : kAsciiWidths[0];
  if (length == 3) {
    uint32_t code = (uint32_t{lead} & 0x0F) << 12 |
                    (uint32_t{static_cast<unsigned char>(bytes[at + 1])} & 0x3F) << 6 |
                    (uint32_t{static_cast<unsigned char>(bytes[at + 2])} & 0x3F);
    if (code >= 0xFF61 && code <= 0xFF9F) return kHalfwidthKanaWidth;
  }
  return kWideWidth;
}

}  // namespace

LabelFit fitLabel(const std::string& name, double roomEm) {
  // In hundredths; the small allowance keeps a room worked out as exactly a name's width from
  // falling short of it by a rounding.
  const int64_t room = std::isfinite(roomEm) && roomEm > 0.0
                           ? static_cast<int64_t>(std::fmin(roomEm, 1e6) * 100 + 1e-6)
                           : 0;
  LabelFit fit;
  int64_t width = 0;
  size_t withEllipsis = 0;  // the bytes of the longest start that leaves room for the ellipsis
  for (size_t at = 0; at < name.size();) {
    size_t length = xmlCharLength(name, at);
    size_t step = length == 0 ? 1 : length;
    width += charWidth(name, at, length);
    if (width > room) break;
    at += step;
    if (width + kEllipsisWidth <= room) withEllipsis = at;
  }
  if (width <= room) {
    fit.shown = true;
    fit.length = name.size();
  } else if (kEllipsisWidth <= room) {
    fit.shown = true;
    fit.cut = true;
    fit.length = withEllipsis;
  }
  return fit;
}

void appendLabel(std::string& out, const std::string& name, const LabelFit& fit) {
  if (!fit.cut) {
    appendXmlText(out, name);
    return;
  }
  // The whole name on hover.
  out += "<title>";
  appendXmlText(out, name);
  out += "</title>";
  appendXmlText(out, name.substr(0, fit.length));
  out += kEllipsis;
}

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
