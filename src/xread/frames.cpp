#include <string>

#include "xread.h"

void expectFrameBlock(ScanState& scanner) {
  scanner.pendingBlockName = kBlockFrame;
}

namespace {

template <typename Scanner>
bool readFrameTransformFrom(Scanner& scanner, FrameTransforms& transforms) {
  // The matrix belongs to the frame it stands in, whose brace is the innermost one open now.
  const OpenBlock* frame = scanner.openBlocks.empty() ? nullptr : &scanner.openBlocks.back();
  const bool inFrame = frame && frame->name == kBlockFrame;
  const size_t serial = inFrame ? frame->serial : 0;
  nextToken(scanner);
  // The block may carry a name before its brace.
  if (scanner.currentTokenLength != 0 && std::string(scanner.currentToken) != "{") {
    nextToken(scanner);
  }
  Transform transform;
  for (double& value : transform.m) {
    value = static_cast<double>(nextReal(scanner));
    // A brace ends a matrix that is short of numbers: it is not used, and nothing past it is
    // taken for one.
    if (scanner.currentTokenLength == 0 || scanner.currentToken[0] == '{' ||
        scanner.currentToken[0] == '}') {
      return false;
    }
  }
  if (inFrame) transforms.bySerial[serial] = transform;
  return true;
}

}  // namespace

bool readFrameTransform(TokenScanner& scanner, FrameTransforms& transforms) {
  return readFrameTransformFrom(scanner, transforms);
}

bool readFrameTransform(BinaryScanner& scanner, FrameTransforms& transforms) {
  return readFrameTransformFrom(scanner, transforms);
}

Transform enclosingTransform(const ScanState& scanner, const FrameTransforms& transforms) {
  Transform product;
  for (auto block = scanner.openBlocks.rbegin(); block != scanner.openBlocks.rend(); ++block) {
    if (block->name != kBlockFrame) continue;
    auto found = transforms.bySerial.find(block->serial);
    if (found != transforms.bySerial.end()) product = multiply(product, found->second);
  }
  return product;
}
