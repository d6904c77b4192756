// Reading ".x" files: the token scanners over one file's text or binary tokens and the one reader
// that fills the mesh model from either. Each read owns its scanner; nothing outlives the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../base/base.h"
#include "../platform/platform.h"
#include "mesh_model.h"

// Block names the reader gives to the braces it opens; other braces are "UnKnown".
extern const char kBlockMesh[];
extern const char kBlockMeshNormals[];
extern const char kBlockMeshTextureCoords[];
extern const char kBlockMeshMaterialList[];
extern const char kBlockFrame[];
extern const char kBlockUnknown[];

// A brace opened and not yet closed: the block's name, and its place in the order the scan
// opened blocks, which tells two blocks at one depth apart.
struct OpenBlock {
  const char* name = nullptr;
  size_t serial = 0;
};

// What both scanners share: the current token and the blocks open around it. The reader uses
// nothing else of a scan, so one reader serves the text and the binary form.
struct ScanState {
  char currentToken[kTokenSize] = "";
  size_t currentTokenLength = 0;
  const char* pendingBlockName = kBlockUnknown;  // pushed by the next "{"
  std::vector<OpenBlock> openBlocks;             // one per brace opened and not closed
  size_t blocksOpened = 0;
};

// A scan of ".x" text.
struct TokenScanner : ScanState {
  const char* textStart = nullptr;      // the scanned text, zero-terminated
  const char* position = nullptr;       // where the next token is looked for
  bool reportsUnbalancedBraces = true;  // off while scanning a text that may be cut short
  // The text of the latest quoted token, from its first byte to where it ended.
  const char* quotedTokenStart = nullptr;
  const char* quotedTokenEnd = nullptr;
};

// A scan of the binary form's token stream. Names, strings, braces and the rest become the
// tokens the text form would give; the values of number lists are handed out one by one as the
// numbers they are, and where a token is asked for instead, the rest of the list is one token
// (whose text is its first value). After a value, the current token is the stand-in "#", which
// no token of the text form is.
struct BinaryScanner : ScanState {
  const char* start = nullptr;     // the first token, behind the header
  const char* position = nullptr;  // the next token's kind, or the open list's next value
  const char* end = nullptr;
  bool doubles = false;         // float lists hold 64-bit values
  uint32_t valuesLeft = 0;      // in the open list
  bool listOfReals = false;     // the open list holds floats
  bool listCutShort = false;    // the open list runs past the end: the stream ends with it
  bool broken = false;          // a token of a kind the form does not have ended the stream
  const char* sourceName = "";  // the file, for the message of a broken stream
};

// Starts a fresh scan of a zero-terminated text: no token, no open block.
void startScan(TokenScanner& scanner, const char* text);

// Starts a fresh scan of the tokens that follow a binary header; `doubles` when the header's
// float size is 64.
void startBinaryScan(BinaryScanner& scanner, const char* tokens, size_t size, bool doubles,
                     const char* sourceName);

// Cuts the next token into currentToken; empty only at the end of the text.
void nextToken(TokenScanner& scanner);
void nextToken(BinaryScanner& scanner);

// Whether the scan has passed its last token.
bool scanEnded(const TokenScanner& scanner);
bool scanEnded(const BinaryScanner& scanner);

// Whether the current token's bytes equal the keyword's, ignoring the case of A to Z; the two are
// of one length.
bool keywordLettersEqual(const ScanState& scanner, std::string_view keyword);

// True when the current token equals the keyword, ignoring the case of A to Z. Inline, so that a
// literal's length is known where it is called and most keywords are told apart by it alone.
inline bool keywordEquals(const ScanState& scanner, std::string_view keyword) {
  return keyword.size() == scanner.currentTokenLength && keywordLettersEqual(scanner, keyword);
}

// Cuts the next token; reports a mismatch with the expected text (exact case).
bool expectToken(TokenScanner& scanner, const char* expected);

// Prints the three lines that report a token other than the expected one.
void reportTokenMismatch(const ScanState& scanner, const char* expected);

