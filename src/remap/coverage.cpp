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

// One pass over the materials (all, or only the used ones) from `covered` on; true when a texture
// is missing. `covered` moves past every leading material found.
bool listMissingTextures(XFileData& model, RunAtlas& atlas, bool usedOnly, size_t& covered) {
  bool missing = false;
  for (size_t m = covered; m < model.materials.size(); ++m) {
    MaterialData& material = model.materials[m];
    // A texture a packing run kept out keeps its own image under its own name, as do the
    // textures of a mesh passed through.
    bool found = (usedOnly && !material.used) || hasNoTexture(material) || material.passedThrough ||
                 isKeptOutOfAtlas(atlas, material.textureFileName);
    if (!found) {
      mapMaterialTexture(material);
      found =
          findFramePosition(atlas, NameMatch::memberNames, material.textureFileName) != kNoFrame;
    }
    if (!found) {
      printText<Text::missingTexture>(material.textureFileName);
      missing = true;
    }
    if (found && !missing) covered = m + 1;
  }
  return missing;
}

// Reloads the description; what was known covered counts only while it is the same.
void reloadDescription(RunAtlas& atlas, CoverageProgress& progress) {
  // The passes see the description as it is on disk now; a failed load keeps the last one.
  reloadAtlasDocument(atlas.path, atlas.document);
  if (!progress.started || progress.fingerprint != atlas.document.fingerprint) {
    progress.coveredMaterials = 0;
    progress.coveredUsedMaterials = 0;
  }
  progress.started = true;
  progress.fingerprint = atlas.document.fingerprint;
}

}  // namespace

void markUsedMaterials(XFileData& model, CoverageProgress& progress) {
  const size_t first = progress.markedMaterials;
  std::vector<bool> named(model.materials.size() - first, false);
  for (size_t m = progress.markedMeshes; m < model.meshes.size(); ++m) {
    for (const MeshFace& face : model.meshes[m].faces) {
      size_t index = static_cast<size_t>(face.materialIndex);
      if (face.materialIndex >= 0 && index >= first && index < model.materials.size()) {
        named[index - first] = true;
      }
    }
  }
  for (size_t k = 0; k < named.size(); ++k) {
    if (!named[k]) model.materials[first + k].used = false;
  }
  progress.markedMeshes = model.meshes.size();
  progress.markedMaterials = model.materials.size();
}

bool checkTextureCoverage(XFileData& model, RunAtlas& atlas, CoverageProgress& progress) {
  reloadDescription(atlas, progress);
  printText<Text::coverageHeading>();
  if (listMissingTextures(model, atlas, false, progress.coveredMaterials)) {
    printText<Text::texturesMissing>();
    printText<Text::maybeUnusedMaterial>();
  } else {
    printText<Text::noTextureMissing>();
  }

  reloadDescription(atlas, progress);
  markUsedMaterials(model, progress);
  printText<Text::coverageSecondHeading>();
  if (listMissingTextures(model, atlas, true, progress.coveredUsedMaterials)) {
    printText<Text::texturesMissing>();
    printText<Text::usedTextureMissing>();
    printText<Text::runEnds>();
    return false;
  }
  printText<Text::noTextureMissing>();
  return true;
}
