#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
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
};

constexpr size_t kNone = SIZE_MAX;

// What the run does with the textures of one key, a key being one frame of the textures' own.
struct KeyPlan {
  const PackedTexture* first = nullptr;  // its first texture, whose name the notes give
  size_t image = kNone;                  // its pixels, once read
  bool wanted = false;                   // read: a face of one of its copies may fit
  bool packed = false;                   // some copy of it goes on a page
  bool someKept = false;  // some face of it keeps the texture's own image, out of the atlas
};

// One image to put on a page: a copy of a key's texture, with the colour of its materials
// multiplied in or not, or a swatch of one colour. A texture's copy's frame names are its
// materials' names for the texture, with the copy's suffixes; the tiles of the texture its faces
// need, each once, and the tiles its image holds once the texture's size is known.
struct PlannedCopy {
  size_t key = kNone;  // in the plan's keys; kNone for a swatch
  CopyName look;       // its tint, or the swatch's colour; the texture's name and tiles aside
  std::vector<std::string> frameNames;
  std::set<std::pair<int32_t, int32_t>> needs;
  FaceTiles tiles;
  bool packed = false;
};

// The keys and copies a run packs, and the copy each material's faces go to (kNone where none).
struct CopyPlan {
  std::vector<KeyPlan> keys;
  std::vector<PlannedCopy> copies;
  std::vector<size_t> copyOfMaterial;
};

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

// Finds the image of each texture the used materials name and notes each material's texture
// (kNone for none); false, after naming each image not found, when one is missing.
bool findPackedTextures(RunState& run, std::vector<PackedTexture>& textures,
                        std::vector<size_t>& textureOfMaterial) {
  const PackRequest& request = run.options.pack;
  const XFileData& model = run.model;
  const std::vector<bool> used = usedMaterials(model);
  textureOfMaterial.assign(model.materials.size(), kNone);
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
    textureOfMaterial[m] = found;
  }
  return allFound;
}

void addOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// A copy's colour in one number: its tint, or its swatch's colour; 0 for neither.
uint32_t levelsOf(const CopyName& look) {
  if (!look.swatch && !look.tinted) return 0;
  const uint8_t* levels = look.swatch ? look.color : look.tint;
  return uint32_t{levels[0]} << 24 | uint32_t{levels[1]} << 16 | uint32_t{levels[2]} << 8 |
         levels[3];
}

// Gives each used material the copy its faces go to, its texture's with its colour where that is
// baked in (one copy per texture and colour), or a swatch of its colour where it has no texture
// and colours are baked; and collects the tiles each copy's faces need.
CopyPlan planCopies(const RunState& run, const std::vector<PackedTexture>& textures,
                    const std::vector<size_t>& textureOfMaterial) {
  const XFileData& model = run.model;
  const std::vector<bool> used = usedMaterials(model);
  CopyPlan plan;
  plan.copyOfMaterial.assign(model.materials.size(), kNone);
  std::map<std::string, size_t> keyIndex;
  std::map<std::tuple<size_t, bool, bool, uint32_t>, size_t> copyOfLook;
  for (size_t m = 0; m < model.materials.size(); ++m) {
    const MaterialData& material = model.materials[m];
    if (!used[m] || material.passedThrough) continue;
    CopyName look = copyOfMaterial(material, run.options.bakeColors);
    size_t key = kNone;
    if (textureOfMaterial[m] != kNone) {
      const PackedTexture& texture = textures[textureOfMaterial[m]];
      auto [at, newKey] = keyIndex.emplace(texture.key, plan.keys.size());
      if (newKey) {
        KeyPlan added;
        added.first = &texture;
        plan.keys.push_back(added);
      }
      key = at->second;
    } else if (!look.swatch) {
      continue;
    }
    look.texture.clear();
    auto [copy, newCopy] = copyOfLook.emplace(
        std::make_tuple(key, look.swatch, look.tinted, levelsOf(look)), plan.copies.size());
    if (newCopy) {
      PlannedCopy added;
      added.key = key;
      added.look = look;
      plan.copies.push_back(added);
    }
    if (!look.swatch) {
      addOnce(plan.copies[copy->second].frameNames, nameInUtf8(material.textureFileName));
    }
    plan.copyOfMaterial[m] = copy->second;
  }
  for (const MeshData& mesh : model.meshes) {
    for (const MeshFace& face : mesh.faces) {
      const size_t m = static_cast<size_t>(face.materialIndex);
      if (face.materialIndex < 0 || m >= plan.copyOfMaterial.size()) continue;
      const size_t c = plan.copyOfMaterial[m];
      if (c == kNone || plan.copies[c].look.swatch) continue;
      const FaceTiles needed = faceTiles(mesh, face);
      plan.copies[c].needs.emplace(needed.across, needed.down);
    }
  }
  return plan;
}