// Cuts the next token and reads it as a decimal integer, saturated to 32 bits. The binary form's
// integers are saturated alike and its floats cut toward zero.
int32_t nextInt(TokenScanner& scanner);
int32_t nextInt(BinaryScanner& scanner);

// Cuts the next token and reads it as nextInt does, the short way for a token of one digit, as
// the corner counts of faces are.
int32_t nextCount(TokenScanner& scanner);
int32_t nextCount(BinaryScanner& scanner);

// Reads the current token as nextInt reads a token of text.
int32_t currentTokenInt(const ScanState& scanner);

// Cuts the next token and reads it as a DWORD: decimal digits as an unsigned 32-bit number,
// saturated, a leading "-" wrapping as the C library's strtoul wraps it. The binary form's
// integers are taken as they are, its floats cut toward zero and saturated.
uint32_t nextDword(TokenScanner& scanner);
uint32_t nextDword(BinaryScanner& scanner);

// Reads the current token as a real: decimal to double, then rounded to float.
float currentTokenReal(const ScanState& scanner);

// Cuts the next token and reads it as a real, as currentTokenReal does; the binary form's floats
// as they are, its doubles rounded to float.
float nextReal(TokenScanner& scanner);
float nextReal(BinaryScanner& scanner);

// True when the current token is quoted and runs over a line end: a string whose closing quote is
// missing, which took the lines up to the next quote. Never in the binary form, whose strings
// carry their length.
bool quotedTokenSpansLines(const TokenScanner& scanner);
bool quotedTokenSpansLines(const BinaryScanner& scanner);

// Cuts tokens up to and including the brace that closes the next block.
void skipBlock(TokenScanner& scanner);
void skipBlock(BinaryScanner& scanner);

// Cuts tokens up to and including the brace that closes a block whose "{" was just cut.
void skipToBlockEnd(TokenScanner& scanner);

// The name of the innermost open block, or nullptr when none is open.
const char* innermostBlock(const ScanState& scanner);

// The kinds of list whose plain text (numbers and the separators between them, nothing else) can
// be read in pieces on several threads.
enum class PlainList { reals, integers, faces };

// Where the entries of a list read in pieces go. `prepare` is told, on the reading thread, how
// many entries have been read so far, before the pieces holding them are handed over; the other
// member the kind needs then gets each piece on some thread of the pool, with the place of its
// first value (a face's, for faces) among the values read.
struct PieceSink {
  std::function<void(size_t entries)> prepare;
  // Told how many entries there will be at most once a round is handed over, to make their room
  // meanwhile: `touchAhead` on the reading thread before the round's pieces are read (it may use
  // the pool), `prepareAhead` on some thread of the pool while they are read (it may not). Either
  // may be empty; the pieces touch none of what they touch.
  std::function<void(size_t entries)> touchAhead;
  std::function<void(size_t entries)> prepareAhead;
  std::function<void(size_t first, const float* values, size_t count)> reals;
  std::function<void(size_t first, const int32_t* values, size_t count)> integers;
  // Faces: each one's corner count (3 or 4) and four corners, -1 past its count.
  std::function<void(size_t first, const uint8_t* counts, const int32_t* corners, size_t count)>
      faces;
  // Told, on some thread of the pool while the pieces are handed over, that the text before
  // `upTo` will not be read again; may be empty.
  std::function<void(const char* upTo)> passed;
};

// Whether a face's corner names one of a mesh's `count` vertices: a negative index wraps past
// every count. Faces read in pieces and faces read one token at a time are checked alike.
inline bool cornerInRange(int32_t corner, uint32_t count) {
  return static_cast<uint32_t>(corner) < count;
}

// What a list read in pieces may hold: `perEntry` values to an entry (reals, integers), or faces
// of 3 or 4 corners, in range of `cornerLimit` when `checkCorners`.
struct PlainListShape {
  PlainList kind = PlainList::reals;
  size_t perEntry = 1;
  bool checkCorners = false;
  uint32_t cornerLimit = 0;
};

