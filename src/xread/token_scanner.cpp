#include <cassert>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../platform/platform.h"
#include "xread.h"

const char kBlockMesh[] = "Mesh";
const char kBlockMeshNormals[] = "MeshNormals";
const char kBlockMeshTextureCoords[] = "MeshTextureCoords";
const char kBlockMeshMaterialList[] = "MeshMaterialList";
const char kBlockFrame[] = "Frame";
const char kBlockUnknown[] = "UnKnown";

namespace {

struct CharacterClasses {
  bool separator[256] = {};
  bool unquotedEnd[256] = {};
  CharacterClasses() {
    for (unsigned char c : {' ', '\t', '\r', '\n', ',', ';', '"'}) {
      separator[c] = true;
      unquotedEnd[c] = true;
    }
    unquotedEnd[static_cast<unsigned char>('{')] = true;
    unquotedEnd[static_cast<unsigned char>('}')] = true;
    // A comment may end an unquoted token ("/" only when a second one follows); the zero byte
    // ends everything.
    unquotedEnd[static_cast<unsigned char>('#')] = true;
    unquotedEnd[static_cast<unsigned char>('/')] = true;
    unquotedEnd[0] = true;
  }
};

const CharacterClasses kClasses;

bool isSeparator(char c) {
  return kClasses.separator[static_cast<unsigned char>(c)];
}

bool endsUnquoted(const char* p) {
  return kClasses.unquotedEnd[static_cast<unsigned char>(*p)] && (*p != '/' || p[1] == '/');
}

bool startsComment(const char* p) {
  return *p == '#' || (p[0] == '/' && p[1] == '/');
}

bool followsQuote(const TokenScanner& s, const char* p) {
  return p > s.textStart && p[-1] == '"';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// White space as the C library's number readers skip it.
bool isSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Skips separators and comments; a comment cannot begin where a quoted token does.
const char* skipSeparators(const TokenScanner& s, const char* p) {
  for (;;) {
    while (isSeparator(*p)) ++p;
    if (!startsComment(p) || followsQuote(s, p)) return p;
    // To the end of the line, whichever line end the file uses.
    while (*p && *p != '\n' && *p != '\r') ++p;
  }
}

// Fills the current token with the bytes the scan passes, as many of them as fit: longer tokens
// are cut, though the scan still moves past all of it.
struct TokenCopy {
  TokenScanner& scanner;
  char* out = scanner.currentToken;
  char* const last = scanner.currentToken + (kTokenSize - 1);
};

void keep(TokenCopy& copy, char c) {
  if (copy.out != copy.last) *copy.out++ = c;
}

// Ends the token at `end`, where the scan goes on.
void finishToken(TokenCopy& copy, const char* end) {
  *copy.out = '\0';
  copy.scanner.currentTokenLength = static_cast<size_t>(copy.out - copy.scanner.currentToken);
  copy.scanner.position = end;
}

// Copies the rest of an unquoted token from `p` and ends it.
void finishUnquoted(TokenCopy& copy, const char* p) {
  for (; !endsUnquoted(p); ++p) keep(copy, *p);
  finishToken(copy, p);
}

// Cuts the token that begins at `p`, where the separators before it end.
void cutTokenAt(TokenScanner& s, const char* p) {
  if (*p == '{') {
    s.openBlocks.push_back(OpenBlock{s.pendingBlockName, s.blocksOpened++});
    s.pendingBlockName = kBlockUnknown;
  } else if (*p == '}') {
    if (!s.openBlocks.empty()) s.openBlocks.pop_back();
  }
  TokenCopy copy{s};
  if (*p == '{' || *p == '}') {
    keep(copy, *p);
    finishToken(copy, p + 1);
  } else if (followsQuote(s, p)) {
    s.quotedTokenStart = p;
    for (; *p && *p != '"'; ++p) keep(copy, *p);
    s.quotedTokenEnd = p;
    finishToken(copy, p);
  } else {
    finishUnquoted(copy, p);
  }
}

// An unquoted token whose first byte may begin a number: read while it is cut, in one pass.
bool startsUnquotedNumber(const TokenScanner& s, const char* p) {
  return (isDigit(*p) || *p == '-' || *p == '+' || *p == '.') && !followsQuote(s, p);
}

bool tokenWasCut(const TokenScanner& s, const char* start) {
  return static_cast<size_t>(s.position - start) > kTokenSize - 1;
}

// Copies nothing: for numbers read from the current token itself.
void ignore(char) {}

// Reads the optional sign and the digits of a decimal integer at `p`, saturated to 32 bits,
// handing each byte it passes to `pass`; returns where the digits end.
template <typename Pass>
const char* readInteger(const char* p, int32_t& value, Pass pass) {
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    pass(*p++);
  }
  // Up to 18 digits the value is exact in 64 bits; longer runs are read again, saturating: once
  // past the 32-bit range the digits no longer matter.
  const char* digits = p;
  uint64_t exact = 0;
  for (; isDigit(*p); ++p) {
    exact = exact * 10 + static_cast<uint64_t>(*p - '0');
    pass(*p);
  }
  int64_t magnitude = static_cast<int64_t>(exact);
  if (p - digits > 18) {
    magnitude = 0;
    for (const char* d = digits; d < p; ++d) {
      if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (*d - '0');
    }
  }
  int64_t signedValue = negative ? -magnitude : magnitude;
  value = signedValue > INT32_MAX   ? INT32_MAX
          : signedValue < INT32_MIN ? INT32_MIN
                                    : static_cast<int32_t>(signedValue);
  return p;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;
constexpr uint64_t kLargestExactInteger = uint64_t{1} << 53;

// The digits of a decimal number read as one integer, and the power of ten that scales it.
struct DecimalDigits {
  uint64_t digits = 0;  // meaningless past 19 digits
  ptrdiff_t count = 0;
  ptrdiff_t scale = 0;
};

// When the digits form an integer that a double holds exactly and the power of ten is exact too,
// one multiplication or division, itself correctly rounded, gives the correctly rounded value:
// the one from_chars gives. False for every other number.
bool convertExactly(const DecimalDigits& number, double& value) {
  // Arithmetic carried out in a wider format would round twice.
  if (FLT_EVAL_METHOD != 0) return false;
  if (number.count > 19 || number.digits > kLargestExactInteger ||
      number.scale < -kLargestExactPower || number.scale > kLargestExactPower) {
    return false;
  }
  double whole = static_cast<double>(number.digits);
  value = number.scale < 0 ? whole / kExactPowersOfTen[-number.scale]
                           : whole * kExactPowersOfTen[number.scale];
  return true;
}

// Reads the longest decimal number at `p` (an optional sign, digits, an optional fraction, an
// optional exponent with digits) as a real: decimal to double, then rounded to float; 0 without
// any digit. Hands each byte of the number to `pass`; returns where the number ends.
template <typename Pass>
const char* readReal(const char* p, float& result, Pass pass) {
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    pass(*p++);
  }
  DecimalDigits number;
  const char* start = p;
  for (; isDigit(*p); ++p) {
    number.digits = number.digits * 10 + static_cast<uint64_t>(*p - '0');
    pass(*p);
  }
  number.count = p - start;
  if (*p == '.') {
    pass(*p++);
    const char* fraction = p;
    for (; isDigit(*p); ++p) {
      number.digits = number.digits * 10 + static_cast<uint64_t>(*p - '0');
      pass(*p);
    }
    number.scale = -(p - fraction);
    number.count -= number.scale;
  }
  result = 0.0f;
  if (number.count == 0) return p;
  if (*p == 'e' || *p == 'E') {
    const char* exponent = p + 1;
    bool negativeExponent = false;
    if (*exponent == '+' || *exponent == '-') negativeExponent = *exponent++ == '-';
    if (isDigit(*exponent)) {
      int power = 0;
      for (; isDigit(*exponent); ++exponent) {
        // Far past any exact power; the general conversion takes over.
        if (power < 100000) power = power * 10 + (*exponent - '0');
      }
      number.scale += negativeExponent ? -power : power;
      for (; p < exponent; ++p) pass(*p);
    }
  }
  double value = 0.0;
  if (!convertExactly(number, value)) {
    auto converted = std::from_chars(start, p, value, std::chars_format::general);
    if (converted.ec != std::errc() || converted.ptr != p) {
      // Out of range: strtod gives the infinity or the underflowed value a C reader would.
      value = std::strtod(std::string(start, p).c_str(), nullptr);
    }
  }
  result = static_cast<float>(negative ? -value : value);
  return p;
}

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool tokenContains(const TokenScanner& s, char c) {
  return std::memchr(s.currentToken, c, s.currentTokenLength) != nullptr;
}

void reportUnbalancedBraces(const TokenScanner& s) {
  if (s.reportsUnbalancedBraces) printText(Text::unbalancedBraces);
}

// Cuts the next token and reads it as a number. An unquoted token is read from the text while it
// is copied, in one pass; any other token, and one too long for the copy, is read from the copy,
// so that a cut token gives the value of what was kept.
template <typename Value, typename ReadFromText, typename ReadFromToken>
Value nextNumber(TokenScanner& s, ReadFromText readFromText, ReadFromToken readFromToken) {
  const char* p = skipSeparators(s, s.position);
  if (!startsUnquotedNumber(s, p)) {
    cutTokenAt(s, p);
    return readFromToken(s);
  }
  TokenCopy copy{s};
  Value value{};
  finishUnquoted(copy, readFromText(p, value, [&copy](char c) { keep(copy, c); }));
  return tokenWasCut(s, p) ? readFromToken(s) : value;
}

}  // namespace

