#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "../platform/platform.h"
#include "atlas.h"

namespace {

const picojson::object& membersOf(const picojson::value& value, const char* name) {
  return value.get<picojson::object>().at(name).get<picojson::object>();
}

int32_t integerMember(const picojson::object& object, const char* name) {
  return atlasInteger(object.at(name).get<double>());
}

std::string cutToRunLimit(const std::string& text) { return text.substr(0, kRunTextLimit); }

// Checks one member of an object; appends its name to `where` when it is missing or of the
// wrong type.
template <typename Type>
bool hasMember(const picojson::object& object, const char* name, std::string& where) {
  auto found = object.find(name);
  if (found != object.end() && found->second.is<Type>()) return true;
  where += name;
  return false;
}

}  // namespace

void appendFrame(AtlasFrameList& list, AtlasFrame frame) {
  list.firstFrameByName.emplace(frame.name, list.frames.size());
  list.frames.push_back(std::move(frame));
}

const AtlasFrame* findFrame(const AtlasFrameList& list, const std::string& name) {
  auto found = list.firstFrameByName.find(name);
  return found == list.firstFrameByName.end() ? nullptr : &list.frames[found->second];
}

void mapTextureName(std::string& name) {
  size_t last = name.rfind(".tga");
  if (last == std::string::npos || last == 0) return;
  name.resize(last);
  name += ".png";
}

int32_t atlasInteger(double value) {
  double truncated = std::trunc(value);
  if (!(truncated > INT32_MIN)) return std::isnan(truncated) ? 0 : INT32_MIN;
  if (truncated > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(truncated);
}

std::string findAtlasShapeError(const picojson::value& document) {
  if (!document.is<picojson::object>()) return "root";
  const picojson::object& root = document.get<picojson::object>();
  std::string where;
  if (!hasMember<picojson::object>(root, "frames", where)) return where;
  for (const auto& [name, entry] : root.at("frames").get<picojson::object>()) {
    std::string at = "frames/" + cutToRunLimit(name);
    if (!entry.is<picojson::object>()) return at;
    const picojson::object& frame = entry.get<picojson::object>();
    at += "/";
    for (const char* part : {"frame", "sourceSize"}) {
      where = at;
      if (!hasMember<picojson::object>(frame, part, where)) return where;
    }
    const picojson::object& rectangle = frame.at("frame").get<picojson::object>();
    const picojson::object& size = frame.at("sourceSize").get<picojson::object>();
    for (const char* coordinate : {"x", "y"}) {
      where = at + "frame/";
      if (!hasMember<double>(rectangle, coordinate, where)) return where;
    }
    for (const char* extent : {"w", "h"}) {
      where = at + "sourceSize/";
      if (!hasMember<double>(size, extent, where)) return where;
    }
  }
  where.clear();
  if (!hasMember<picojson::object>(root, "meta", where)) return where;
  const picojson::object& meta = root.at("meta").get<picojson::object>();
  where = "meta/";
  if (!hasMember<std::string>(meta, "image", where)) return where;
  where = "meta/";
  if (!hasMember<picojson::object>(meta, "size", where)) return where;
  for (const char* extent : {"w", "h"}) {
    where = "meta/size/";
    if (!hasMember<double>(meta.at("size").get<picojson::object>(), extent, where)) return where;
  }
  return "";
}

void readAtlasContents(AtlasFrameList& frames, std::string& mergedImageName, int32_t& mergedWidth,
                       int32_t& mergedHeight) {
  assert(findAtlasShapeError(atlasDocument).empty());
  // The object keeps its members in ascending byte order, which is the frame list's order.
  for (const auto& [memberName, entry] : membersOf(atlasDocument, "frames")) {
    const picojson::object& frame = entry.get<picojson::object>();
    const picojson::object& rectangle = frame.at("frame").get<picojson::object>();
    const picojson::object& size = frame.at("sourceSize").get<picojson::object>();
    AtlasFrame added;
    added.name = cutToRunLimit(memberName);
    mapTextureName(added.name);
    added.width = integerMember(size, "w");
    added.height = integerMember(size, "h");
    added.startX = integerMember(rectangle, "x");
    added.startY = integerMember(rectangle, "y");
    appendFrame(frames, std::move(added));
  }
  const picojson::object& meta = membersOf(atlasDocument, "meta");
  mergedImageName = cutToRunLimit(meta.at("image").get<std::string>());
  consolePrint("結合後テクスチャファイル[%s]\n", mergedImageName.c_str());
  const picojson::object& mergedSize = meta.at("size").get<picojson::object>();
  mergedWidth = integerMember(mergedSize, "w");
  mergedHeight = integerMember(mergedSize, "h");
}

bool atlasHasFrame(const std::string& name) {
  const picojson::object& frames = membersOf(atlasDocument, "frames");
  return frames.find(name) != frames.end();
}
