#include <cassert>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../platform/platform.h"
#include "xread.h"

const char kBlockMesh[] = "Mesh";
const char kBlockMeshNormals[] = "MeshNormals";
const char kBlockMeshTextureCoords[] = "MeshTextureCoords";
const char kBlockMeshMaterialList[] = "MeshMaterialList";
const char kBlockUnknown[] = "UnKnown";

TokenScanner tokenScanner;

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
    // A comment may end an unquoted token; the zero byte ends everything.
    unquotedEnd[static_cast<unsigned char>('#')] = true;
    unquotedEnd[0] = true;
  }
};

const CharacterClasses kClasses;

bool isSeparator(char c) { return kClasses.separator[static_cast<unsigned char>(c)]; }

bool startsComment(const char* p) { return *p == '#' || (p[0] == '/' && p[1] == '/'); }

bool followsQuote(const char* p) {
  return p > tokenScanner.textStart && p[-1] == '"';
}

// Skips separators and comments; a comment cannot begin where a quoted token does.
const char* skipSeparators(const char* p) {
  for (;;) {
    while (*p && isSeparator(*p)) ++p;
    if (!startsComment(p) || followsQuote(p)) return p;
    // To the end of the line, whichever line end the file uses.
    while (*p && *p != '\n' && *p != '\r') ++p;
  }
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool tokenContains(char c) {
  return std::memchr(tokenScanner.currentToken, c, tokenScanner.currentTokenLength) != nullptr;
}

void reportUnbalancedBraces() { consolePrint("Error : カッコが一致していません\n"); }

}  // namespace

void startScan(const char* text) {
  tokenScanner.textStart = text;
  tokenScanner.position = text;
}

bool atEndOfText() {
  tokenScanner.position = skipSeparators(tokenScanner.position);
  return *tokenScanner.position == '\0';
}

void nextToken() {
  TokenScanner& s = tokenScanner;
  const char* p = skipSeparators(s.position);
  bool quoted = followsQuote(p);
  if (*p == '{') {
    s.openBlocks.push_back(s.pendingBlockName);
    s.pendingBlockName = kBlockUnknown;
  } else if (*p == '}') {
    if (!s.openBlocks.empty()) s.openBlocks.pop_back();
  }
  if (*p == '{' || *p == '}') {
    s.currentToken[0] = *p;
    s.currentToken[1] = '\0';
    s.currentTokenLength = 1;
    s.position = p + 1;
    return;
  }
  const char* start = p;
  if (quoted) {
    while (*p && *p != '"') ++p;
  } else {
    while (!kClasses.unquotedEnd[static_cast<unsigned char>(*p)] && !(p[0] == '/' && p[1] == '/')) {
      ++p;
    }
  }
  size_t length = static_cast<size_t>(p - start);
  // Longer tokens are cut; the scan still moves past all of it.
  size_t kept = length < kTokenSize - 1 ? length : kTokenSize - 1;
  std::memcpy(s.currentToken, start, kept);
  s.currentToken[kept] = '\0';
  s.currentTokenLength = kept;
  s.position = p;
}

bool keywordEquals(const char* keyword) {
  const TokenScanner& s = tokenScanner;
  size_t length = std::strlen(keyword);
  if (length != s.currentTokenLength) return false;
  for (size_t i = 0; i < length; ++i) {
    if (lowerAscii(s.currentToken[i]) != lowerAscii(keyword[i])) return false;
  }
  return true;
}

void reportTokenMismatch(const char* expected) {
  consolePrint("Error : 想定トークンと読込トークンが一致しません\n");
  consolePrint("想定トークン：%s\n", expected);
  consolePrint("読込トークン：%s\n", tokenScanner.currentToken);
  std::fflush(stdout);
}

bool expectToken(const char* expected) {
  nextToken();
  if (std::strcmp(tokenScanner.currentToken, expected) == 0) return true;
  reportTokenMismatch(expected);
  return false;
}

int32_t nextInt() {
  nextToken();
  const char* p = tokenScanner.currentToken;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t magnitude = 0;
  while (*p >= '0' && *p <= '9') {
    // Saturate: once past the 32-bit range the digits no longer matter.
    if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

float currentTokenReal() {
  const char* p = tokenScanner.currentToken;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The longest leading decimal number: digits, an optional fraction, an optional exponent.
  const char* start = p;
  const char* end = p;
  while (*end >= '0' && *end <= '9') ++end;
  bool digits = end > start;
  if (*end == '.') {
    const char* fraction = end + 1;
    while (*fraction >= '0' && *fraction <= '9') ++fraction;
    digits = digits || fraction > end + 1;
    end = fraction;
  }
  if (!digits) return 0.0f;
  if (*end == 'e' || *end == 'E') {
    const char* exponent = end + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (*exponent >= '0' && *exponent <= '9') {
      while (*exponent >= '0' && *exponent <= '9') ++exponent;
      end = exponent;
    }
  }
  double value = 0.0;
  auto result = std::from_chars(start, end, value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != end) {
    // Out of range: strtod gives the same infinity or underflowed value the rule asks for.
    char copy[kTokenSize];
    size_t length = static_cast<size_t>(end - start);
    std::memcpy(copy, start, length);
    copy[length] = '\0';
    value = std::strtod(copy, nullptr);
  }
  return static_cast<float>(negative ? -value : value);
}

void skipToBlockEnd() {
  int depth = 1;
  while (depth > 0 && *tokenScanner.position) {
    nextToken();
    if (tokenContains('{')) {
      ++depth;
    } else if (tokenContains('}')) {
      --depth;
    }
  }
  if (depth > 0) reportUnbalancedBraces();
}

void skipBlock() {
  while (*tokenScanner.position) {
    nextToken();
    if (tokenContains('{')) break;
  }
  if (!*tokenScanner.position) {
    reportUnbalancedBraces();
    return;
  }
  skipToBlockEnd();
}

const char* innermostBlock() {
  return tokenScanner.openBlocks.empty() ? nullptr : tokenScanner.openBlocks.back();
}

void resetBlocks() { tokenScanner.openBlocks.clear(); }