int32_t currentTokenInt(const ScanState& scanner) {
  const char* p = scanner.currentToken;
  while (isSpace(*p)) ++p;
  int32_t value = 0;
  readInteger(p, value, ignore);
  return value;
}

void startScan(TokenScanner& scanner, const char* text) {
  scanner = TokenScanner{};
  scanner.textStart = text;
  scanner.position = text;
}

void nextToken(TokenScanner& scanner) {
  cutTokenAt(scanner, skipSeparators(scanner, scanner.position));
}

bool scanEnded(const TokenScanner& scanner) {
  return *scanner.position == '\0';
}

int32_t nextInt(TokenScanner& scanner) {
  auto fromText = [](const char* p, int32_t& value, auto pass) {
    return readInteger(p, value, pass);
  };
  return nextNumber<int32_t>(scanner, fromText, currentTokenInt);
}

int32_t nextCount(TokenScanner& scanner) {
  const char* p = skipSeparators(scanner, scanner.position);
  // A lone digit: the token and its value at once.
  if (isDigit(p[0]) && endsUnquoted(p + 1) && !followsQuote(scanner, p)) {
    scanner.currentToken[0] = p[0];
    scanner.currentToken[1] = '\0';
    scanner.currentTokenLength = 1;
    scanner.position = p + 1;
    return p[0] - '0';
  }
  cutTokenAt(scanner, p);
  return currentTokenInt(scanner);
}

