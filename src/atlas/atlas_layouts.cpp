#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../platform/platform.h"
#include "atlas.h"

namespace {

// Finds a member of the expected type; on failure names it after `where`.
template <typename Type>
const Type* member(const picojson::object& object, const char* name, const std::string& at,
                   std::string& where) {
  auto found = object.find(name);
  if (found != object.end() && found->second.is<Type>()) return &found->second.get<Type>();
  where = at + name;
  return nullptr;
}

bool readNumber(const picojson::object& object, const char* name, const std::string& at,
                double& value, std::string& where) {
  const double* number = member<double>(object, name, at, where);
  if (number) value = *number;
  return number != nullptr;
}

// What a number of the description may be; anything else is a shape error naming it, as garbage
// in would be garbage coordinates out.
enum class NumberKind {
  position,    // a whole 32-bit pixel position
  size,        // not negative, within 32 bits
  sourceSize,  // above zero, within 32 bits: a texture has pixels
};

bool acceptable(double value, NumberKind kind) {
  if (!std::isfinite(value) || value >= 2147483648.0 || value < -2147483648.0) return false;
  if (kind == NumberKind::size) return value >= 0.0;
  if (kind == NumberKind::sourceSize) return value > 0.0;
  return true;
}

bool readNumber(const picojson::object& object, const char* name, const std::string& at,
                NumberKind kind, double& value, std::string& where) {
  if (!readNumber(object, name, at, value, where)) return false;
  if (acceptable(value, kind)) return true;
  where = at + name;
  return false;
}

// A member that is a number, or nothing.
const double* optionalNumber(const picojson::object& object, const char* name) {
  auto found = object.find(name);
  return found != object.end() && found->second.is<double>() ? &found->second.get<double>()
                                                             : nullptr;
}

// Reads one frame's members; `at` names the frame in messages.
bool readEntry(const picojson::object& frame, const std::string& at, AtlasEntry& entry,
               std::string& where) {
  PackedFrame& packing = entry.packing;
  const picojson::object* rectangle = member<picojson::object>(frame, "frame", at, where);
  if (!rectangle) return false;
  const picojson::object* size = member<picojson::object>(frame, "sourceSize", at, where);
  if (!size) return false;
  if (!readNumber(*rectangle, "x", at + "frame/", NumberKind::position, packing.x, where) ||
      !readNumber(*rectangle, "y", at + "frame/", NumberKind::position, packing.y, where) ||
      !readNumber(*size, "w", at + "sourceSize/", NumberKind::sourceSize, packing.sourceWidth,
                  where) ||
      !readNumber(*size, "h", at + "sourceSize/", NumberKind::sourceSize, packing.sourceHeight,
                  where)) {
    return false;
  }
  const double* width = optionalNumber(*rectangle, "w");
  const double* height = optionalNumber(*rectangle, "h");
  for (const auto& [value, name] : {std::pair{width, "w"}, std::pair{height, "h"}}) {
    if (value && !acceptable(*value, NumberKind::size)) {
      where = at + "frame/" + name;
      return false;
    }
  }
  packing.sized = width && height;
  packing.width = packing.sized ? *width : packing.sourceWidth;
  packing.height = packing.sized ? *height : packing.sourceHeight;
  // A trimmed frame's pixels start inside its source image: the source image then starts that
  // far before the frame. Without a readable offset nothing moves.
  auto offset = frame.find("spriteSourceSize");
  if (offset != frame.end() && offset->second.is<picojson::object>()) {
    const picojson::object& sprite = offset->second.get<picojson::object>();
    const double* x = optionalNumber(sprite, "x");
    const double* y = optionalNumber(sprite, "y");
    for (const auto& [value, name] : {std::pair{x, "x"}, std::pair{y, "y"}}) {
      if (value && !acceptable(*value, NumberKind::position)) {
        where = at + "spriteSourceSize/" + name;
        return false;
      }
    }
    if (x && y) {
      packing.trimX = *x;
      packing.trimY = *y;
    }
  }
  auto rotated = frame.find("rotated");
  packing.rotated =
      rotated != frame.end() && rotated->second.is<bool>() && rotated->second.get<bool>();
  return true;
}

bool byName(const AtlasEntry& a, const AtlasEntry& b) {
  return a.name < b.name;
}

// The array layout: each frame names its image in "filename". Ordered as the hash layout orders
// its members; a repeated name keeps its last frame, as a repeated member does.
bool readFrameArray(const picojson::array& list, const std::string& at, size_t page,
                    std::vector<AtlasEntry>& entries, std::string& where) {
  std::vector<AtlasEntry> read;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string position = at + std::to_string(i);
    if (!list[i].is<picojson::object>()) {
      where = position;
      return false;
    }
    const picojson::object& frame = list[i].get<picojson::object>();
    const std::string* filename = member<std::string>(frame, "filename", position + "/", where);
    if (!filename) return false;
    AtlasEntry entry;
    entry.name = *filename;
    entry.page = page;
    if (!readEntry(frame, position + "/", entry, where)) return false;
    read.push_back(std::move(entry));
  }
  std::stable_sort(read.begin(), read.end(), byName);
  for (size_t i = 0; i < read.size(); ++i) {
    if (i + 1 < read.size() && read[i + 1].name == read[i].name) continue;
    entries.push_back(std::move(read[i]));
  }
  return true;
}