// Whether a face needing `needed` tiles can go in a copy of a `width` x `height` texture. One
// tile always can: the layout says where the texture itself does not fit a page.
bool tilesFit(std::pair<int32_t, int32_t> needed, int64_t width, int64_t height,
              const PackSettings& settings) {
  if (needed.first == 1 && needed.second == 1) return true;
  return needed.first <= settings.maxRepeat && needed.second <= settings.maxRepeat &&
         fitsOnAPage(width * needed.first, height * needed.second, settings);
}

// The tiles a copy of a `width` x `height` texture holds: as many as its faces need, as far as
// --max-repeat and the page allow; none (0 x 0) where no face fits.
FaceTiles tilesOfCopy(const PlannedCopy& copy, int32_t width, int32_t height,
                      const PackSettings& settings) {
  FaceTiles tiles{0, 0};
  for (const auto& needed : copy.needs) {
    if (!tilesFit(needed, width, height, settings)) continue;
    tiles.across = std::max(tiles.across, needed.first);
    tiles.down = std::max(tiles.down, needed.second);
  }
  // Each axis alone fits; together they may hold more pixels than an image may.
  while ((tiles.across > 1 || tiles.down > 1) &&
         !fitsOnAPage(int64_t{width} * tiles.across, int64_t{height} * tiles.down, settings)) {
    const bool widerThanTall = int64_t{width} * tiles.across >= int64_t{height} * tiles.down;
    if ((widerThanTall && tiles.across > 1) || tiles.down == 1) {
      --tiles.across;
    } else {
      --tiles.down;
    }
  }
  return tiles;
}

bool needsMore(std::pair<int32_t, int32_t> needed, FaceTiles tiles) {
  return needed.first > tiles.across || needed.second > tiles.down;
}

// A packed copy's name for a texture name: the name, with the suffixes of what the copy holds;
// a swatch's own. A copy of a texture some of whose faces stay out of the atlas is named as tiled
// even at one tile, so that the texture's own name keeps meaning its own image.
std::string copyNameOf(const PlannedCopy& copy, const std::string& textureName, bool someKept) {
  if (copy.look.swatch) return copyName(copy.look);
  CopyName name = copy.look;
  name.texture = textureName;
  name.repeated = copy.tiles.across > 1 || copy.tiles.down > 1 || someKept;
  name.repeatsU = copy.tiles.across;
  name.repeatsV = copy.tiles.down;
  return copyName(name);
}

// What each material's faces are named in the model once the atlas holds their copies; false,
// after its message, when a texture's name is too long for its copy's.
bool materialCopies(const RunState& run, const CopyPlan& plan, std::vector<MaterialCopy>& copies) {
  const XFileData& model = run.model;
  copies.assign(model.materials.size(), MaterialCopy{});
  for (size_t m = 0; m < model.materials.size(); ++m) {
    const size_t c = plan.copyOfMaterial[m];
    if (c == kNone || !plan.copies[c].packed) continue;
    const PlannedCopy& copy = plan.copies[c];
    const MaterialData& material = model.materials[m];
    MaterialCopy& named = copies[m];
    named.named = true;
    named.swatch = copy.look.swatch;
    named.baked = copy.look.swatch || (run.options.bakeColors && bakesItsColor(material));
    named.tiles = copy.look.swatch ? FaceTiles{INT32_MAX, INT32_MAX} : copy.tiles;
    const bool someKept = !copy.look.swatch && plan.keys[copy.key].someKept;
    named.name = copyNameOf(copy, material.textureFileName, someKept);
    if (named.name.size() >= kModelNameSize) {
      printText<Text::copyNameTooLong>(material.textureFileName);
      return false;
    }
  }
  return true;
}

