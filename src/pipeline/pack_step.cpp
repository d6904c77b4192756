#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../atlas/atlas.h"
#include "../pack/pack.h"
#include "../remap/remap.h"
#include "pipeline.h"

namespace {

// One texture to pack: the name the lookups compare (mapped as the coverage check maps it, in
// UTF-8), the frame names the description gives it (the names as its materials give them, in
// UTF-8), the first material's name as the file gives it, and where its file is. Textures of one
// key found in different files must have the same pixels.
struct PackedTexture {
  std::string key;
  std::vector<std::string> frameNames;  // each once, in the order met
  std::string materialName;             // as the file gives it
  std::string folder;                   // of the first material's file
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

// Finds the image of each texture the used materials name, noting which textures repeat beyond
// one copy; false, after naming each image not found, when one is missing.
bool findPackedTextures(RunState& run, std::vector<PackedTexture>& textures) {
  const PackRequest& request = run.options.pack;
  const XFileData& model = run.model;
  const std::vector<bool> used = usedMaterials(model);
  const std::vector<bool> beyond = materialsBeyondOneRepeat(model);
  // The textures of each key, in `textures`.
  std::map<std::string, std::vector<size_t>> byKey;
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
    std::vector<size_t>& ofKey = byKey[key];
    size_t found = textures.size();
    for (size_t t : ofKey) {
      // The same name from the same folder, or a name whose image was not found: no new search.
      if ((textures[t].folder == folder && textures[t].materialName == material.textureFileName) ||
          textures[t].foundPath.empty()) {
        found = t;
      }
    }
    if (found == textures.size()) {
      ImageSearch search =
          findTextureImage(material.textureFileName, folder, request.textureFolders, listings);
      if (!search.found) {
        printText<Text::packImageMissing>(material.textureFileName);
        for (const std::string& place : search.looked) {
          printText<Text::packLookedIn>(place.c_str());
        }
        allFound = false;
      }
      for (size_t t : ofKey) {
        if (search.found && sameFile(search.path, textures[t].foundPath)) found = t;
      }
      if (found == textures.size()) {
        textures.push_back(PackedTexture{key, {}, material.textureFileName, folder, search.path});
        ofKey.push_back(found);
      }
    }
    PackedTexture& texture = textures[found];
    const std::string frameName = nameInUtf8(material.textureFileName);
    if (std::find(texture.frameNames.begin(), texture.frameNames.end(), frameName) ==
        texture.frameNames.end()) {
      texture.frameNames.push_back(frameName);
    }
    if (beyond[m]) texture.keptOut = true;
  }
  // A key is one frame: kept out whole where any of its faces repeat.
  for (const auto& [key, ofKey] : byKey) {
    bool keptOut = false;
    for (size_t t : ofKey) keptOut = keptOut || textures[t].keptOut;
    for (size_t t : ofKey) textures[t].keptOut = keptOut;
  }
  return allFound;
}

// The images to pack, each distinct one once with every texture that shows it.
struct DistinctImages {
  std::vector<RgbaImage> images;
  std::vector<std::vector<std::string>> names;  // per image: the frame names that show it
  std::map<FileKey, size_t> byFile;             // the image each file read gave
  std::unordered_multimap<size_t, size_t> byHash;
};

size_t pixelHash(const RgbaImage& image) {
  const std::string_view bytes(reinterpret_cast<const char*>(image.pixels.data()),
                               image.pixels.size());
  size_t hash = std::hash<std::string_view>{}(bytes);
  for (int32_t side : {image.width, image.height}) {
    hash ^= std::hash<int32_t>{}(side) + 0x9E3779B97F4A7C15u + (hash << 6) + (hash >> 2);
  }
  return hash;
}

// The image a texture's file shows: a file already read, or pixels already met under another
// name, is the image read before; false, after its message, when the file cannot be read.
bool imageOf(const PackedTexture& texture, DistinctImages& distinct, size_t& index) {
  FileKey file;
  const bool identified = identifyFile(texture.foundPath, file);
  if (identified) {
    auto read = distinct.byFile.find(file);
    if (read != distinct.byFile.end()) {
      index = read->second;
      return true;
    }
  }
  RgbaImage image;
  PackError error;
  if (!readImageFile(texture.foundPath, image, error)) {
    printPackError(error);
    return false;
  }
  const size_t hash = pixelHash(image);
  index = distinct.images.size();
  for (auto [at, end] = distinct.byHash.equal_range(hash); at != end; ++at) {
    const RgbaImage& met = distinct.images[at->second];
    if (met.width == image.width && met.height == image.height && met.pixels == image.pixels) {
      index = at->second;
      break;
    }
  }
  if (index == distinct.images.size()) {
    distinct.images.push_back(std::move(image));
    distinct.names.emplace_back();
    distinct.byHash.emplace(hash, index);
  }
  if (identified) distinct.byFile.emplace(file, index);
  return true;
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
  DistinctImages distinct;
  std::vector<std::string> keptOut;
  // Per key, the image of its first texture and that texture.
  std::map<std::string, std::pair<size_t, const PackedTexture*>> imageOfKey;
  for (const PackedTexture& texture : textures) {
    run.packedImagesRead.push_back(texture.foundPath);
    if (texture.keptOut) {
      // Its own image stays in use, out of the atlas.
      if (run.atlas.keptTextures.insert(texture.key).second) {
        keptOut.push_back(texture.key);
        printText<Text::packKeptTexture>(texture.materialName.c_str());
      }
      continue;
    }
    size_t index = 0;
    if (!imageOf(texture, distinct, index)) return false;
    // One frame name holds one image: alike names found in two files need the same pixels.
    auto [first, added] = imageOfKey.try_emplace(texture.key, index, &texture);
    if (!added && first->second.first != index) {
      printText<Text::packNameTwoImages>(texture.materialName.c_str(),
                                         first->second.second->foundPath.c_str(),
                                         texture.foundPath.c_str());
      return false;
    }
    std::vector<std::string>& names = distinct.names[index];
    for (const std::string& name : texture.frameNames) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    showProgress<Text::progressImagesRead>(++imagesRead, imagesToRead);
  }
  // Each image under its least name, so that the layout does not depend on the models' order.
  std::vector<ImageToPack> wanted;
  for (size_t i = 0; i < distinct.images.size(); ++i) {
    std::vector<std::string>& names = distinct.names[i];
    std::sort(names.begin(), names.end());
    wanted.push_back(ImageToPack{names.front(), distinct.images[i].width, distinct.images[i].height,
                                 std::vector<std::string>(names.begin() + 1, names.end())});
  }
  const std::vector<RgbaImage>& images = distinct.images;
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
  if (!prepareAtlasFiles(request.atlasPath, layout, images, kept, request.settings.pngLevel,
                         run.pool.get(), run.packedFiles, error, pageDone)) {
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

// The frame a name of a placed image gives the run's atlas: whole, unrotated and untrimmed, the
// name mapped as a run on the description maps it.
AtlasFrame frameOf(const PlacedImage& placed, const std::string& name) {
  AtlasFrame frame;
  frame.name = name;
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
  const AtlasFileNames names =
      atlasFileNames(run.options.pack.atlasPath, layout.pages.size(), layout.format);
  run.packedFilesWritten = names.pagePaths;
  run.packedFilesWritten.push_back(names.descriptionPath);
  RunAtlas& atlas = run.atlas;
  atlas.loaded = true;
  atlas.packedByRun = true;
  atlas.path = names.descriptionPath;
  for (size_t i = 0; i < layout.pages.size(); ++i) {
    const std::string& pagePath = names.pagePaths[i];
    atlas.pages.push_back(MergedTexture{pathFromOutput(run.writtenPaths.front(), pagePath),
                                        layout.pages[i].width, layout.pages[i].height});
    atlas.pageFiles.push_back(pagePath);
  }
  // In the description's order, page by page and by name, as a run on it lists them.
  std::vector<std::pair<const PlacedImage*, const std::string*>> named;
  for (const PlacedImage& placed : layout.placed) {
    named.emplace_back(&placed, &placed.frameName);
    for (const std::string& name : placed.otherNames) named.emplace_back(&placed, &name);
  }
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
    return a.first->page != b.first->page ? a.first->page < b.first->page : *a.second < *b.second;
  });
  for (const auto& [placed, name] : named) appendFrame(atlas.frames, frameOf(*placed, *name));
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