// The hash layout: the object keeps its members in ascending byte order, the frame list's order.
bool readFrameObject(const picojson::object& members, size_t page, std::vector<AtlasEntry>& entries,
                     std::string& where) {
  for (const auto& [name, value] : members) {
    std::string at = "frames/" + name.substr(0, kRunTextLimit);
    if (!value.is<picojson::object>()) {
      where = at;
      return false;
    }
    AtlasEntry entry;
    entry.name = name;
    entry.page = page;
    if (!readEntry(value.get<picojson::object>(), at + "/", entry, where)) return false;
    entries.push_back(std::move(entry));
  }
  return true;
}

// A page's size as "size" gives it, or, where it has no "size" at all, as the header of its
// image beside the description says.
bool readPageSize(const picojson::object& page, const std::string& at, const std::string& imagePath,
                  MergedTexture& merged, AtlasDocument& document, std::string& where) {
  if (page.find("size") == page.end()) {
    document.measuredImages = true;
    if (readImageSize(imagePath, merged.width, merged.height)) {
      document.files.push_back(imagePath);
      return true;
    }
  }
  const picojson::object* size = member<picojson::object>(page, "size", at, where);
  double width = 0.0;
  double height = 0.0;
  if (!size || !readNumber(*size, "w", at + "size/", NumberKind::size, width, where) ||
      !readNumber(*size, "h", at + "size/", NumberKind::size, height, where)) {
    return false;
  }
  merged.width = atlasInteger(width);
  merged.height = atlasInteger(height);
  return true;
}

// The multi-page layout: "textures" holds the pages, each with its image, size and frames.
bool readPages(const picojson::array& pages, const std::string& folder, AtlasDocument& document,
               std::string& where) {
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string at = "textures/" + std::to_string(i);
    if (!pages[i].is<picojson::object>()) {
      where = at;
      return false;
    }
    const picojson::object& page = pages[i].get<picojson::object>();
    at += "/";
    MergedTexture merged;
    const std::string* image = member<std::string>(page, "image", at, where);
    if (!image) return false;
    if (!isWritableImageName(*image)) {
      where = at + "image";
      return false;
    }
    merged.imageName = *image;
    if (!readPageSize(page, at, folder + *image, merged, document, where)) return false;
    const picojson::array* frames = member<picojson::array>(page, "frames", at, where);
    if (!frames) return false;
    if (!readFrameArray(*frames, at + "frames/", document.pages.size(), document.entries, where)) {
      return false;
    }
    document.pages.push_back(std::move(merged));
  }
  return true;
}

// The file's own name with ".png", when that image is beside it: where an export left out
// "meta"→"image".
bool imageBesideDescription(const std::string& jsonPath, std::string& imageName,
                            AtlasDocument& document) {
  std::string folder = folderOfPath(jsonPath);
  std::string name = jsonPath.substr(folder.size());
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  name += ".png";
  int32_t width = 0;
  int32_t height = 0;
  document.measuredImages = true;
  if (!readImageSize(folder + name, width, height)) return false;
  imageName = name;
  document.files.push_back(folder + name);
  return true;
}

// The names a packing run kept out of the atlas; anything else there is passed over.
void readKeptOut(const picojson::object& description, AtlasDocument& document) {
  auto meta = description.find("meta");
  if (meta == description.end() || !meta->second.is<picojson::object>()) return;
  const picojson::object& members = meta->second.get<picojson::object>();
  auto kept = members.find("kept_out");
  if (kept == members.end() || !kept->second.is<picojson::array>()) return;
  for (const picojson::value& name : kept->second.get<picojson::array>()) {
    if (name.is<std::string>()) {
      document.keptOut.push_back(name.get<std::string>().substr(0, kRunTextLimit));
    }
  }
}

}  // namespace

bool readAtlasFile(const picojson::value& root, const std::string& jsonPath,
                   AtlasDocument& document, std::vector<std::string>& relatedPages,
                   std::string& where) {
  relatedPages.clear();
  if (!root.is<picojson::object>()) {
    where = "root";
    return false;
  }
  const picojson::object& description = root.get<picojson::object>();
  const std::string folder = folderOfPath(jsonPath);
  readKeptOut(description, document);
  auto frames = description.find("frames");
  auto textures = description.find("textures");
  if (frames == description.end() && textures != description.end() &&
      textures->second.is<picojson::array>()) {
    return readPages(textures->second.get<picojson::array>(), folder, document, where);
  }
  const size_t page = document.pages.size();
  if (frames != description.end() && frames->second.is<picojson::array>()) {
    if (!readFrameArray(frames->second.get<picojson::array>(), "frames/", page, document.entries,
                        where)) {
      return false;
    }
  } else {
    const picojson::object* members = member<picojson::object>(description, "frames", "", where);
    if (!members || !readFrameObject(*members, page, document.entries, where)) return false;
  }
  const picojson::object* meta = member<picojson::object>(description, "meta", "", where);
  if (!meta) return false;
  MergedTexture merged;
  if (meta->find("image") == meta->end() &&
      imageBesideDescription(jsonPath, merged.imageName, document)) {
    // Taken from beside the description.
  } else {
    const std::string* image = member<std::string>(*meta, "image", "meta/", where);
    if (!image) return false;
    if (!isWritableImageName(*image)) {
      where = "meta/image";
      return false;
    }
    merged.imageName = *image;
  }
  if (!readPageSize(*meta, "meta/", folder + merged.imageName, merged, document, where)) {
    return false;
  }
  auto related = meta->find("related_multi_packs");
  if (related != meta->end() && related->second.is<picojson::array>()) {
    for (const picojson::value& other : related->second.get<picojson::array>()) {
      if (other.is<std::string>()) relatedPages.push_back(other.get<std::string>());
    }
  }
  document.pages.push_back(std::move(merged));
  return true;
}

bool isWritableImageName(const std::string& name) {
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}
