#include <cassert>
#include <string>
#include <vector>

#include "remap.h"

namespace {

constexpr size_t kNoPage = SIZE_MAX;

// Whether the model's used texture names are written in CP932, as exporters on Japanese Windows
// write them: the merged image's name is then written so too, so that the programs that read
// the sources can read it.
bool namesAreCp932(const XFileData& model, const std::vector<bool>& used) {
  std::string converted;
  for (size_t m = 0; m < model.materials.size(); ++m) {
    const char* name = model.materials[m].textureFileName;
    if (used[m] && !isUtf8(name) && cp932ToUtf8(name, converted)) return true;
  }
  return false;
}

// Which materials name a texture, looked up once per material rather than once per face.
struct TexturedMaterials {
  std::vector<bool> ofMaterial;

  bool faceHasTexture(const MeshFace& face) const {
    return face.materialIndex >= 0 && static_cast<size_t>(face.materialIndex) < ofMaterial.size() &&
           ofMaterial[static_cast<size_t>(face.materialIndex)];
  }
};

TexturedMaterials findTexturedMaterials(const XFileData& model) {
  TexturedMaterials textured;
  for (const MaterialData& material : model.materials) {
    textured.ofMaterial.push_back(!hasNoTexture(material));
  }
  return textured;
}

// The material of the faces without texture: the first used one without texture, or, where only
// faces without any material lack a texture, white. False when every face has a texture.
bool findUntexturedMaterial(const XFileData& model, const std::vector<bool>& used,
                            const TexturedMaterials& textured, MaterialData& untextured) {
  for (size_t m = 0; m < model.materials.size(); ++m) {
    if (used[m] && !textured.ofMaterial[m]) {
      untextured = model.materials[m];
      return true;
    }
  }
  for (const MeshData& mesh : model.meshes) {
    for (const MeshFace& face : mesh.faces) {
      if (textured.faceHasTexture(face)) continue;
      untextured = MaterialData{};
      copyModelName(untextured.name, "untextured");
      for (float& channel : untextured.faceColor) channel = 1.0f;
      return true;
    }
  }
  return false;
}

const TexturePlacement* placementOf(const TexturePlacementTable& placements, int32_t material) {
  if (material < 0 || static_cast<size_t>(material) >= placements.records.size()) return nullptr;
  return &placements.records[static_cast<size_t>(material)];
}

size_t pageOf(const TexturePlacementTable& placements, int32_t material) {
  const TexturePlacement* record = placementOf(placements, material);
  return record && record->hasName && !record->kept ? record->page : kNoPage;
}

bool keptOutOfTheAtlas(const TexturePlacementTable& placements, int32_t material) {
  const TexturePlacement* record = placementOf(placements, material);
  return record && record->kept;
}

}  // namespace

void collapseMaterials(XFileData& model, const TexturePlacementTable& placements,
                       const std::vector<MergedTexture>& pages) {
  assert(!pages.empty());
  if (model.materials.empty()) return;
  const std::vector<bool> used = usedMaterials(model);
  const bool cp932 = namesAreCp932(model, used);
  const TexturedMaterials textured = findTexturedMaterials(model);
  MaterialData untextured;
  const bool hasUntextured = findUntexturedMaterial(model, used, textured, untextured);
  auto imageName = [&](size_t page) {
    std::string name = pages[page].imageName;
    std::string converted;
    if (cp932 && utf8ToCp932Exactly(name, converted)) name = converted;
    return name;
  };

  // Each page that faces use gets the first used material on it, in page order.
  std::vector<MaterialData> collapsed;
  std::vector<int32_t> materialOfPage(pages.size(), -1);
  if (pages.size() > 1) {
    std::vector<size_t> firstOnPage(pages.size(), model.materials.size());
    for (size_t m = model.materials.size(); m-- > 0;) {
      const size_t page = pageOf(placements, static_cast<int32_t>(m));
      if (used[m] && page < pages.size()) firstOnPage[page] = m;
    }
    for (size_t page = 0; page < pages.size(); ++page) {
      if (firstOnPage[page] == model.materials.size()) continue;
      materialOfPage[page] = listCount(collapsed);
      collapsed.push_back(model.materials[firstOnPage[page]]);
      copyModelName(collapsed.back().textureFileName, imageName(page).c_str());
    }
  }
  if (collapsed.empty()) {
    // One merged texture: the first material names it, and every textured face uses it. A mesh
    // passed through keeps its own materials, so the first of another mesh gives its colours.
    size_t first = 0;
    while (first + 1 < model.materials.size() && model.materials[first].passedThrough) ++first;
    collapsed.push_back(model.materials[first]);
    copyModelName(collapsed[0].textureFileName, imageName(0).c_str());
    materialOfPage.assign(pages.size(), 0);
  }
  // A texture kept out of the merged texture keeps its material and image, each used material
  // once.
  std::vector<int32_t> keptIndex(model.materials.size(), -1);
  for (size_t m = 0; m < model.materials.size(); ++m) {
    if (!used[m] || !keptOutOfTheAtlas(placements, static_cast<int32_t>(m))) continue;
    keptIndex[m] = listCount(collapsed);
    collapsed.push_back(model.materials[m]);
  }
  // Sampling the merged texture would paint faces without texture with whatever their
  // coordinates hit, so they keep a material without one.
  const int32_t untexturedIndex = listCount(collapsed);
  if (hasUntextured) collapsed.push_back(untextured);
  for (MeshData& mesh : model.meshes) {
    for (MeshFace& face : mesh.faces) {
      if (hasUntextured && !textured.faceHasTexture(face)) {
        face.materialIndex = untexturedIndex;
        continue;
      }
      if (keptOutOfTheAtlas(placements, face.materialIndex)) {
        face.materialIndex = keptIndex[static_cast<size_t>(face.materialIndex)];
        continue;
      }
      size_t page = pageOf(placements, face.materialIndex);
      // A face without a placed texture goes with the first page's material.
      bool placed = page < materialOfPage.size() && materialOfPage[page] >= 0;
      face.materialIndex = placed ? materialOfPage[page] : 0;
    }
  }
  model.materials = std::move(collapsed);
}
