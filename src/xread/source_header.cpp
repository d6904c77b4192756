/*
 * Scans a text file up to its first mesh, tracking braces and frame matrices, to keep the text,
 * open brace count and combined transform that stand ahead of it.
 */
#include <cstring>
#include <string>

#include "xread.h"

SourceHeader sourceHeaderOf(const char* data, size_t size, const char* path) {
  SourceHeader header;
  header.path = path;
  if (xFileFormOf(data, size) != XFileForm::text) return header;
  TokenScanner scanner;
  startScan(scanner, data);
  scanner.reportsUnbalancedBraces = false;
  FrameTransforms frames;
  bool foundMesh = false;
  while (*scanner.position != '\0') {
    nextToken(scanner);
    if (keywordEquals(scanner, "template")) {
      // A template's body may contain words such as Mesh, which must not end the scan.
      skipBlock(scanner);
    } else if (keywordEquals(scanner, "Mesh")) {
      foundMesh = true;
      break;
    } else if (keywordEquals(scanner, "Frame")) {
      expectFrameBlock(scanner);
    } else if (keywordEquals(scanner, "FrameTransformMatrix")) {
      readFrameTransform(scanner, frames);
    }
  }
  const size_t scanned = static_cast<size_t>(scanner.position - data);
  // Without any mesh the whole text is the header.
  const size_t length = foundMesh ? scanned - std::strlen("Mesh") : scanned;
  header.copiesText = true;
  header.text.assign(data, length);
  // The mesh's own brace is not read yet, so only the blocks around it count.
  header.openBraces = scanner.openBlocks.size();
  header.transform = enclosingTransform(scanner, frames);
  return header;
}