// Distinct images, each once with every name that shows it.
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

// The index of `image` among the distinct ones: of the same pixels met before, else added.
size_t distinctIndex(DistinctImages& distinct, RgbaImage image) {
  const size_t hash = pixelHash(image);
  for (auto [at, end] = distinct.byHash.equal_range(hash); at != end; ++at) {
    const RgbaImage& met = distinct.images[at->second];
    if (met.width == image.width && met.height == image.height && met.pixels == image.pixels) {
      return at->second;
    }
  }
  const size_t index = distinct.images.size();
  distinct.images.push_back(std::move(image));
  distinct.names.emplace_back();
  distinct.byHash.emplace(hash, index);
  return index;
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
  index = distinctIndex(distinct, std::move(image));
  if (identified) distinct.byFile.emplace(file, index);
  return true;
}

// Reads the image of each key a copy may hold, checking that the textures of one key show the
// same pixels; false, after its message, where one cannot be read or they differ.
bool readKeyImages(RunState& run, const std::vector<PackedTexture>& textures, CopyPlan& plan,
                   DistinctImages& sources) {
  const int32_t most = run.options.pack.settings.maxRepeat;
  for (const PlannedCopy& copy : plan.copies) {
    if (copy.look.swatch) continue;
    for (const auto& needed : copy.needs) {
      if (needed.first <= most && needed.second <= most) plan.keys[copy.key].wanted = true;
    }
  }
  std::map<std::string, size_t> keyIndex;
  for (size_t k = 0; k < plan.keys.size(); ++k) keyIndex.emplace(plan.keys[k].first->key, k);
  ProgressScope progress;
  size_t imagesRead = 0;
  size_t imagesToRead = 0;
  for (const PackedTexture& texture : textures) {
    imagesToRead += plan.keys[keyIndex.at(texture.key)].wanted;
  }
  showProgress<Text::progressImagesRead>(imagesRead, imagesToRead);
  // Per key, the texture whose image it took first.
  std::map<size_t, const PackedTexture*> imageGiver;
  for (const PackedTexture& texture : textures) {
    run.packedImagesRead.push_back(texture.foundPath);
    KeyPlan& key = plan.keys[keyIndex.at(texture.key)];
    if (!key.wanted) continue;
    size_t index = 0;
    if (!imageOf(texture, sources, index)) return false;
    // One frame name holds one image: alike names found in two files need the same pixels.
    if (key.image == kNone) {
      key.image = index;
      imageGiver[keyIndex.at(texture.key)] = &texture;
    } else if (key.image != index) {
      printText<Text::packNameTwoImages>(texture.materialName.c_str(),
                                         imageGiver[keyIndex.at(texture.key)]->foundPath.c_str(),
                                         texture.foundPath.c_str());
      return false;
    }
    showProgress<Text::progressImagesRead>(++imagesRead, imagesToRead);
  }
  return true;
}

// Decides the tiles of every copy from its key's image, and which keys keep faces out.
void decideTiles(CopyPlan& plan, const DistinctImages& sources, const PackSettings& settings) {
  for (PlannedCopy& copy : plan.copies) {
    if (copy.look.swatch) {
      copy.packed = true;
      continue;
    }
    KeyPlan& key = plan.keys[copy.key];
    if (key.wanted) {
      const RgbaImage& source = sources.images[key.image];
      copy.tiles = tilesOfCopy(copy, source.width, source.height, settings);
    } else {
      copy.tiles = FaceTiles{0, 0};
    }
    copy.packed = copy.tiles.across > 0;
    key.packed = key.packed || copy.packed;
    for (const auto& needed : copy.needs) {
      if (!copy.packed || needsMore(needed, copy.tiles)) key.someKept = true;
    }
  }
}