float nextReal(TokenScanner& scanner) {
  auto fromText = [](const char* p, float& value, auto pass) { return readReal(p, value, pass); };
  return nextNumber<float>(scanner, fromText, currentTokenReal);
}

float currentTokenReal(const ScanState& scanner) {
  const char* p = scanner.currentToken;
  while (isSpace(*p)) ++p;
  float value = 0.0f;
  readReal(p, value, ignore);
  return value;
}

bool keywordEquals(const ScanState& scanner, const char* keyword) {
  size_t length = std::strlen(keyword);
  if (length != scanner.currentTokenLength) return false;
  for (size_t i = 0; i < length; ++i) {
    if (lowerAscii(scanner.currentToken[i]) != lowerAscii(keyword[i])) return false;
  }
  return true;
}

void reportTokenMismatch(const ScanState& scanner, const char* expected) {
  printText(Text::tokenMismatch);
  printText(Text::expectedToken, expected);
  printText(Text::readToken, scanner.currentToken);
  std::fflush(stdout);
}

bool expectToken(TokenScanner& scanner, const char* expected) {
  nextToken(scanner);
  if (std::strcmp(scanner.currentToken, expected) == 0) return true;
  reportTokenMismatch(scanner, expected);
  return false;
}

bool quotedTokenSpansLines(const TokenScanner& scanner) {
  if (scanner.currentTokenLength == 0 || scanner.quotedTokenEnd != scanner.position) return false;
  for (const char* p = scanner.quotedTokenStart; p != scanner.quotedTokenEnd; ++p) {
    if (*p == '\n' || *p == '\r') return true;
  }
  return false;
}

void skipToBlockEnd(TokenScanner& scanner) {
  int depth = 1;
  while (depth > 0 && *scanner.position) {
    nextToken(scanner);
    if (tokenContains(scanner, '{')) {
      ++depth;
    } else if (tokenContains(scanner, '}')) {
      --depth;
    }
  }
  if (depth > 0) reportUnbalancedBraces(scanner);
}

void skipBlock(TokenScanner& scanner) {
  while (*scanner.position) {
    nextToken(scanner);
    if (tokenContains(scanner, '{')) break;
  }
  if (!*scanner.position) {
    reportUnbalancedBraces(scanner);
    return;
  }
  skipToBlockEnd(scanner);
}

const char* innermostBlock(const ScanState& scanner) {
  return scanner.openBlocks.empty() ? nullptr : scanner.openBlocks.back().name;
}
