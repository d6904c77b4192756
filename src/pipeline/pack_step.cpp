#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "../atlas/atlas.h"
#include "../pack/pack.h"
#include "../remap/remap.h"
#include "pipeline.h"

namespace {

// One texture to pack: the name the lookups compare (mapped as the coverage check maps it, in
// UTF-8), the frame name the description gives it (the name as its first material gives it, in
// UTF-8), that name as the file gives it, and where its file is.
struct PackedTexture {
  std::string key;
  std::string frameName;
  std::string materialName;  // as the file gives it
  std::string folder;        // of the first material's file
  std::string foundPath;
  bool keptOut = false;
};

// The materials whose faces have coordinates no whole-repeat shift brings into one repeat: an
// atlas holds one copy of each texture, so theirs cannot live in it.
std::vector<bool> materialsBeyondOneRepeat(const XFileData& model) {
  std::vector<bool> beyond(model.materials.size(), false);
  for (const MeshData& mesh : model.meshes) {
    for (const MeshFace& face : mesh.faces) {
      if (face.materialIndex < 0 || static_cast<size_t>(face.materialIndex) >= beyond.size()) {
        continue;
      }
      FaceRepeats repeats = faceRepeats(mesh, face);
      if (!repeats.u.fits || !repeats.v.fits)
        beyond[static_cast<size_t>(face.materialIndex)] = true;
    }
  }
  return beyond;
}

void printPackError(const PackError& error) {
  printText<Text::packImageUnusable>(error.subject.c_str(), error.detail.c_str());
}

// The name a merged material gives a page: its path from the output file's folder.
std::string pathFromOutput(const std::string& outputPath, const std::string& pagePath) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path from = fs::absolute(systemPath(outputPath), error).parent_path();
  fs::path to = fs::absolute(systemPath(pagePath), error);
  if (error) return pagePath;
  fs::path relative = to.lexically_normal().lexically_relative(from.lexically_normal());
  return relative.empty() ? pagePath : relative.generic_string();
}

// Finds the image of each texture the used materials name, one per frame name, noting which
// textures repeat beyond one copy; false, after naming each image not found, when one is missing
// or a frame name leads to two images.
bool findPackedTextures(RunState& run, std::vector<PackedTexture>& textures) {
  const PackRequest& request = run.options.pack;
  const XFileData& model = run.model;
  const std::vector<bool> used = usedMaterials(model);
  const std::vector<bool> beyond = materialsBeyondOneRepeat(model);
  std::map<std::string, size_t> byKey;
  // Each folder is listed once however many textures are looked for in it.
  const SystemFileQuery system;
  FolderListings listings(system);
  bool allFound = true;
  for (size_t m = 0; m < model.materials.size(); ++m) {
    const MaterialData& material = model.materials[m];
    // A mesh passed through keeps its textures as they are.
    if (!used[m] || hasNoTexture(material) || material.passedThrough) continue;
    std::string mapped = material.textureFileName;
    mapTextureName(mapped);
    const std::string key = nameInUtf8(mapped);
    const std::string& folder = m < run.materialFolders.size() ? run.materialFolders[m] : "";
    auto [at, added] = byKey.emplace(key, textures.size());
    PackedTexture* texture = nullptr;
    if (added) {
      textures.push_back(PackedTexture{key, nameInUtf8(material.textureFileName),
                                       material.textureFileName, folder, "", false});
      texture = &textures.back();
    } else {
      texture = &textures[at->second];
      // One frame holds one image: a name found from elsewhere must lead to the same file.
      if (texture->foundPath.empty() ||
          (texture->folder == folder && texture->materialName == material.textureFileName)) {
        if (beyond[m]) texture->keptOut = true;
        continue;
      }
    }
    ImageSearch search =
        findTextureImage(material.textureFileName, folder, request.textureFolders, listings);
    if (!search.found) {
      printText<Text::packImageMissing>(material.textureFileName);
      for (const std::string& place : search.looked) printText<Text::packLookedIn>(place.c_str());
      allFound = false;
    } else if (added) {
      texture->foundPath = search.path;
    } else if (!sameFile(search.path, texture->foundPath)) {
      printText<Text::packNameTwoImages>(material.textureFileName, texture->foundPath.c_str(),
                                         search.path.c_str());
      allFound = false;
    }
    if (beyond[m]) texture->keptOut = true;
  }
  return allFound;
}

