#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../platform/platform.h"
#include "remap.h"

namespace {

// Rewrites a material's texture file name as the atlas names images; true when it changed.
bool mapMaterialTexture(MaterialData& material) {
  std::string name = material.textureFileName;
  mapTextureName(name);
  if (name == material.textureFileName) return false;
  copyModelName(material.textureFileName, name.c_str());
  return true;
}

// One pass over the materials (all, or only the used ones); true when a texture is missing.
bool listMissingTextures(XFileData& model, RunAtlas& atlas, bool usedOnly) {
  bool missing = false;
  for (MaterialData& material : model.materials) {
    if (usedOnly && !material.used) continue;
    if (hasNoTexture(material)) continue;
    mapMaterialTexture(material);
    if (findFramePosition(atlas, NameMatch::memberNames, material.textureFileName) == kNoFrame) {
      printText(Text::missingTexture, material.textureFileName);
      missing = true;
    }
  }
  return missing;
}

}  // namespace

void markUsedMaterials(XFileData& model) {
  std::vector<bool> named(model.materials.size(), false);
  for (const MeshData& mesh : model.meshes) {
    for (const MeshFace& face : mesh.faces) {
      if (face.materialIndex >= 0 && static_cast<size_t>(face.materialIndex) < named.size()) {
        named[static_cast<size_t>(face.materialIndex)] = true;
      }
    }
  }
  for (size_t k = 0; k < named.size(); ++k) {
    if (!named[k]) model.materials[k].used = false;
  }
}

bool checkTextureCoverage(XFileData& model, RunAtlas& atlas) {
  // The passes see the description as it is on disk now; a failed load keeps the last one.
  loadAtlasDocument(atlas.path, atlas.document);
  printText(Text::coverageHeading);
  if (listMissingTextures(model, atlas, false)) {
    printText(Text::texturesMissing);
    printText(Text::maybeUnusedMaterial);
  } else {
    printText(Text::noTextureMissing);
  }

  loadAtlasDocument(atlas.path, atlas.document);
  markUsedMaterials(model);
  printText(Text::coverageSecondHeading);
  if (listMissingTextures(model, atlas, true)) {
    printText(Text::texturesMissing);
    printText(Text::usedTextureMissing);
    printText(Text::runEnds);
    return false;
  }
  printText(Text::noTextureMissing);
  return true;
}