// The values of the pieces of a list, kept from one list of a file to the next, so that each
// list fills memory that the one before it already touched.
struct PieceBuffers {
  std::vector<std::vector<float>> reals;
  std::vector<std::vector<int32_t>> integers;
  std::vector<std::vector<uint8_t>> counts;
};

// Reads up to `wanted` whole entries of a list from the scan's position, in pieces on the pool's
// threads (without a pool, in rounds of one piece on the calling thread), for as long as the text
// is plain: a comment, a quote, a brace, a long token or a face
// of another shape ends the entries read here, and the caller reads on one token at a time from
// where they end. The scan then stands behind the last entry read, as if it had cut each token in
// turn. Returns the number of entries, all of them handed to `sink`.
size_t readPlainEntries(TokenScanner& scanner, const char* textEnd, const PlainListShape& shape,
                        size_t wanted, const PieceSink& sink, PieceBuffers& buffers,
                        WorkerPool* pool);

// The FrameTransformMatrix of each Frame a scan has read, by the serial of the Frame's block.
struct FrameTransforms {
  std::unordered_map<size_t, Transform> bySerial;
};

// After the keyword "Frame": the next brace opens a frame.
void expectFrameBlock(ScanState& scanner);

// After the keyword "FrameTransformMatrix": reads its sixteen numbers as the transform of the
// frame it stands in; false when the text ends first.
bool readFrameTransform(TokenScanner& scanner, FrameTransforms& transforms);
bool readFrameTransform(BinaryScanner& scanner, FrameTransforms& transforms);

// The product of the transforms of the frames open now, innermost first: where a mesh that
// begins here lands.
Transform enclosingTransform(const ScanState& scanner, const FrameTransforms& transforms);

// The forms of ".x" file a header names.
enum class XFileForm { text, binary, compressedText, compressedBinary };

// The form the bytes' header names; text for any header but the binary and compressed ones, and
// for none.
XFileForm xFileFormOf(const FileBytes& bytes);
XFileForm xFileFormOf(const char* data, size_t size);

// Whether the bytes begin with the header of a binary or compressed ".x" file.
bool isBinaryXFile(const FileBytes& bytes);

// Names on standard error, one line per file, what the files read hold that an output written
// behind `model.header` cannot.
void printDroppedContent(const XFileData& model);

// The bytes a compressed ".x" file holds behind its header, inflated: the text or binary tokens
// its header names, zero-terminated like a loaded file. False, after a message naming the file,
// when the blocks do not inflate, give other sizes than they and the header claim, or would
// inflate to more than `limit` bytes. The buffer grows with the blocks, never by a claim, and no
// block is inflated beyond the header's claim.
bool inflateXFile(const FileBytes& compressed, const char* path, FileBytes& inflated,
                  size_t limit = kInflatedSizeLimit);

// What an output written behind a file of these bytes (zero-terminated) copies of it: for a text
// file, the text ahead of its first mesh, templates passed over whole, or all of it when it has
// no mesh; for a binary or compressed one, nothing. Silent: the read of the same text reports
// its unbalanced braces.
SourceHeader sourceHeaderOf(const char* data, size_t size, const char* path);

// How the large lists of a text are read: in pieces (on the pool's threads, or in rounds on one),
// or one token at a time, as every other part of the file is: the reference the pieces are
// checked against, the same model and messages either way.
enum class ListReading { inPieces, tokenByToken };

// Reads one ".x" file, text, binary or compressed, into the model; false when it cannot be loaded
// or a list is broken. A file read whole that gives a mesh becomes the model's header. With a pool
// of several threads the large lists of a text are read on all of them, to the same model.
bool readXFile(XFileData& model, const char* path, WorkerPool* pool = nullptr,
               ListReading lists = ListReading::inPieces);

// readXFile on the file's bytes already read into `view` (FileView::copy), as from `path`.
bool readXFileFrom(XFileData& model, const char* path, FileView&& view, WorkerPool* pool);
