/*
 * Turns an AtlasDocument into the run's frame and page lists. readAtlasContents passes each
 * entry's name through mapTextureName and adds the frame with appendFrame, which keeps the name
 * index in step with the list. isKeptOutOfAtlas maps a texture's name the same way before its
 * lookup.
 */
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "../platform/platform.h"
#include "atlas.h"

namespace {

std::string cutToRunLimit(const std::string& text) {
  return text.substr(0, kRunTextLimit);
}

}  // namespace

// A repeated name keeps its first position, as emplace leaves an existing key alone. The index
// entry comes before the push, while the size is still the new frame's position and the name is
// not yet moved.
void appendFrame(AtlasFrameList& list, AtlasFrame frame) {
  list.firstFrameByName.emplace(frame.name, list.frames.size());
  list.frames.push_back(std::move(frame));
}

void mapTextureName(std::string& name) {
  const size_t suffix = copySuffixStart(name);
  // The search ends before a copy suffix: "wood.tga#tint=FF0000FF" has its suffix at 8 and ".tga"
  // at 4, giving "wood.png#tint=FF0000FF".
  size_t last = name.rfind(".tga", suffix < 4 ? std::string::npos : suffix - 4);
  if (suffix < 4 || last == std::string::npos || last == 0) return;
  name.replace(last, suffix - last, ".png");
}

int32_t atlasInteger(double value) {
  double truncated = std::trunc(value);
  // NaN and out-of-range values are settled first, since casting them would be undefined.
  if (std::isnan(truncated)) return 0;
  if (truncated <= INT32_MIN) return INT32_MIN;
  if (truncated >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(truncated);
}

bool isKeptOutOfAtlas(const RunAtlas& atlas, const std::string& textureName) {
  if (atlas.keptTextures.empty()) return false;
  std::string mapped = textureName;
  mapTextureName(mapped);
  return atlas.keptTextures.count(nameInUtf8(mapped)) != 0;
}

void readAtlasContents(const AtlasDocument& document, AtlasFrameList& frames,
                       std::vector<MergedTexture>& pages) {
  for (const AtlasEntry& entry : document.entries) {
    const PackedFrame& packing = entry.packing;
    AtlasFrame added;
    added.name = cutToRunLimit(entry.name);
    mapTextureName(added.name);
    added.width = atlasInteger(packing.sourceWidth);
    added.height = atlasInteger(packing.sourceHeight);
    added.startX = atlasInteger(packing.x - packing.trimX);
    added.startY = atlasInteger(packing.y - packing.trimY);
    added.page = entry.page;
    added.packed = true;
    added.packing = packing;
    appendFrame(frames, std::move(added));
  }
  pages.clear();
  for (const MergedTexture& page : document.pages) {
    pages.push_back(MergedTexture{cutToRunLimit(page.imageName), page.width, page.height});
    printText<Text::mergedTextureName>(pages.back().imageName.c_str());
  }
  // A frame with no pixel on its page is a packing fault worth seeing even without --check.
  for (const AtlasFrame& frame : frames.frames) {
    if (frame.page >= pages.size() || !frame.packed) continue;
    const PackedFrame& packing = frame.packing;
    const MergedTexture& page = pages[frame.page];
    // A rotated frame swaps its sides: 30 by 50 covers 50 across and 30 down.
    double width = packing.rotated ? packing.height : packing.width;
    double height = packing.rotated ? packing.width : packing.height;
    if (packing.x >= page.width || packing.y >= page.height || packing.x + width <= 0.0 ||
        packing.y + height <= 0.0) {
      printErrorText<Text::frameOffItsPage>(frame.name.c_str());
    }
  }
}
