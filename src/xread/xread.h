// Reading ".x" text: the token scanner over one file's text and the reader that fills the mesh
// model. Each read owns its scanner; nothing outlives the read.
#pragma once

#include <cstddef>
#include <cstdint>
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

struct TokenScanner {
  char currentToken[kTokenSize] = "";
  size_t currentTokenLength = 0;
  const char* textStart = nullptr;               // the scanned text, zero-terminated
  const char* position = nullptr;                // where the next token is looked for
  const char* pendingBlockName = kBlockUnknown;  // pushed by the next "{"
  std::vector<OpenBlock> openBlocks;             // one per brace opened and not closed
  size_t blocksOpened = 0;
  bool reportsUnbalancedBraces = true;  // off while scanning a text that may be cut short
  // The text of the latest quoted token, from its first byte to where it ended.
  const char* quotedTokenStart = nullptr;
  const char* quotedTokenEnd = nullptr;
};

// Starts a fresh scan of a zero-terminated text: no token, no open block.
void startScan(TokenScanner& scanner, const char* text);

// Cuts the next token into currentToken; empty only at the end of the text.
void nextToken(TokenScanner& scanner);

// True when the current token equals the keyword, ignoring the case of A to Z.
bool keywordEquals(const TokenScanner& scanner, const char* keyword);

// Cuts the next token; reports a mismatch with the expected text (exact case).
bool expectToken(TokenScanner& scanner, const char* expected);

// Prints the three lines that report a token other than the expected one.
void reportTokenMismatch(const TokenScanner& scanner, const char* expected);

// Cuts the next token and reads it as a decimal integer, saturated to 32 bits.
int32_t nextInt(TokenScanner& scanner);

// Cuts the next token and reads it as nextInt does, the short way for a token of one digit, as
// the corner counts of faces are.
int32_t nextCount(TokenScanner& scanner);

// Reads the current token as a real: decimal to double, then rounded to float.
float currentTokenReal(const TokenScanner& scanner);

// Cuts the next token and reads it as a real, as currentTokenReal does.
float nextReal(TokenScanner& scanner);

// True when the current token is quoted and runs over a line end: a string whose closing quote is
// missing, which took the lines up to the next quote.
bool quotedTokenSpansLines(const TokenScanner& scanner);

// Cuts tokens up to and including the brace that closes the next block.
void skipBlock(TokenScanner& scanner);

// Cuts tokens up to and including the brace that closes a block whose "{" was just cut.
void skipToBlockEnd(TokenScanner& scanner);

// The name of the innermost open block, or nullptr when none is open.
const char* innermostBlock(const TokenScanner& scanner);

// The FrameTransformMatrix of each Frame a scan has read, by the serial of the Frame's block.
struct FrameTransforms {
  std::unordered_map<size_t, Transform> bySerial;
};

// After the keyword "Frame": the next brace opens a frame.
void expectFrameBlock(TokenScanner& scanner);

// After the keyword "FrameTransformMatrix": reads its sixteen numbers as the transform of the
// frame it stands in; false when the text ends first.
bool readFrameTransform(TokenScanner& scanner, FrameTransforms& transforms);

// The product of the transforms of the frames open now, innermost first: where a mesh that
// begins here lands.
Transform enclosingTransform(const TokenScanner& scanner, const FrameTransforms& transforms);

// Whether the bytes begin with the header of a binary or compressed ".x" file.
bool isBinaryXFile(const FileBytes& bytes);

// Reads one ".x" text file into the model; false when it cannot be loaded or a list is broken.
bool readXFile(XFileData& model, const char* path);
