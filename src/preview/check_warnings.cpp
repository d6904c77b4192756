#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../platform/platform.h"
#include "preview.h"

namespace {

// Enough to show every problem of a real atlas; a description that stacks thousands of frames on
// one spot would otherwise print millions of lines.
constexpr size_t kOverlapWarningLimit = 100;

// fmin and fmax pass over a NaN, which counts as outside through its face's repeats.
void widen(float& low, float& high, float value) {
  low = std::fmin(low, value);
  high = std::fmax(high, value);
}

// Fixed three decimals with "." whatever the locale.
std::string decimal3(float value) {
  char digits[64];
  auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                              std::chars_format::fixed, 3);
  assert(result.ec == std::errc());
  return std::string(digits, result.ptr);
}

}  // namespace

FramePlace framePlace(const AtlasFrame& frame) {
  if (!frame.packed || !frame.packing.sized) {
    return FramePlace{frame.startX, frame.startY, frame.width, frame.height};
  }
  const PackedFrame& packing = frame.packing;
  int64_t width = atlasInteger(packing.rotated ? packing.height : packing.width);
  int64_t height = atlasInteger(packing.rotated ? packing.width : packing.height);
  return FramePlace{atlasInteger(packing.x), atlasInteger(packing.y), width, height};
}

FrameBox frameBox(const AtlasFrame& frame) {
  FramePlace place = framePlace(frame);
  int64_t x0 = place.x;
  int64_t y0 = place.y;
  int64_t x1 = x0 + place.width;
  int64_t y1 = y0 + place.height;
  return FrameBox{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

std::vector<TexCoordRange> gatherTexCoordRanges(const XFileData& model) {
  // One number per distinct texture name, found once per material rather than once per face.
  std::unordered_map<std::string, int32_t> textureIds;
  std::vector<const char*> textureNames;
  std::vector<FaceTiles> tilesOfTexture;
  std::vector<int32_t> textureOfMaterial(model.materials.size(), -1);
  for (size_t m = 0; m < model.materials.size(); ++m) {
    const MaterialData& material = model.materials[m];
    // A swatch's faces sample one colour wherever their coordinates lie.
    if (hasNoTexture(material) || readCopyName(material.textureFileName).swatch) continue;
    auto inserted =
        textureIds.emplace(material.textureFileName, static_cast<int32_t>(textureNames.size()));
    if (inserted.second) {
      textureNames.push_back(material.textureFileName);
      const CopyName copy = readCopyName(material.textureFileName);
      tilesOfTexture.push_back(FaceTiles{copy.repeatsU, copy.repeatsV});
    }
    textureOfMaterial[m] = inserted.first->second;
  }

  std::vector<TexCoordRange> ranges;
  // Where each texture's range of the current mesh is in `ranges`; reset after every mesh.
  std::vector<int64_t> rangeOfTexture(textureNames.size(), -1);
  for (size_t meshIndex = 0; meshIndex < model.meshes.size(); ++meshIndex) {
    const MeshData& mesh = model.meshes[meshIndex];
    std::vector<int32_t> used;
    for (const MeshFace& face : mesh.faces) {
      if (face.materialIndex < 0 ||
          static_cast<size_t>(face.materialIndex) >= textureOfMaterial.size()) {
        continue;
      }
      int32_t texture = textureOfMaterial[static_cast<size_t>(face.materialIndex)];
      if (texture < 0) continue;
      const FaceRepeats repeats = faceRepeats(mesh, face);
      const FaceTiles tiles = tilesOfTexture[static_cast<size_t>(texture)];
      const FaceTiles needed{tilesNeeded(repeats.u), tilesNeeded(repeats.v)};
      const bool fits = needed.across <= tiles.across && needed.down <= tiles.down;
      for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
        int32_t index = cornerTexCoord(mesh, face, c);
        if (index < 0) continue;
        const TexCoord2& coord = mesh.texCoords[static_cast<size_t>(index)];
        TexCoord2 sampled = coord;
        if (needed.across <= tiles.across) {
          const double shifted = shiftedCoordinate(coord.u, repeats.u.start, tiles.across);
          sampled.u = static_cast<float>(shifted / tiles.across);
        }
        if (needed.down <= tiles.down) {
          const double shifted = shiftedCoordinate(coord.v, repeats.v.start, tiles.down);
          sampled.v = static_cast<float>(shifted / tiles.down);
        }
        int64_t& slot = rangeOfTexture[static_cast<size_t>(texture)];
        if (slot < 0) {
          slot = static_cast<int64_t>(ranges.size());
          used.push_back(texture);
          TexCoordRange range;
          range.meshIndex = meshIndex;
          range.texture = textureNames[static_cast<size_t>(texture)];
          range.minU = range.maxU = sampled.u;
          range.minV = range.maxV = sampled.v;
          ranges.push_back(std::move(range));
        }
        TexCoordRange& range = ranges[static_cast<size_t>(slot)];
        widen(range.minU, range.maxU, sampled.u);
        widen(range.minV, range.maxV, sampled.v);
        if (fits) continue;
        if (!range.outsideUnit) {
          range.outsideUnit = true;
          range.outsideMinU = range.outsideMaxU = coord.u;
          range.outsideMinV = range.outsideMaxV = coord.v;
        }
        widen(range.outsideMinU, range.outsideMaxU, coord.u);
        widen(range.outsideMinV, range.outsideMaxV, coord.v);
      }
    }
    for (int32_t texture : used) rangeOfTexture[static_cast<size_t>(texture)] = -1;
  }
  return ranges;
}

std::vector<size_t> findFramesOutside(const AtlasFrameList& frames,
                                      const std::vector<MergedTexture>& pages) {
  std::vector<size_t> outside;
  for (size_t i = 0; i < frames.frames.size(); ++i) {
    const AtlasFrame& frame = frames.frames[i];
    if (frame.page >= pages.size()) continue;
    const MergedTexture& page = pages[frame.page];
    // Without a usable merged size there is nothing to be inside of; the remapping says so.
    if (page.width <= 0 || page.height <= 0) continue;
    FrameBox box = frameBox(frame);
    if (box.left < 0 || box.top < 0 || box.right > page.width || box.bottom > page.height) {
      outside.push_back(i);
    }
  }
  return outside;
}

std::vector<std::pair<size_t, size_t>> findOverlappingFrames(const AtlasFrameList& frames,
                                                             size_t limit, bool& cut) {
  cut = false;
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<FrameBox> boxes;
  std::vector<size_t> order;
  std::vector<int64_t> rows;
  boxes.reserve(frames.frames.size());
  // Pages are laid side by side far apart, so that only frames of one page can meet: a frame's
  // coordinates and size are 32-bit, so it lies within 2^33 of its page's origin.
  constexpr int64_t kPageSpacing = int64_t{1} << 35;
  for (size_t i = 0; i < frames.frames.size(); ++i) {
    boxes.push_back(frameBox(frames.frames[i]));
    FrameBox& box = boxes.back();
    int64_t shift =
        static_cast<int64_t>(std::min<size_t>(frames.frames[i].page, 1u << 20)) * kPageSpacing;
    box.left += shift;
    box.right += shift;
    // An empty rectangle has no pixels to share.
    if (box.right == box.left || box.bottom == box.top) continue;
    order.push_back(i);
    rows.push_back(box.top);
    rows.push_back(box.bottom);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  auto rowOf = [&](int64_t y) {
    return static_cast<size_t>(std::lower_bound(rows.begin(), rows.end(), y) - rows.begin());
  };
  std::vector<size_t> byRight = order;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return boxes[a].left != boxes[b].left ? boxes[a].left < boxes[b].left : a < b;
  });
  std::sort(byRight.begin(), byRight.end(),
            [&](size_t a, size_t b) { return boxes[a].right < boxes[b].right; });

  // A sweep from left to right over the frames whose x-range holds the sweep position. Two of
  // them meet when the top of one lies inside the other's y-range: a frame finds those whose top
  // lies inside its own in an ordered set, and those whose range holds its top in a segment tree
  // over the rows. Every frame looked at is a pair found (entries of frames that have ended are
  // dropped as they are met), so the cost stays near n log n however the frames are laid out.
  std::set<std::pair<int64_t, size_t>> byTop;
  size_t segments = rows.empty() ? 1 : rows.size() - 1;
  std::vector<std::vector<size_t>> tree(2 * segments);
  std::vector<char> active(boxes.size(), 0);
  size_t nextToEnd = 0;
  auto found = [&](size_t a, size_t b) {
    if (pairs.size() == limit) {
      cut = true;
      return false;
    }
    pairs.emplace_back(std::min(a, b), std::max(a, b));
    return true;
  };
  for (size_t current : order) {
    const FrameBox& box = boxes[current];
    while (nextToEnd < byRight.size() && boxes[byRight[nextToEnd]].right <= box.left) {
      size_t ended = byRight[nextToEnd++];
      active[ended] = 0;  // its tree entries go when a query passes them
      byTop.erase({boxes[ended].top, ended});
    }
    for (auto it = byTop.lower_bound({box.top, 0}); it != byTop.end() && it->first < box.bottom;
         ++it) {
      if (!found(current, it->second)) break;
    }
    size_t row = rowOf(box.top);
    for (size_t node = row + segments; node >= 1 && !cut; node /= 2) {
      std::vector<size_t>& held = tree[node];
      held.erase(std::remove_if(held.begin(), held.end(), [&](size_t f) { return !active[f]; }),
                 held.end());
      for (size_t other : held) {
        // A top on the same row was found through the ordered set.
        if (boxes[other].top < box.top && !found(current, other)) break;
      }
    }
    if (cut) break;
    active[current] = 1;
    byTop.emplace(box.top, current);
    for (size_t low = rowOf(box.top) + segments, high = rowOf(box.bottom) + segments; low < high;
         low /= 2, high /= 2) {
      if (low & 1) tree[low++].push_back(current);
      if (high & 1) tree[--high].push_back(current);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

namespace {

bool reachesTrimmedMargin(const TexCoordRange& range, const AtlasFrame& frame) {
  if (!frame.packed || !frame.packing.sized) return false;
  const PackedFrame& packing = frame.packing;
  // In source pixels, the packed ones span trim .. trim + packed size and the rest of 0 .. size
  // was cut away; coordinates past 0..1 have a warning of their own.
  auto outside = [](float low, float high, double source, double trim, double packed) {
    double from = std::fmax(static_cast<double>(low), 0.0) * source;
    double to = std::fmin(static_cast<double>(high), 1.0) * source;
    return from <= to && (from < trim || to > trim + packed);
  };
  return outside(range.minU, range.maxU, packing.sourceWidth, packing.trimX, packing.width) ||
         outside(range.minV, range.maxV, packing.sourceHeight, packing.trimY, packing.height);
}

// The frames but those of a rectangle an earlier frame has on the same page: frames of one
// place are one image under several names, as packers list identical sprites, and share no
// pixels with one another.
AtlasFrameList framesOfDistinctPlaces(const AtlasFrameList& frames) {
  AtlasFrameList distinct;
  std::set<std::tuple<size_t, int64_t, int64_t, int64_t, int64_t>> places;
  for (const AtlasFrame& frame : frames.frames) {
    const FrameBox box = frameBox(frame);
    if (places.emplace(frame.page, box.left, box.top, box.right, box.bottom).second) {
      appendFrame(distinct, frame);
    }
  }
  return distinct;
}

template <Text warning>
void printRange(const XFileData& model, const TexCoordRange& range, float minU, float maxU,
                float minV, float maxV) {
  printText<warning>(static_cast<int>(range.meshIndex), model.meshes[range.meshIndex].name,
                     range.texture.c_str(), decimal3(minU).c_str(), decimal3(maxU).c_str(),
                     decimal3(minV).c_str(), decimal3(maxV).c_str());
}

}  // namespace

void printCheckWarnings(const XFileData& model, RunAtlas& atlas) {
  const AtlasFrameList& frames = atlas.frames;
  printText<Text::checkHeading>();
  bool warned = false;
  std::vector<TexCoordRange> ranges = gatherTexCoordRanges(model);
  // A texture kept out of the atlas keeps its own image, where it repeats as it did.
  ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                              [&](const TexCoordRange& range) {
                                return isKeptOutOfAtlas(atlas, range.texture);
                              }),
               ranges.end());
  for (const TexCoordRange& range : ranges) {
    if (!range.outsideUnit) continue;
    warned = true;
    // An atlas holds one copy of each texture: a face that crosses from one repeat into the
    // next cannot be moved into it.
    printRange<Text::coordsOutsideUnit>(model, range, range.outsideMinU, range.outsideMaxU,
                                        range.outsideMinV, range.outsideMaxV);
  }
  for (const TexCoordRange& range : ranges) {
    const AtlasFrame* frame = findFrame(atlas, range.texture);
    if (!frame || !reachesTrimmedMargin(range, *frame)) continue;
    warned = true;
    // The packer cut those pixels away: what the source showed there is not in the atlas.
    printRange<Text::coordsInTrimmedMargin>(model, range, range.minU, range.maxU, range.minV,
                                            range.maxV);
  }
  for (size_t i : findFramesOutside(frames, atlas.pages)) {
    warned = true;
    const AtlasFrame& frame = frames.frames[i];
    const MergedTexture& page = atlas.pages[frame.page];
    FramePlace place = framePlace(frame);
    printText<Text::frameOutsideMerged>(frame.name.c_str(), static_cast<int>(place.x),
                                        static_cast<int>(place.y), static_cast<int>(place.width),
                                        static_cast<int>(place.height), page.width, page.height);
  }
  bool cut = false;
  const AtlasFrameList images = framesOfDistinctPlaces(frames);
  for (const auto& [first, second] : findOverlappingFrames(images, kOverlapWarningLimit, cut)) {
    warned = true;
    printText<Text::framesOverlap>(images.frames[first].name.c_str(),
                                   images.frames[second].name.c_str());
  }
  if (cut) printText<Text::overlapsCut>();
  if (!warned) printText<Text::noWarnings>();
  std::putchar('\n');
}