// Reads the images of the textures the atlas holds, lays them out and writes the pages and the
// description to temporary files (run.packedFiles); the textures kept out keep their own images.
// False, after its message, when an image cannot be read, nothing is left to pack, the layout
// fails or the files cannot be written.
bool readAndLayOut(RunState& run, const std::vector<PackedTexture>& textures, AtlasLayout& layout) {
  const PackRequest& request = run.options.pack;
  ProgressScope progress;
  size_t imagesRead = 0;
  const size_t imagesToRead = static_cast<size_t>(std::count_if(
      textures.begin(), textures.end(), [](const PackedTexture& t) { return !t.keptOut; }));
  showProgress<Text::progressImagesRead>(imagesRead, imagesToRead);
  std::vector<ImageToPack> wanted;
  std::vector<RgbaImage> images;
  std::vector<std::string> keptOut;
  for (const PackedTexture& texture : textures) {
    run.packedImagesRead.push_back(texture.foundPath);
    if (texture.keptOut) {
      // Its own image stays in use, out of the atlas.
      run.atlas.keptTextures.insert(texture.key);
      keptOut.push_back(texture.key);
      printText<Text::packKeptTexture>(texture.materialName.c_str());
      continue;
    }
    RgbaImage image;
    PackError error;
    if (!readImageFile(texture.foundPath, image, error)) {
      printPackError(error);
      return false;
    }
    wanted.push_back(ImageToPack{texture.frameName, image.width, image.height});
    images.push_back(std::move(image));
    showProgress<Text::progressImagesRead>(++imagesRead, imagesToRead);
  }
  PackError error;
  if (wanted.empty()) {
    printText<Text::packNothing>();
    return false;
  }
  if (!layoutAtlas(wanted, request.settings, layout, error)) {
    printPackError(error);
    return false;
  }
  layout.keptOut = std::move(keptOut);
  // The images read are inputs too: a page must never replace the texture it was built from.
  std::vector<std::string> kept = run.inputPaths;
  kept.insert(kept.end(), run.writtenPaths.begin(), run.writtenPaths.end());
  kept.insert(kept.end(), run.packedImagesRead.begin(), run.packedImagesRead.end());
  const size_t pages = layout.pages.size();
  showProgress<Text::progressPagesWritten>(size_t{0}, pages);
  auto pageDone = [pages](size_t written) {
    showProgress<Text::progressPagesWritten>(written, pages);
  };
  if (!prepareAtlasFiles(request.atlasPath, layout, images, kept, run.packedFiles, error,
                         pageDone)) {
    if (error.failure == PackFailure::badOutputName) {
      printText<Text::outputIsAnInput>(error.subject.c_str());
    } else {
      printText<Text::writeFailed>();
      printText<Text::fileName>(error.subject.c_str());
      if (!error.detail.empty()) printErrorText<Text::writeFailureCause>(error.detail.c_str());
    }
    return false;
  }
  return true;
}

// The frame a placed image gives the run's atlas: whole, unrotated and untrimmed, its name
// mapped as a run on the description maps it.
AtlasFrame frameOf(const PlacedImage& placed) {
  AtlasFrame frame;
  frame.name = placed.frameName;
  mapTextureName(frame.name);
  frame.width = placed.frame.width;
  frame.height = placed.frame.height;
  frame.startX = placed.frame.x;
  frame.startY = placed.frame.y;
  frame.page = placed.page;
  frame.packed = true;
  frame.packing.x = placed.frame.x;
  frame.packing.y = placed.frame.y;
  frame.packing.sized = true;
  frame.packing.width = placed.frame.width;
  frame.packing.height = placed.frame.height;
  frame.packing.sourceWidth = placed.frame.width;
  frame.packing.sourceHeight = placed.frame.height;
  return frame;
}

// Makes the layout the run's atlas: its frames, and its pages named from the output's folder.
void adoptLayout(RunState& run, const AtlasLayout& layout) {
  const AtlasFileNames names = atlasFileNames(run.options.pack.atlasPath, layout.pages.size());
  run.packedFilesWritten = names.pagePaths;
  run.packedFilesWritten.push_back(names.descriptionPath);
  RunAtlas& atlas = run.atlas;
  atlas.loaded = true;
  atlas.path = names.descriptionPath;
  for (size_t i = 0; i < layout.pages.size(); ++i) {
    const std::string& pagePath = names.pagePaths[i];
    atlas.pages.push_back(MergedTexture{pathFromOutput(run.writtenPaths.front(), pagePath),
                                        layout.pages[i].width, layout.pages[i].height});
    atlas.pageFiles.push_back(pagePath);
  }
  for (const PlacedImage& placed : layout.placed) appendFrame(atlas.frames, frameOf(placed));
  printText<Text::packBuilt>(names.descriptionPath.c_str(), static_cast<int>(layout.pages.size()));
}

}  // namespace

bool packAtlas(RunState& run) {
  std::vector<PackedTexture> textures;
  if (!findPackedTextures(run, textures)) return false;
  AtlasLayout layout;
  if (!readAndLayOut(run, textures, layout)) return false;
  adoptLayout(run, layout);
  return true;
}
