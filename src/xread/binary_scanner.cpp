#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "../platform/platform.h"
#include "xread.h"

namespace {

// The token kinds of the binary form.
enum : uint16_t {
  kName = 1,
  kString = 2,
  kInteger = 3,
  kGuid = 5,
  kIntegerList = 6,
  kFloatList = 7,
  kOpenBrace = 10,
  kCloseBrace = 11,
  kOpenParenthesis = 12,
  kCloseParenthesis = 13,
  kOpenBracket = 14,
  kCloseBracket = 15,
  kOpenAngle = 16,
  kCloseAngle = 17,
  kDot = 18,
  kComma = 19,
  kSemicolon = 20,
  kTemplate = 31,
  kFirstTypeWord = 40,
  kLastTypeWord = 52,
};

// The words of kinds 40 to 52, used inside templates.
const char* const kTypeWords[] = {"WORD",    "DWORD",   "FLOAT",  "DOUBLE", "CHAR",
                                  "UCHAR",   "SWORD",   "SDWORD", "VOID",   "LPSTR",
                                  "UNICODE", "CSTRING", "array"};

// Little-endian, whatever the machine.
uint16_t u16At(const char* p) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t u32At(const char* p) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

float floatAt(const char* p) {
  uint32_t bits = u32At(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double doubleAt(const char* p) {
  uint64_t bits = static_cast<uint64_t>(u32At(p)) | static_cast<uint64_t>(u32At(p + 4)) << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

size_t bytesLeft(const BinaryScanner& s, const char* from) {
  return static_cast<size_t>(s.end - from);
}

size_t valueSize(const BinaryScanner& s) {
  return s.listOfReals && s.doubles ? 8 : 4;
}

void setToken(BinaryScanner& s, const char* text, size_t length) {
  // A zero byte ends the token, as it ends a C string: some writers count the terminator.
  const void* zero = std::memchr(text, '\0', length);
  if (zero) length = static_cast<size_t>(static_cast<const char*>(zero) - text);
  if (length > kTokenSize - 1) length = kTokenSize - 1;
  std::memcpy(s.currentToken, text, length);
  s.currentToken[length] = '\0';
  s.currentTokenLength = length;
}

void setToken(BinaryScanner& s, const char* text) {
  setToken(s, text, std::strlen(text));
}

// No token is left: the end of the data, a token cut off by it, or a broken stream.
void endTokens(BinaryScanner& s) {
  s.position = s.end;
  s.valuesLeft = 0;
  s.listCutShort = false;
  setToken(s, "");
}

// A kind the form does not have: what follows cannot be cut into tokens. The place is counted in
// the file as it is uncompressed, header included.
void breakStream(BinaryScanner& s, uint16_t kind) {
  s.broken = true;
  printText<Text::binaryTokenUnknown>(
      s.sourceName, static_cast<unsigned>(kind),
      static_cast<unsigned long long>(s.position - s.start) + 16ull);
  endTokens(s);
}

// After the open list's last value: a list cut short by the end takes the stream with it.
void closeListIfDone(BinaryScanner& s) {
  if (s.valuesLeft == 0 && s.listCutShort) endTokens(s);
}

// The count of the list whose kind is at the position; false when the count is cut off. Only as
// many values as the data holds are handed out.
bool openList(BinaryScanner& s, uint16_t kind) {
  const char* count = s.position + 2;
  if (bytesLeft(s, count) < 4) return false;
  s.listOfReals = kind == kFloatList;
  s.position = count + 4;
  uint32_t claimed = u32At(count);
  size_t fits = bytesLeft(s, s.position) / valueSize(s);
  s.valuesLeft = claimed <= fits ? claimed : static_cast<uint32_t>(fits);
  s.listCutShort = claimed > fits;
  closeListIfDone(s);
  return true;
}

// Moves past the 32-bit "," or ";" that some writers give a string, whose upper half is a kind no
// token has.
void passWideSeparator(BinaryScanner& s) {
  if (bytesLeft(s, s.position) < 4) return;
  uint16_t next = u16At(s.position);
  if ((next == kComma || next == kSemicolon) && u16At(s.position + 2) == 0) s.position += 4;
}

// Whether the name or string at the position holds no text: a length of 0, or a zero byte first
// (the terminator alone). The SDK writes such a name where an object has none.
bool emptyText(const BinaryScanner& s) {
  const char* length = s.position + 2;
  if (bytesLeft(s, length) < 4) return false;
  const uint32_t size = u32At(length);
  if (bytesLeft(s, length + 4) < size) return false;
  return size == 0 || length[4] == '\0';
}

// Moves past commas, semicolons, empty lists and empty names and strings, which give the text
// form no token either; false when no kind is left.
bool skipToKind(BinaryScanner& s, uint16_t& kind) {
  for (;;) {
    if (bytesLeft(s, s.position) < 2) return false;
    kind = u16At(s.position);
    if (kind == kComma || kind == kSemicolon) {
      s.position += 2;
      continue;
    }
    if ((kind == kName || kind == kString) && emptyText(s)) {
      s.position += 6 + u32At(s.position + 2);
      if (kind == kString) passWideSeparator(s);
      continue;
    }
    if (kind != kIntegerList && kind != kFloatList) return true;
    const char* count = s.position + 2;
    if (bytesLeft(s, count) < 4 || u32At(count) != 0) return true;
    s.position = count + 4;
  }
}

// Makes the next numbers the open list: a list, or a single integer as a list of one. False,
// with the position unmoved, when the next token is not a number.
bool openNextNumbers(BinaryScanner& s) {
  uint16_t kind = 0;
  if (!skipToKind(s, kind)) return false;
  if (kind == kIntegerList || kind == kFloatList) {
    if (!openList(s, kind)) {
      endTokens(s);
      return false;
    }
    return s.valuesLeft > 0;
  }
  if (kind != kInteger) return false;
  if (bytesLeft(s, s.position + 2) < 4) {
    endTokens(s);
    return false;
  }
  s.position += 2;
  s.listOfReals = false;
  s.valuesLeft = 1;
  s.listCutShort = false;
  return true;
}

// The next value of the open list: an integer as it is written, or a float widened.
void takeValue(BinaryScanner& s, uint32_t& integer, double& real) {
  assert(s.valuesLeft > 0);
  if (!s.listOfReals) {
    integer = u32At(s.position);
    real = static_cast<double>(integer);
  } else {
    real = s.doubles ? doubleAt(s.position) : static_cast<double>(floatAt(s.position));
  }
  s.position += valueSize(s);
  --s.valuesLeft;
  closeListIfDone(s);
}

void markValue(BinaryScanner& s) {
  s.currentToken[0] = '#';
  s.currentToken[1] = '\0';
  s.currentTokenLength = 1;
}

int32_t saturated(uint32_t value) {
  return value > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
}

int32_t realToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The rest of the open list as one token, named by its first value.
void passRestOfList(BinaryScanner& s) {
  char text[64];
  char* last = text;
  if (s.listOfReals && s.doubles) {
    last = std::to_chars(text, text + sizeof text, doubleAt(s.position)).ptr;
  } else if (s.listOfReals) {
    last = std::to_chars(text, text + sizeof text, floatAt(s.position)).ptr;
  } else {
    last = std::to_chars(text, text + sizeof text, u32At(s.position)).ptr;
  }
  setToken(s, text, static_cast<size_t>(last - text));
  s.position += static_cast<size_t>(s.valuesLeft) * valueSize(s);
  s.valuesLeft = 0;
  closeListIfDone(s);
}

void setGuidToken(BinaryScanner& s, const char* guid) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(guid);
  char text[40];
  std::snprintf(text, sizeof text, "<%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X>",
                static_cast<unsigned long>(u32At(guid)), u16At(guid + 4), u16At(guid + 6), b[8],
                b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  setToken(s, text);
}

// A name or a string: a length, then its bytes. A string's "," or ";" follows as a token of its
// own, which some writers give 32 bits: the upper half, a kind no token has, goes with it.
void cutText(BinaryScanner& s, uint16_t kind) {
  const char* length = s.position + 2;
  if (bytesLeft(s, length) < 4 || bytesLeft(s, length + 4) < u32At(length)) {
    endTokens(s);
    return;
  }
  const char* text = length + 4;
  setToken(s, text, u32At(length));
  s.position = text + u32At(length);
  if (kind == kString) passWideSeparator(s);
}

// Cuts a token of fixed size: `bytes` of data after its kind.
bool cutFixed(BinaryScanner& s, size_t bytes) {
  if (bytesLeft(s, s.position + 2) < bytes) {
    endTokens(s);
    return false;
  }
  s.position += 2 + bytes;
  return true;
}

void cutPunctuation(BinaryScanner& s, const char* text) {
  s.position += 2;
  setToken(s, text);
}

}  // namespace

void startBinaryScan(BinaryScanner& scanner, const char* tokens, size_t size, bool doubles,
                     const char* sourceName) {
  scanner = BinaryScanner{};
  scanner.start = tokens;
  scanner.position = tokens;
  scanner.end = tokens + size;
  scanner.doubles = doubles;
  scanner.sourceName = sourceName;
}

void nextToken(BinaryScanner& s) {
  if (s.valuesLeft > 0) {
    passRestOfList(s);
    return;
  }
  uint16_t kind = 0;
  if (!skipToKind(s, kind)) {
    endTokens(s);
    return;
  }
  switch (kind) {
    case kName:
    case kString:
      cutText(s, kind);
      return;
    case kInteger: {
      const char* value = s.position + 2;
      if (!cutFixed(s, 4)) return;
      char text[16];
      setToken(s, text,
               static_cast<size_t>(std::to_chars(text, text + 16, u32At(value)).ptr - text));
      return;
    }
    case kGuid: {
      const char* guid = s.position + 2;
      if (cutFixed(s, 16)) setGuidToken(s, guid);
      return;
    }
    case kIntegerList:
    case kFloatList:
      // Not empty, as skipToKind passes empty lists: without a value, it was cut off.
      if (openList(s, kind) && s.valuesLeft > 0) {
        passRestOfList(s);
      } else {
        endTokens(s);
      }
      return;
    case kOpenBrace:
      s.openBlocks.push_back(OpenBlock{s.pendingBlockName, s.blocksOpened++});
      s.pendingBlockName = kBlockUnknown;
      cutPunctuation(s, "{");
      return;
    case kCloseBrace:
      if (!s.openBlocks.empty()) s.openBlocks.pop_back();
      cutPunctuation(s, "}");
      return;
    case kOpenParenthesis:
      return cutPunctuation(s, "(");
    case kCloseParenthesis:
      return cutPunctuation(s, ")");
    case kOpenBracket:
      return cutPunctuation(s, "[");
    case kCloseBracket:
      return cutPunctuation(s, "]");
    case kOpenAngle:
      return cutPunctuation(s, "<");
    case kCloseAngle:
      return cutPunctuation(s, ">");
    case kDot:
      return cutPunctuation(s, ".");
    case kTemplate:
      return cutPunctuation(s, "template");
    default:
      if (kind >= kFirstTypeWord && kind <= kLastTypeWord) {
        return cutPunctuation(s, kTypeWords[kind - kFirstTypeWord]);
      }
      breakStream(s, kind);
  }
}

bool scanEnded(const BinaryScanner& scanner) {
  return scanner.valuesLeft == 0 && scanner.position == scanner.end;
}

int32_t nextInt(BinaryScanner& scanner) {
  if (scanner.valuesLeft == 0 && !openNextNumbers(scanner)) {
    nextToken(scanner);
    return currentTokenInt(scanner);
  }
  uint32_t integer = 0;
  double real = 0.0;
  const bool fromReals = scanner.listOfReals;
  takeValue(scanner, integer, real);
  markValue(scanner);
  return fromReals ? realToInt(real) : saturated(integer);
}

uint32_t nextDword(BinaryScanner& scanner) {
  if (scanner.valuesLeft == 0 && !openNextNumbers(scanner)) {
    nextToken(scanner);
    return static_cast<uint32_t>(std::max(currentTokenInt(scanner), 0));
  }
  uint32_t integer = 0;
  double real = 0.0;
  const bool fromReals = scanner.listOfReals;
  takeValue(scanner, integer, real);
  markValue(scanner);
  if (!fromReals) return integer;
  if (!(real > 0.0)) return 0;
  return real >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(real);
}

int32_t nextCount(BinaryScanner& scanner) {
  return nextInt(scanner);
}

float nextReal(BinaryScanner& scanner) {
  if (scanner.valuesLeft == 0 && !openNextNumbers(scanner)) {
    nextToken(scanner);
    return currentTokenReal(scanner);
  }
  uint32_t integer = 0;
  double real = 0.0;
  takeValue(scanner, integer, real);
  markValue(scanner);
  return static_cast<float>(real);
}

bool quotedTokenSpansLines(const BinaryScanner&) {
  return false;
}

void skipBlock(BinaryScanner& scanner) {
  // Only brace tokens count: a name or a string holding a brace opens nothing.
  int depth = 0;
  bool opened = false;
  while (!opened || depth > 0) {
    uint16_t kind = 0;
    if (scanner.valuesLeft > 0 || !skipToKind(scanner, kind)) kind = 0;
    nextToken(scanner);
    if (scanner.currentTokenLength == 0) {
      if (!scanner.broken) printText<Text::unbalancedBraces>();
      return;
    }
    if (kind == kOpenBrace) {
      opened = true;
      ++depth;
    } else if (kind == kCloseBrace && opened) {
      --depth;
    }
  }
}
