#include <cassert>
#include <cstdio>
#include <string>

#include "../platform/platform.h"
#include "remap.h"

DialogueResult buildPlacementTable(ConsoleInput& input, XFileData& model, RunAtlas& atlas,
                                   TexturePlacementTable& table) {
  printText<Text::gatheringTextures>();
  // Materials already placed keep their records: the frames a name finds never change, as the
  // frame list only grows.
  const size_t first = table.records.size();
  table.records.resize(model.materials.size());
  for (size_t i = first; i < table.records.size(); ++i) {
    MaterialData& material = model.materials[i];
    if (!material.used) continue;
    // A texture kept out of the atlas keeps its own image under its own name, as do the
    // textures of a mesh passed through.
    const bool kept = material.passedThrough || isKeptOutOfAtlas(atlas, material.textureFileName);
    if (atlas.loaded && !kept) {
      std::string mapped = material.textureFileName;
      mapTextureName(mapped);
      if (mapped != material.textureFileName) {
        const std::string before = material.textureFileName;
        copyModelName(material.textureFileName, mapped.c_str());
        // A packed atlas holds the image itself: no file is taken under another name.
        if (!atlas.packedByRun) {
          printText<Text::textureRenamed>(before.c_str(), material.textureFileName);
        }
      }
    }
    if (hasNoTexture(material)) continue;
    TexturePlacement& record = table.records[i];
    record.hasName = true;
    record.name = material.textureFileName;
    // Looked up by name only for coordinates that move: never those of a mesh passed through.
    if (!material.passedThrough) table.firstRecordByName.emplace(record.name, i);
    if (kept) {
      record.kept = true;
      continue;
    }
    const AtlasFrame* frame = findFrame(atlas, record.name);
    if (!frame) {
      AtlasFrame typed;
      if (askTexturePlacement(input, record.name, typed) == DialogueResult::endOfInput) {
        return DialogueResult::endOfInput;
      }
      typed.name = record.name;
      appendFrame(atlas.frames, std::move(typed));
      frame = &atlas.frames.frames.back();
    }
    // Sizes are kept bit for bit; the remapping reads them unsigned.
    record.width = static_cast<uint32_t>(frame->width);
    record.height = static_cast<uint32_t>(frame->height);
    // A tiled copy's frame says in its name how many times it holds the texture.
    const CopyName copy = readCopyName(record.name);
    record.repeatsU = static_cast<uint32_t>(copy.repeatsU);
    record.repeatsV = static_cast<uint32_t>(copy.repeatsV);
    record.swatch = copy.swatch;
  }
  return DialogueResult::answered;
}

void resolvePlacementPositions(TexturePlacementTable& table, RunAtlas& atlas) {
  for (TexturePlacement& record : table.records) {
    if (!record.hasName || record.kept) continue;
    const AtlasFrame* frame = findFrame(atlas, record.name);
    assert(frame && "every named placement has a frame after the build");
    if (!frame) continue;
    record.startX = static_cast<uint32_t>(frame->startX);
    record.startY = static_cast<uint32_t>(frame->startY);
    record.page = frame->page;
    record.rotated = frame->packed && frame->packing.rotated;
    record.packed = frame->packed;
    record.packing = frame->packing;
  }
}

const TexturePlacement* findPlacement(const TexturePlacementTable& table, const char* name) {
  auto found = table.firstRecordByName.find(name);
  return found == table.firstRecordByName.end() ? nullptr : &table.records[found->second];
}
