#include <algorithm>
#include <cassert>
#include <cstdint>
#include <iterator>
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

// Whether a mesh's coordinates pair with its vertices, as the remapping needs them to.
bool coordinatesPair(const MeshData& mesh) {
  return mesh.texCoords.size() == mesh.vertices.size() &&
         (!mesh.texCoordsPerNormal || mesh.normals.size() == mesh.texCoords.size());
}

// The levels a material's face colour gives its copy.
void takeLevels(const MaterialData& material, uint8_t (&levels)[4]) {
  for (size_t i = 0; i < 4; ++i) levels[i] = colorLevel(material.faceColor[i]);
}

bool isWhite(const uint8_t (&levels)[4]) {
  return std::all_of(std::begin(levels), std::end(levels), [](uint8_t l) { return l == 255; });
}

// Brings the tiles of the tiled copies the atlas holds up to its frames, by the name of what each
// tiles: the texture's name, mapped, in UTF-8, with any tint.
void readTiledCopies(const RunAtlas& atlas, TiledCopies& tiled) {
  const std::vector<AtlasFrame>& frames = atlas.frames.frames;
  // A list made anew (not only appended to) is read from its start.
  if (frames.size() < tiled.framesRead) tiled = TiledCopies{};
  for (; tiled.framesRead < frames.size(); ++tiled.framesRead) {
    CopyName copy = readCopyName(frames[tiled.framesRead].name);
    if (!copy.repeated) continue;
    const FaceTiles tiles{copy.repeatsU, copy.repeatsV};
    copy.repeated = false;
    tiled.byName.emplace(nameInUtf8(copyName(copy)), tiles);
  }
}

bool holdsFrame(const RunAtlas& atlas, const std::string& name) {
  return matchFrameName(atlas, NameMatch::frameNames, name, false).position != kNoFrame;
}

constexpr FaceTiles kEveryFace{INT32_MAX, INT32_MAX};

}  // namespace

bool bakesItsColor(const MaterialData& material) {
  return std::all_of(std::begin(material.emissiveColor), std::end(material.emissiveColor),
                     [](float channel) { return colorLevel(channel) == 0; });
}

CopyName copyOfMaterial(const MaterialData& material, bool bakeColors) {
  CopyName copy;
  const bool baked = bakeColors && bakesItsColor(material);
  if (hasNoTexture(material)) {
    copy.swatch = baked;
    takeLevels(material, copy.color);
    return copy;
  }
  copy.texture = material.textureFileName;
  if (baked) {
    takeLevels(material, copy.tint);
    copy.tinted = !isWhite(copy.tint);
  }
  return copy;
}

void nameCopies(XFileData& model, const std::vector<MaterialCopy>& copies) {
  const size_t count = std::min(copies.size(), model.materials.size());
  auto copyOf = [&](const MeshFace& face) -> const MaterialCopy* {
    const size_t m = static_cast<size_t>(face.materialIndex);
    return face.materialIndex >= 0 && m < count && copies[m].named ? &copies[m] : nullptr;
  };
  std::vector<uint8_t> usedTexture(model.meshes.size(), 0);
  // Per material: whether the copy holds some of its faces, and whether it leaves some out.
  std::vector<uint8_t> held(count, 0);
  std::vector<uint8_t> left(count, 0);
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const MeshData& mesh = model.meshes[m];
    usedTexture[m] = meshUsesTexture(model, mesh);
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
    MaterialData& material = model.materials[m];
    copyModelName(material.textureFileName, copies[m].name.c_str());
    if (copies[m].baked) {
      std::fill(std::begin(material.faceColor), std::end(material.faceColor), 1.0f);
    }
  }
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    MeshData& mesh = model.meshes[m];
    if (usedTexture[m] || coordinatesPair(mesh)) continue;
    const bool sampled =
        std::any_of(mesh.faces.begin(), mesh.faces.end(), [&](const MeshFace& face) {
          const MaterialCopy* copy = copyOf(face);
          return copy && copy->swatch;
        });
    if (!sampled) continue;
    // A swatch is one colour: where its faces sample it does not matter, only that they can.
    mesh.texCoords.assign(mesh.vertices.size(), TexCoord2{});
    mesh.texCoordsPerNormal = false;
  }
}

void nameCopiesInAtlas(XFileData& model, size_t first, const RunAtlas& atlas, bool bakeColors,
                       TiledCopies& tiledCopies) {
  if (!atlas.loaded) return;
  readTiledCopies(atlas, tiledCopies);
  const std::unordered_map<std::string, FaceTiles>& tiled = tiledCopies.byName;
  if (tiled.empty() && !bakeColors) return;
  std::vector<MaterialCopy> copies(model.materials.size());
  for (size_t m = first; m < model.materials.size(); ++m) {
    const MaterialData& material = model.materials[m];
    if (material.passedThrough) continue;
    CopyName copy = copyOfMaterial(material, bakeColors);
    MaterialCopy& named = copies[m];
    named.baked = bakeColors && bakesItsColor(material);
    named.swatch = copy.swatch;
    if (hasNoTexture(material)) {
      if (!copy.swatch) continue;
      named.name = copyName(copy);
      named.named = holdsFrame(atlas, named.name);
      named.tiles = kEveryFace;
      continue;
    }
    std::string mapped = copyName(copy);
    mapTextureName(mapped);
    auto found = tiled.find(nameInUtf8(mapped));
    if (found != tiled.end()) {
      copy.repeated = true;
      copy.repeatsU = found->second.across;
      copy.repeatsV = found->second.down;
      named.named = true;
      named.tiles = found->second;
    } else {
      // A copy the atlas holds untiled holds every face, as a texture's own frame does; only a
      // baked material needs it named (and made white).
      named.named = named.baked && holdsFrame(atlas, mapped);
      named.tiles = kEveryFace;
    }
    named.name = copyName(copy);
    // A name the model cannot hold is no copy of this run's.
    named.named = named.named && named.name.size() < kModelNameSize;
  }
  nameCopies(model, copies);
}
