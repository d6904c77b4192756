// Reading ".x" text: the process-wide token scanner and the reader that fills the mesh model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../platform/platform.h"
#include "mesh_model.h"

constexpr size_t kTokenSize = 1024;  // tokens hold at most 1023 bytes; longer ones are cut

// Block names the reader gives to the braces it opens; other braces are "UnKnown".
extern const char kBlockMesh[];
extern const char kBlockMeshNormals[];
extern const char kBlockMeshTextureCoords[];
extern const char kBlockMeshMaterialList[];
extern const char kBlockUnknown[];

struct TokenScanner {
  char currentToken[kTokenSize] = "";
  size_t currentTokenLength = 0;
  const char* textStart = nullptr;               // the scanned text, zero-terminated
  const char* position = nullptr;                // where the next token is looked for
  const char* pendingBlockName = kBlockUnknown;  // pushed by the next "{"
  std::vector<const char*> openBlocks;           // one name per brace opened and not closed
  bool reportsUnbalancedBraces = true;           // off while scanning a text that may be cut short
};

// The one scanner of the process, used by the reader and then by the writer.
extern TokenScanner tokenScanner;

// Points the scanner at a zero-terminated text.
void startScan(const char* text);

// Cuts the next token into currentToken; empty only at the end of the text.
void nextToken();

// True when the current token equals the keyword, ignoring the case of A to Z.
bool keywordEquals(const char* keyword);

// Cuts the next token; reports a mismatch with the expected text (exact case).
bool expectToken(const char* expected);

// Prints the three lines that report a token other than the expected one.
void reportTokenMismatch(const char* expected);

// Cuts the next token and reads it as a decimal integer, saturated to 32 bits.
int32_t nextInt();

// Reads the current token as a real: decimal to double, then rounded to float.
float currentTokenReal();

// Cuts the next token and reads it as a real, as currentTokenReal does.
float nextReal();

// Cuts tokens up to and including the brace that closes the next block.
void skipBlock();

// Cuts tokens up to and including the brace that closes a block whose "{" was just cut.
void skipToBlockEnd();

// The name of the innermost open block, or nullptr when none is open.
const char* innermostBlock();

// Forgets every open block.
void resetBlocks();

// Whether the bytes begin with the header of a binary or compressed ".x" file.
bool isBinaryXFile(const FileBytes& bytes);

// Reads one ".x" text file into the model; false when it cannot be loaded or a list is broken.
bool readXFile(XFileData& model, const char* path);