// The images of the packed copies, each distinct one once under all its names; a tiled copy's
// padding wraps, so it is never one image with an untiled one.
void makeCopies(const CopyPlan& plan, const DistinctImages& sources, DistinctImages& plain,
                DistinctImages& tiled) {
  for (const PlannedCopy& copy : plan.copies) {
    if (!copy.packed) continue;
    if (copy.look.swatch) {
      const size_t index = distinctIndex(plain, swatchImage(copy.look.color));
      addOnce(plain.names[index], copyNameOf(copy, "", false));
      continue;
    }
    const KeyPlan& key = plan.keys[copy.key];
    const RgbaImage& source = sources.images[key.image];
    RgbaImage image = copy.look.tinted ? tintedImage(source, copy.look.tint) : source;
    const bool tiles = copy.tiles.across > 1 || copy.tiles.down > 1;
    if (tiles) image = tiledImage(image, copy.tiles.across, copy.tiles.down);
    DistinctImages& distinct = tiles ? tiled : plain;
    const size_t index = distinctIndex(distinct, std::move(image));
    for (const std::string& name : copy.frameNames) {
      addOnce(distinct.names[index], copyNameOf(copy, name, key.someKept));
    }
  }
}

// Each distinct image under its least name, so that the layout does not depend on the models'
// order, with its pixels in `pixels` in the same order.
void imagesToPack(DistinctImages& distinct, bool wraps, std::vector<ImageToPack>& images,
                  std::vector<RgbaImage>& pixels) {
  for (size_t i = 0; i < distinct.images.size(); ++i) {
    std::vector<std::string>& names = distinct.names[i];
    std::sort(names.begin(), names.end());
    images.push_back(ImageToPack{names.front(), distinct.images[i].width, distinct.images[i].height,
                                 std::vector<std::string>(names.begin() + 1, names.end()), wraps});
    pixels.push_back(std::move(distinct.images[i]));
  }
}

// Reads the images of the textures whose copies the atlas holds, makes the copies (tiled where
// their faces repeat them, tinted where colours are baked, and swatches), lays them out and writes
// the pages and the description to temporary files (run.packedFiles), and says what each material's
// faces are named once they are placed; the textures kept out keep their own images.
// `nothingOnAPage`, after its note, where no copy goes on a page; `failed`, after its message, when
// an image cannot be read, a copy cannot be named, the layout fails or the files cannot be written.
PackResult readAndLayOut(RunState& run, const std::vector<PackedTexture>& textures, CopyPlan& plan,
                         AtlasLayout& layout, std::vector<MaterialCopy>& copies) {
  const PackRequest& request = run.options.pack;
  DistinctImages sources;
  if (!readKeyImages(run, textures, plan, sources)) return PackResult::failed;
  decideTiles(plan, sources, request.settings);
  std::vector<std::string> keptOut;
  for (const KeyPlan& key : plan.keys) {
    if (!key.someKept) continue;
    // Its own image stays in use, out of the atlas, for the faces no copy holds.
    if (!run.atlas.keptTextures.insert(key.first->key).second) continue;
    keptOut.push_back(key.first->key);
    if (key.packed) {
      printErrorText<Text::packSomeFacesKept>(key.first->materialName.c_str());
    } else {
      printText<Text::packKeptTexture>(key.first->materialName.c_str());
    }
  }
  DistinctImages plain;
  DistinctImages tiled;
  makeCopies(plan, sources, plain, tiled);
  sources = DistinctImages{};
  std::vector<ImageToPack> wanted;
  std::vector<RgbaImage> images;
  imagesToPack(plain, false, wanted, images);
  imagesToPack(tiled, true, wanted, images);
  if (wanted.empty()) {
    printErrorText<Text::packNothingOnAPage>();
    return PackResult::nothingOnAPage;
  }
  if (!materialCopies(run, plan, copies)) return PackResult::failed;
  PackError error;
  if (!layoutAtlas(wanted, request.settings, layout, error)) {
    printPackError(error);
    return PackResult::failed;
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
    return PackResult::failed;
  }
  return PackResult::built;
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

PackResult packAtlas(RunState& run) {
  std::vector<PackedTexture> textures;
  std::vector<size_t> textureOfMaterial;
  if (!findPackedTextures(run, textures, textureOfMaterial)) return PackResult::failed;
  CopyPlan plan = planCopies(run, textures, textureOfMaterial);
  AtlasLayout layout;
  std::vector<MaterialCopy> copies;
  const PackResult result = readAndLayOut(run, textures, plan, layout, copies);
  if (result != PackResult::built) return result;
  adoptLayout(run, layout);
  nameCopies(run.model, copies);
  return PackResult::built;
}
