#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "remap.h"

namespace {

// Whether a copy's tiles hold a face.
bool holds(const MaterialCopy& copy, const MeshData& mesh, const MeshFace& face) {
  const FaceTiles needed = faceTiles(mesh, face);
  return needed.across <= copy.tiles.across && needed.down <= copy.tiles.down;
}

// The tiles of every tiled copy the atlas holds, by the name of what it tiles: the texture's
// name, mapped, in UTF-8.
std::unordered_map<std::string, FaceTiles> tiledCopies(const RunAtlas& atlas) {
  std::unordered_map<std::string, FaceTiles> tiled;
  for (const AtlasFrame& frame : atlas.frames.frames) {
    CopyName copy = readCopyName(frame.name);
    if (!copy.repeated) continue;
    const FaceTiles tiles{copy.repeatsU, copy.repeatsV};
    copy.repeated = false;
    tiled.emplace(nameInUtf8(copyName(copy)), tiles);
  }
  return tiled;
}

}  // namespace

void nameCopies(XFileData& model, const std::vector<MaterialCopy>& copies) {
  const size_t count = std::min(copies.size(), model.materials.size());
  auto copyOf = [&](const MeshFace& face) -> const MaterialCopy* {
    const size_t m = static_cast<size_t>(face.materialIndex);
    return face.materialIndex >= 0 && m < count && copies[m].named ? &copies[m] : nullptr;
  };
  // Per material: whether the copy holds some of its faces, and whether it leaves some out.
  std::vector<uint8_t> held(count, 0);
  std::vector<uint8_t> left(count, 0);
  for (const MeshData& mesh : model.meshes) {
    for (const MeshFace& face : mesh.faces) {
      const MaterialCopy* copy = copyOf(face);
      if (!copy) continue;
      (holds(*copy, mesh, face) ? held : left)[static_cast<size_t>(face.materialIndex)] = 1;
    }
  }
  // The faces left out keep the material as it was read.
  std::vector<int32_t> keptAs(count, -1);
  for (size_t m = 0; m < count; ++m) {
    if (!held[m] || !left[m]) continue;
    keptAs[m] = listCount(model.materials);
    model.materials.push_back(model.materials[m]);
  }
  for (MeshData& mesh : model.meshes) {
    for (MeshFace& face : mesh.faces) {
      const MaterialCopy* copy = copyOf(face);
      if (!copy || keptAs[static_cast<size_t>(face.materialIndex)] < 0) continue;
      if (!holds(*copy, mesh, face)) {
        face.materialIndex = keptAs[static_cast<size_t>(face.materialIndex)];
      }
    }
  }
  for (size_t m = 0; m < count; ++m) {
    if (!held[m]) continue;
    assert(copies[m].name.size() < kModelNameSize &&
           "the caller names only copies the model holds");
    copyModelName(model.materials[m].textureFileName, copies[m].name.c_str());
  }
}

void nameCopiesInAtlas(XFileData& model, size_t first, const RunAtlas& atlas) {
  if (!atlas.loaded) return;
  const std::unordered_map<std::string, FaceTiles> tiled = tiledCopies(atlas);
  if (tiled.empty()) return;
  std::vector<MaterialCopy> copies(model.materials.size());
  for (size_t m = first; m < model.materials.size(); ++m) {
    const MaterialData& material = model.materials[m];
    if (material.passedThrough || hasNoTexture(material)) continue;
    CopyName copy;
    copy.texture = material.textureFileName;
    std::string mapped = copyName(copy);
    mapTextureName(mapped);
    auto found = tiled.find(nameInUtf8(mapped));
    if (found == tiled.end()) continue;
    copy.repeated = true;
    copy.repeatsU = found->second.across;
    copy.repeatsV = found->second.down;
    MaterialCopy& named = copies[m];
    named.name = copyName(copy);
    named.tiles = found->second;
    // A name the model cannot hold is no copy of this run's.
    named.named = named.name.size() < kModelNameSize;
  }
  nameCopies(model, copies);
}
