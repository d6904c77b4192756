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

std::vector<bool> usedMaterials(const XFileData& model) {
  std::vector<bool> used(model.materials.size(), false);
  for (const MeshData& mesh : model.meshes) {
    for (const MeshFace& face : mesh.faces) {
      if (face.materialIndex >= 0 && static_cast<size_t>(face.materialIndex) < used.size()) {
        used[static_cast<size_t>(face.materialIndex)] = true;
      }
    }
  }
  return used;
}

size_t pageOf(const TexturePlacementTable& placements, int32_t material) {
  if (material < 0 || static_cast<size_t>(material) >= placements.records.size()) return kNoPage;
  const TexturePlacement& record = placements.records[static_cast<size_t>(material)];
  return record.hasName ? record.page : kNoPage;
}

}  // namespace

void collapseMaterials(XFileData& model, const TexturePlacementTable& placements,
                       const std::vector<MergedTexture>& pages) {
  assert(!pages.empty());
  if (model.materials.empty()) return;
  const std::vector<bool> used = usedMaterials(model);
  const bool cp932 = namesAreCp932(model, used);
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
    for (size_t page = 0; page < pages.size(); ++page) {
      for (size_t m = 0; m < model.materials.size(); ++m) {
        if (!used[m] || pageOf(placements, static_cast<int32_t>(m)) != page) continue;
        materialOfPage[page] = listCount(collapsed);
        collapsed.push_back(model.materials[m]);
        copyModelName(collapsed.back().textureFileName, imageName(page).c_str());
        break;
      }
    }
  }
  if (collapsed.empty()) {
    // One merged texture: the first material names it, and every face uses it.
    copyModelName(model.materials[0].textureFileName, imageName(0).c_str());
    model.materials.resize(1);
    for (MeshData& mesh : model.meshes) {
      for (MeshFace& face : mesh.faces) face.materialIndex = 0;
    }
    return;
  }
  for (MeshData& mesh : model.meshes) {
    for (MeshFace& face : mesh.faces) {
      size_t page = pageOf(placements, face.materialIndex);
      // A face without a placed texture goes with the first page's material.
      face.materialIndex = page == kNoPage || materialOfPage[page] < 0 ? 0 : materialOfPage[page];
    }
  }
  model.materials = std::move(collapsed);
}
