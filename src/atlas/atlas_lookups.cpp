#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "../platform/platform.h"
#include "atlas.h"

namespace {

std::string cutToRunLimit(const std::string& text) {
  return text.substr(0, kRunTextLimit);
}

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

// Reads one frame's members; `at` names the frame in messages.
bool readEntry(const picojson::object& frame, const std::string& at, AtlasEntry& entry,
               std::string& where) {
  const picojson::object* rectangle = member<picojson::object>(frame, "frame", at, where);
  if (!rectangle) return false;
  const picojson::object* size = member<picojson::object>(frame, "sourceSize", at, where);
  if (!size) return false;
  if (!readNumber(*rectangle, "x", at + "frame/", entry.frameX, where) ||
      !readNumber(*rectangle, "y", at + "frame/", entry.frameY, where) ||
      !readNumber(*size, "w", at + "sourceSize/", entry.sourceWidth, where) ||
      !readNumber(*size, "h", at + "sourceSize/", entry.sourceHeight, where)) {
    return false;
  }
  // A trimmed frame's pixels start inside its source image: the source image then starts that
  // far before the frame. Without a readable offset nothing moves.
  auto offset = frame.find("spriteSourceSize");
  if (offset != frame.end() && offset->second.is<picojson::object>()) {
    const picojson::object& sprite = offset->second.get<picojson::object>();
    auto x = sprite.find("x");
    auto y = sprite.find("y");
    if (x != sprite.end() && x->second.is<double>() && y != sprite.end() &&
        y->second.is<double>()) {
      entry.trimX = x->second.get<double>();
      entry.trimY = y->second.get<double>();
    }
  }
  auto rotated = frame.find("rotated");
  entry.rotated =
      rotated != frame.end() && rotated->second.is<bool>() && rotated->second.get<bool>();
  return true;
}

bool byName(const AtlasEntry& a, const AtlasEntry& b) {
  return a.name < b.name;
}

}  // namespace

void appendFrame(AtlasFrameList& list, AtlasFrame frame) {
  list.firstFrameByName.emplace(frame.name, list.frames.size());
  list.frames.push_back(std::move(frame));
}

size_t matchFrameName(const RunAtlas& atlas, NameMatch mode, const std::string& textureName) {
  if (mode == NameMatch::memberNames) {
    const std::vector<AtlasEntry>& entries = atlas.document.entries;
    AtlasEntry probe;
    probe.name = textureName;
    auto found = std::lower_bound(entries.begin(), entries.end(), probe, byName);
    bool matched = found != entries.end() && found->name == textureName;
    return matched ? static_cast<size_t>(found - entries.begin()) : kNoFrame;
  }
  const AtlasFrameList& list = atlas.frames;
  auto found = list.firstFrameByName.find(textureName);
  return found == list.firstFrameByName.end() ? kNoFrame : found->second;
}

const AtlasFrame* findFrame(const RunAtlas& atlas, const std::string& textureName) {
  size_t at = matchFrameName(atlas, NameMatch::frameNames, textureName);
  return at == kNoFrame ? nullptr : &atlas.frames.frames[at];
}

void mapTextureName(std::string& name) {
  size_t last = name.rfind(".tga");
  if (last == std::string::npos || last == 0) return;
  name.resize(last);
  name += ".png";
}

int32_t atlasInteger(double value) {
  double truncated = std::trunc(value);
  if (std::isnan(truncated)) return 0;
  if (truncated <= INT32_MIN) return INT32_MIN;
  if (truncated >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(truncated);
}

bool readAtlasEntries(const picojson::value& root, std::vector<AtlasEntry>& entries,
                      std::string& where) {
  entries.clear();
  if (!root.is<picojson::object>()) {
    where = "root";
    return false;
  }
  const picojson::object& document = root.get<picojson::object>();
  auto frames = document.find("frames");
  if (frames != document.end() && frames->second.is<picojson::array>()) {
    // The array layout: each frame names its image in "filename".
    const picojson::array& list = frames->second.get<picojson::array>();
    for (size_t i = 0; i < list.size(); ++i) {
      std::string at = "frames/" + std::to_string(i);
      if (!list[i].is<picojson::object>()) {
        where = at;
        return false;
      }
      const picojson::object& frame = list[i].get<picojson::object>();
      const std::string* filename = member<std::string>(frame, "filename", at + "/", where);
      if (!filename) return false;
      AtlasEntry entry;
      entry.name = *filename;
      if (!readEntry(frame, at + "/", entry, where)) return false;
      entries.push_back(std::move(entry));
    }
    // Ordered as the hash layout orders its members; a repeated name keeps its last frame, as a
    // repeated member does.
    std::stable_sort(entries.begin(), entries.end(), byName);
    std::vector<AtlasEntry> unique;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i + 1 < entries.size() && entries[i + 1].name == entries[i].name) continue;
      unique.push_back(std::move(entries[i]));
    }
    entries = std::move(unique);
  } else {
    const picojson::object* members = member<picojson::object>(document, "frames", "", where);
    if (!members) return false;
    // The object keeps its members in ascending byte order, the frame list's order.
    for (const auto& [name, value] : *members) {
      std::string at = "frames/" + cutToRunLimit(name);
      if (!value.is<picojson::object>()) {
        where = at;
        return false;
      }
      AtlasEntry entry;
      entry.name = name;
      if (!readEntry(value.get<picojson::object>(), at + "/", entry, where)) return false;
      entries.push_back(std::move(entry));
    }
  }
  const picojson::object* meta = member<picojson::object>(document, "meta", "", where);
  if (!meta || !member<std::string>(*meta, "image", "meta/", where)) return false;
  const picojson::object* size = member<picojson::object>(*meta, "size", "meta/", where);
  double unused = 0.0;
  return size && readNumber(*size, "w", "meta/size/", unused, where) &&
         readNumber(*size, "h", "meta/size/", unused, where);
}

void readAtlasContents(const AtlasDocument& document, AtlasFrameList& frames,
                       MergedTexture& merged) {
  for (const AtlasEntry& entry : document.entries) {
    AtlasFrame added;
    added.name = cutToRunLimit(entry.name);
    mapTextureName(added.name);
    added.width = atlasInteger(entry.sourceWidth);
    added.height = atlasInteger(entry.sourceHeight);
    added.startX = atlasInteger(entry.frameX - entry.trimX);
    added.startY = atlasInteger(entry.frameY - entry.trimY);
    if (entry.rotated) {
      printText(Text::rotatedFrame, cutToRunLimit(entry.name).c_str());
    }
    appendFrame(frames, std::move(added));
  }
  const picojson::object& meta =
      document.root.get<picojson::object>().at("meta").get<picojson::object>();
  merged.imageName = cutToRunLimit(meta.at("image").get<std::string>());
  printText(Text::mergedTextureName, merged.imageName.c_str());
  const picojson::object& mergedSize = meta.at("size").get<picojson::object>();
  merged.width = atlasInteger(mergedSize.at("w").get<double>());
  merged.height = atlasInteger(mergedSize.at("h").get<double>());
}
