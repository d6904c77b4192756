#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
  if (s.reportsUnbalancedBraces) printText<Text::unbalancedBraces>();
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

uint32_t nextDword(TokenScanner& scanner) {
  nextToken(scanner);
  const char* p = scanner.currentToken;
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t value = 0;
  for (; isDigit(*p); ++p) {
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(*p - '0'), UINT32_MAX);
  }
  const uint32_t magnitude = static_cast<uint32_t>(value);
  return negative ? 0u - magnitude : magnitude;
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

bool keywordLettersEqual(const ScanState& scanner, std::string_view keyword) {
  assert(keyword.size() == scanner.currentTokenLength);
  for (size_t i = 0; i < keyword.size(); ++i) {
    if (lowerAscii(scanner.currentToken[i]) != lowerAscii(keyword[i])) return false;
  }
  return true;
}

void reportTokenMismatch(const ScanState& scanner, const char* expected) {
  printText<Text::tokenMismatch>();
  printText<Text::expectedToken>(expected);
  printText<Text::readToken>(scanner.currentToken);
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

namespace {

// The separators of plain list text: those of any text but the quote, which opens a string.
struct PlainSeparators {
  bool plain[256] = {};
  PlainSeparators() {
    for (unsigned char c : {' ', '\t', '\r', '\n', ',', ';'}) plain[c] = true;
  }
};

const PlainSeparators kPlain;

bool isPlainSeparator(char c) {
  return kPlain.plain[static_cast<unsigned char>(c)];
}

const char* skipPlainSeparators(const char* p) {
  while (isPlainSeparator(*p)) ++p;
  return p;
}

bool startsPlainNumber(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.';
}

// Far below the length at which a token is cut, so that a plain token's value is its text's.
constexpr ptrdiff_t kLongestPlainToken = 64;
// Units read on the reading thread first, to learn how many bytes a unit takes.
constexpr size_t kSampleUnits = 2048;
// Units a round reads on one thread, where no pool shares the rest: enough that a round's steps
// cost nothing beside its reading, few enough that its buffers stay in the cache.
constexpr size_t kOneThreadRoundUnits = 32768;
constexpr size_t kLeastPieceBytes = 64 * 1024;

// One piece of a list's text and what it held. A unit is a value, or a face for face lists;
// the piece's units are those that begin before `limit`.
struct PieceRead {
  const char* begin = nullptr;
  const char* limit = nullptr;
  size_t cap = SIZE_MAX;  // no more units than this
  std::vector<float> reals;
  std::vector<int32_t> integers;  // the integers, or four corners per face
  std::vector<uint8_t> counts;    // each face's corner count
  size_t units = 0;
  const char* lastStart = nullptr;  // the last token read
  const char* lastEnd = nullptr;
  std::vector<const char*> marks;  // where every kMarkUnits-th unit ends
  bool stoppedEarly = false;       // at text that is not plain
};

// A piece notes where every this many units end, so that finding where a given unit ends reads
// no more than this many units again.
constexpr size_t kMarkUnits = 256;

void countUnit(PieceRead& piece) {
  if (++piece.units % kMarkUnits == 0) piece.marks.push_back(piece.lastEnd);
}

// Passes no byte on, inlined where a plain token is read.
struct PassNothing {
  void operator()(char) const {}
};

// Reads the plain integer token at `p`; false when the token is anything else.
bool readPlainInteger(const char*& p, int32_t& value) {
  if (!startsPlainNumber(*p)) return false;
  const char* end = readInteger(p, value, PassNothing{});
  if (!isPlainSeparator(*end) || end - p > kLongestPlainToken) return false;
  p = end;
  return true;
}

void readRealPiece(PieceRead& piece) {
  const char* p = piece.begin;
  while (piece.units < piece.cap) {
    p = skipPlainSeparators(p);
    if (p >= piece.limit) return;
    float value = 0.0f;
    const char* end = startsPlainNumber(*p) ? readReal(p, value, PassNothing{}) : p;
    if (end == p || !isPlainSeparator(*end) || end - p > kLongestPlainToken) {
      piece.stoppedEarly = true;
      return;
    }
    piece.reals.push_back(value);
    piece.lastStart = p;
    piece.lastEnd = end;
    countUnit(piece);
    p = end;
  }
}

void readIntegerPiece(PieceRead& piece) {
  const char* p = piece.begin;
  while (piece.units < piece.cap) {
    p = skipPlainSeparators(p);
    if (p >= piece.limit) return;
    const char* start = p;
    int32_t value = 0;
    if (!readPlainInteger(p, value)) {
      piece.stoppedEarly = true;
      return;
    }
    piece.integers.push_back(value);
    piece.lastStart = start;
    piece.lastEnd = p;
    countUnit(piece);
  }
}

void readFacePiece(PieceRead& piece, const PlainListShape& shape) {
  const char* p = piece.begin;
  while (piece.units < piece.cap) {
    p = skipPlainSeparators(p);
    if (p >= piece.limit) return;
    int32_t count = 0;
    int32_t corners[4] = {-1, -1, -1, -1};
    const char* start = p;
    bool plain = readPlainInteger(p, count) && (count == 3 || count == 4);
    for (int32_t c = 0; plain && c < count; ++c) {
      p = skipPlainSeparators(p);
      start = p;
      plain = readPlainInteger(p, corners[c]) &&
              (!shape.checkCorners || cornerInRange(corners[c], shape.cornerLimit));
    }
    if (!plain) {
      piece.stoppedEarly = true;
      return;
    }
    piece.counts.push_back(static_cast<uint8_t>(count));
    piece.integers.insert(piece.integers.end(), corners, corners + 4);
    piece.lastStart = start;
    piece.lastEnd = p;
    countUnit(piece);
  }
}

void readPiece(PieceRead& piece, const PlainListShape& shape) {
  switch (shape.kind) {
    case PlainList::reals:
      return readRealPiece(piece);
    case PlainList::integers:
      return readIntegerPiece(piece);
    case PlainList::faces:
      return readFacePiece(piece, shape);
  }
}

void reserveUnits(PieceRead& piece, const PlainListShape& shape, double bytesPerUnit) {
  size_t units = static_cast<size_t>(static_cast<double>(piece.limit - piece.begin) / bytesPerUnit);
  units = std::min(units, piece.cap) + 16;
  if (shape.kind == PlainList::reals) piece.reals.reserve(units);
  if (shape.kind == PlainList::integers) piece.integers.reserve(units);
  if (shape.kind == PlainList::faces) {
    piece.counts.reserve(units);
    piece.integers.reserve(4 * units);
  }
}

void handOver(const PieceRead& piece, const PlainListShape& shape, size_t first, size_t units,
              const PieceSink& sink) {
  if (units == 0) return;
  switch (shape.kind) {
    case PlainList::reals:
      return sink.reals(first, piece.reals.data(), units);
    case PlainList::integers:
      return sink.integers(first, piece.integers.data(), units);
    case PlainList::faces:
      return sink.faces(first, piece.counts.data(), piece.integers.data(), units);
  }
}

// Cuts [from, spanEnd) into pieces that begin behind a line end, where an entry most likely
// begins.
void cutIntoPieces(const char* from, const char* spanEnd, size_t threads, size_t cap,
                   std::vector<PieceRead>& pieces) {
  const size_t span = static_cast<size_t>(spanEnd - from);
  const size_t count = std::max<size_t>(1, std::min(threads * 4, span / kLeastPieceBytes));
  const char* start = from;
  for (size_t k = 1; k <= count && start < spanEnd; ++k) {
    const char* boundary = spanEnd;
    if (k < count) {
      const char* nominal = from + span / count * k;
      if (nominal < start) continue;
      const void* lineEnd = std::memchr(nominal, '\n', static_cast<size_t>(spanEnd - nominal));
      if (!lineEnd) continue;
      boundary = static_cast<const char*>(lineEnd) + 1;
    }
    PieceRead piece;
    piece.begin = start;
    piece.limit = boundary;
    piece.cap = cap;
    pieces.push_back(std::move(piece));
    start = boundary;
  }
}

// How much more text than the sample's bytes per unit promise a round reads in pieces. Indices
// grow longer along a list (a mesh's last faces name vertices of six digits where its first name
// ones of three), so a round short of their list's end would need a second one; what a round
// reads past the end stops at the next text of another shape. Reals keep their width.
double spanMargin(const PlainListShape& shape) {
  return shape.kind == PlainList::reals ? 1.03 : 1.5;
}

// One round: a sample on this thread, then the span its bytes per unit promise in pieces on the
// pool, the units of the pieces taken in order up to the first piece that met text that is not
// plain. Every round ends behind a whole entry. Returns whether the span ran out while the
// text was still plain and entries are still wanted.
// Lends each piece the buffers of its place, and takes them back when the round is done.
struct LentBuffers {
  std::vector<PieceRead>& pieces;
  PieceBuffers& buffers;
  size_t lent = 0;

  void lend() {
    for (; lent < pieces.size(); ++lent) {
      if (buffers.reals.size() <= lent) buffers.reals.resize(lent + 1);
      if (buffers.integers.size() <= lent) buffers.integers.resize(lent + 1);
      if (buffers.counts.size() <= lent) buffers.counts.resize(lent + 1);
      pieces[lent].reals.swap(buffers.reals[lent]);
      pieces[lent].integers.swap(buffers.integers[lent]);
      pieces[lent].counts.swap(buffers.counts[lent]);
      pieces[lent].reals.clear();
      pieces[lent].integers.clear();
      pieces[lent].counts.clear();
    }
  }
  ~LentBuffers() {
    for (size_t k = 0; k < lent; ++k) {
      pieces[k].reals.swap(buffers.reals[k]);
      pieces[k].integers.swap(buffers.integers[k]);
      pieces[k].counts.swap(buffers.counts[k]);
    }
  }
};

bool readRound(TokenScanner& s, const char* textEnd, const PlainListShape& shape, size_t perEntry,
               size_t unitsWanted, size_t& unitsTaken, const PieceSink& sink, PieceBuffers& buffers,
               WorkerPool* pool) {
  const size_t need = unitsWanted - unitsTaken;
  const bool oneThread = threadCountOf(pool) <= 1;
  std::vector<PieceRead> pieces(1);
  // No piece moves once lent its buffers: their room is reserved first.
  pieces.reserve(threadCountOf(pool) * 4 + 1);
  LentBuffers lent{pieces, buffers};
  lent.lend();
  pieces[0].begin = s.position;
  pieces[0].limit = textEnd;
  pieces[0].cap = std::min(need, oneThread ? kOneThreadRoundUnits : kSampleUnits);
  readPiece(pieces[0], shape);
  if (pieces[0].units == 0) return false;
  bool spanLimited = false;
  if (oneThread) {
    // The round is its one piece; the next round reads on from where it ends.
    spanLimited = !pieces[0].stoppedEarly && pieces[0].units == pieces[0].cap;
  } else if (!pieces[0].stoppedEarly && pieces[0].units == pieces[0].cap &&
             pieces[0].units < need) {
    const double bytesPerUnit = static_cast<double>(pieces[0].lastEnd - pieces[0].begin) /
                                static_cast<double>(pieces[0].units);
    const double promised =
        static_cast<double>(need - pieces[0].units) * bytesPerUnit * spanMargin(shape);
    const char* from = pieces[0].lastEnd;
    const size_t left = static_cast<size_t>(textEnd - from);
    const size_t span =
        promised + 4096.0 < static_cast<double>(left) ? static_cast<size_t>(promised) + 4096 : left;
    cutIntoPieces(from, from + span, threadCountOf(pool), need - pieces[0].units, pieces);
    lent.lend();
    for (size_t k = 1; k < pieces.size(); ++k) reserveUnits(pieces[k], shape, bytesPerUnit);
    // The list's room is made beside the pieces.
    const size_t mostEntries = unitsWanted / perEntry;
    if (sink.touchAhead) sink.touchAhead(mostEntries);
    std::function<void()> makeRoom;
    if (sink.prepareAhead) makeRoom = [&] { sink.prepareAhead(mostEntries); };
    runTasksBeside(pool, pieces.size() - 1, makeRoom,
                   [&](size_t k) { readPiece(pieces[k + 1], shape); });
    spanLimited = pieces.back().limit < textEnd;
  }
  // The pieces in order, up to the first that did not read to its end.
  size_t have = 0;
  size_t used = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const PieceRead& piece = pieces[k];
    const size_t take = std::min(piece.units, need - have);
    have += take;
    ++used;
    // The sample reads to its cap, a piece to its limit.
    const bool whole =
        !piece.stoppedEarly && take == piece.units && (k > 0 || piece.units == piece.cap);
    if (!whole || have == need) {
      spanLimited = false;
      break;
    }
  }
  const size_t usable = (unitsTaken + have) / perEntry * perEntry - unitsTaken;
  if (usable == 0) return false;
  // The piece that holds the last unit taken, and where that unit ends.
  std::vector<size_t> firstUnit(used);
  size_t last = 0;
  for (size_t k = 0, before = 0; k < used; ++k) {
    firstUnit[k] = before;
    if (before < usable) last = k;
    before += pieces[k].units;
  }
  const size_t unitsInLast = usable - firstUnit[last];
  const char* lastStart = pieces[last].lastStart;
  const char* lastEnd = pieces[last].lastEnd;
  if (unitsInLast < pieces[last].units) {
    // Read again from the last mark before it.
    const size_t marked = (unitsInLast - 1) / kMarkUnits;
    PieceRead again;
    again.begin = marked > 0 ? pieces[last].marks[marked - 1] : pieces[last].begin;
    again.limit = pieces[last].limit;
    again.cap = unitsInLast - marked * kMarkUnits;
    readPiece(again, shape);
    assert(again.units == again.cap);
    lastStart = again.lastStart;
    lastEnd = again.lastEnd;
  }
  if (sink.prepare) sink.prepare((unitsTaken + usable) / perEntry);
  // The text up to the last entry taken is read for good: one more task passes it on while the
  // pieces are handed over.
  const size_t passTasks = sink.passed ? 1 : 0;
  runTasks(pool, last + 1 + passTasks, [&](size_t k) {
    if (k > last) return sink.passed(lastEnd);
    const size_t units = std::min(pieces[k].units, usable - firstUnit[k]);
    handOver(pieces[k], shape, unitsTaken + firstUnit[k], units, sink);
  });
  unitsTaken += usable;
  // The scan stands where cutting each token in turn would have left it.
  const size_t length = static_cast<size_t>(lastEnd - lastStart);
  std::memcpy(s.currentToken, lastStart, length);
  s.currentToken[length] = '\0';
  s.currentTokenLength = length;
  s.position = lastEnd;
  return spanLimited && unitsTaken < unitsWanted;
}

}  // namespace

size_t readPlainEntries(TokenScanner& scanner, const char* textEnd, const PlainListShape& shape,
                        size_t wanted, const PieceSink& sink, PieceBuffers& buffers,
                        WorkerPool* pool) {
  if (wanted == 0) return 0;
  const size_t perEntry = shape.kind == PlainList::faces ? 1 : std::max<size_t>(1, shape.perEntry);
  const size_t unitsWanted = wanted * perEntry;
  size_t unitsTaken = 0;
  while (
      readRound(scanner, textEnd, shape, perEntry, unitsWanted, unitsTaken, sink, buffers, pool)) {
  }
  // Room made ahead for entries that never came goes again.
  if (sink.prepare) sink.prepare(unitsTaken / perEntry);
  return unitsTaken / perEntry;
}
