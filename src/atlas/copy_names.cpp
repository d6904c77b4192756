/*
 * Writes and reads the names of texture copies, which carry their tint and tile counts as a
 * suffix, or a plain colour as the whole name. copyName puts the tint before the repeat, so
 * readCopyName strips them from the end in reverse order. A suffix that does not parse stays part
 * of the texture's name.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "atlas.h"

namespace {

constexpr const char kTintMark[] = "#tint=";
constexpr const char kRepeatMark[] = "#repeat=";
constexpr const char kColorMark[] = "#color=";

std::string hexOf(const uint8_t (&rgba)[4]) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", rgba[0], rgba[1], rgba[2], rgba[3]);
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Eight upper-case hexadecimal digits, the whole of `text`.
bool readHex(const std::string& text, uint8_t (&rgba)[4]) {
  if (text.size() != 8) return false;
  // Filled apart, so a bad digit halfway leaves the caller's colour untouched.
  uint8_t read[4];
  for (size_t i = 0; i < 4; ++i) {
    const int high = hexDigit(text[2 * i]);
    const int low = hexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    read[i] = static_cast<uint8_t>(16 * high + low);
  }
  std::copy(std::begin(read), std::end(read), rgba);
  return true;
}

// A count of tiles as the names write it: 1 to kMostRepeats in decimal, no leading zero.
bool readTiles(const std::string& text, int32_t& tiles) {
  // At most three digits keep the sum below 1000, so it cannot overflow before the limit is
  // checked.
  if (text.empty() || text.size() > 3 || text[0] < '1' || text[0] > '9') return false;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = 10 * value + (c - '0');
  }
  if (value > kMostRepeats) return false;
  tiles = value;
  return true;
}

}  // namespace

uint8_t colorLevel(float channel) {
  // fmax turns NaN into 0; adding 0.5 then rounds to nearest, so 0.5 gives 128 and 1.0 gives 255.
  const double clamped = std::fmin(std::fmax(static_cast<double>(channel), 0.0), 1.0);
  return static_cast<uint8_t>(std::floor(clamped * 255.0 + 0.5));
}

std::string copyName(const CopyName& copy) {
  if (copy.swatch) return kColorMark + hexOf(copy.color);
  std::string name = copy.texture;
  if (copy.tinted) name += kTintMark + hexOf(copy.tint);
  if (copy.repeated) {
    name += kRepeatMark + std::to_string(copy.repeatsU) + "x" + std::to_string(copy.repeatsV);
  }
  return name;
}

CopyName readCopyName(const std::string& name) {
  CopyName copy;
  copy.texture = name;
  if (name.compare(0, sizeof kColorMark - 1, kColorMark) == 0 &&
      readHex(name.substr(sizeof kColorMark - 1), copy.color)) {
    copy.swatch = true;
    copy.texture.clear();
    return copy;
  }
  std::string rest = name;
  // In "a.png#tint=FF8000FF#repeat=2x3" the repeat is cut at 19, which leaves exactly eight digits
  // after the tint mark at 5.
  const size_t repeat = rest.rfind(kRepeatMark);
  if (repeat != std::string::npos && repeat > 0) {
    const std::string tiles = rest.substr(repeat + sizeof kRepeatMark - 1);
    const size_t by = tiles.find('x');
    if (by != std::string::npos && readTiles(tiles.substr(0, by), copy.repeatsU) &&
        readTiles(tiles.substr(by + 1), copy.repeatsV)) {
      copy.repeated = true;
      rest.resize(repeat);
    } else {
      // The first count may have been stored before the second failed, so both go back to 1.
      copy.repeatsU = copy.repeatsV = 1;
    }
  }
  const size_t tint = rest.rfind(kTintMark);
  if (tint != std::string::npos && tint > 0 &&
      readHex(rest.substr(tint + sizeof kTintMark - 1), copy.tint)) {
    copy.tinted = true;
    rest.resize(tint);
  }
  copy.texture = rest;
  return copy;
}

// The texture is a prefix of the name, so its length is where the suffix starts: the full length
// for a name without one, 0 for a plain colour.
size_t copySuffixStart(const std::string& name) {
  const CopyName copy = readCopyName(name);
  return copy.texture.size();
}
