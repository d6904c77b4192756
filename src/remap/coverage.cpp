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

// How long stamps that told the description unchanged stand for it. A change that lands within
// this after a check is seen by the files checked after it, as if it had come a moment later: a
// run over thousands of small files does not look at the description for each.
constexpr std::chrono::milliseconds kStampsStandFor{100};

// Reloads the description; what was known covered counts only while it is the same. True when
// the files' stamps alone told it was as read and long unchanged.
bool reloadDescription(RunAtlas& atlas, CoverageProgress& progress) {
  const auto now = std::chrono::steady_clock::now();
  if (progress.stampsStand && now - progress.stampsToldAt < kStampsStandFor) return true;
  // The passes see the description as it is on disk now; a failed load keeps the last one.
  bool toldByStamps = false;
  reloadAtlasDocument(atlas.path, atlas.document, &toldByStamps);
  progress.stampsStand = toldByStamps;
  progress.stampsToldAt = now;
  if (!progress.started || progress.fingerprint != atlas.document.fingerprint) {
    progress.coveredMaterials = 0;
    progress.coveredUsedMaterials = 0;
  }
  progress.started = true;
  progress.fingerprint = atlas.document.fingerprint;
  return toldByStamps;
}

// Per material from `firstMaterial` on, whether a face of the meshes from `firstMesh` on names
// it, as usedMaterials tells; a large mesh's faces in runs on the pool's threads.
std::vector<char> materialsNamedByFaces(const XFileData& model, size_t firstMesh,
                                        size_t firstMaterial, WorkerPool* pool) {
  const size_t materials = model.materials.size() - firstMaterial;
  std::vector<char> named(materials, 0);
  for (size_t m = firstMesh; m < model.meshes.size(); ++m) {
    const MeshData& mesh = model.meshes[m];
    const size_t perTask = facesPerTask(mesh, pool);
    const size_t runs = chunkCount(mesh.faces.size(), perTask);
    if (runs <= 1 || threadCountOf(pool) <= 1) {
      noteUsedMaterials(mesh, 0, mesh.faces.size(), firstMaterial, named);
      continue;
    }
    // Each run notes its own flags, merged afterwards.
    std::vector<std::vector<char>> namedByRun(runs);
    forEachChunk(pool, mesh.faces.size(), perTask, [&](size_t run, size_t begin, size_t end) {
      namedByRun[run].assign(materials, 0);
      noteUsedMaterials(mesh, begin, end, firstMaterial, namedByRun[run]);
    });
    for (const std::vector<char>& noted : namedByRun) {
      for (size_t k = 0; k < materials; ++k) named[k] |= noted[k];
    }
  }
  return named;
}

}  // namespace

size_t facesPerTask(const MeshData& mesh, const WorkerPool* pool) {
  // Passes that look at each face once gain nothing from tasks of fewer faces than this.
  constexpr size_t kLeastFacesPerTask = 16384;
  constexpr size_t kMostFacesPerTask = 65536;
  return chunkSizeFor(pool, mesh.faces.size(), kLeastFacesPerTask, kMostFacesPerTask);
}

void markUsedMaterials(XFileData& model, CoverageProgress& progress, WorkerPool* pool) {
  const size_t first = progress.markedMaterials;
  const std::vector<char> named = materialsNamedByFaces(model, progress.markedMeshes, first, pool);
  // Faces name only the materials their own file added.
  for (size_t k = 0; k < named.size(); ++k) {
    if (!named[k]) model.materials[first + k].used = false;
  }
  progress.markedMeshes = model.meshes.size();
  progress.markedMaterials = model.materials.size();
}

bool checkTextureCoverage(XFileData& model, RunAtlas& atlas, CoverageProgress& progress,
                          WorkerPool* pool) {
  const bool settled = reloadDescription(atlas, progress);
  printText<Text::coverageHeading>();
  if (listMissingTextures(model, atlas, false, progress.coveredMaterials)) {
    printText<Text::texturesMissing>();
    printText<Text::maybeUnusedMaterial>();
  } else {
    printText<Text::noTextureMissing>();
  }

  // A description untouched for seconds is not looked at again a moment later: a run over many
  // files would spend its time asking the system about it.
  if (!settled) reloadDescription(atlas, progress);
  markUsedMaterials(model, progress, pool);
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
