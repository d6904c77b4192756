#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "../atlas/atlas.h"
#include "../platform/platform.h"
#include "pack.h"

namespace {

// Exporters write either separator, whatever system the model is read on.
bool isNameSeparator(char c) {
  return c == '/' || c == '\\';
}

bool isCp932Lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// One folder or file name of a texture name: its bytes as written, and the form names are
// compared in (UTF-8, ASCII letters in lower case).
struct NameComponent {
  std::string bytes;
  std::string key;
};

std::string comparisonKey(const std::string& utf8) {
  std::string key = utf8;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

struct TextureNameParts {
  bool rooted = false;  // starts at a root ("/x", "\x", "C:\x")
  std::string drive;    // "C:" where the name starts with a drive
  std::vector<NameComponent> components;
};

// Cuts a name at its separators. A CP932 name is cut character by character: its second bytes
// may be 0x5C, which is no separator there.
TextureNameParts partsOf(const std::string& name) {
  const bool cp932 = nameInUtf8(name) != name;
  TextureNameParts parts;
  size_t start = 0;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    parts.drive = name.substr(0, 2);
    start = 2;
  }
  parts.rooted = start < name.size() && isNameSeparator(name[start]);
  std::vector<std::string> pieces(1);
  for (size_t i = start; i < name.size(); ++i) {
    if (cp932 && isCp932Lead(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
      pieces.back() += name.substr(i, 2);
      ++i;
    } else if (isNameSeparator(name[i])) {
      pieces.emplace_back();
    } else {
      pieces.back() += name[i];
    }
  }
  for (const std::string& piece : pieces) {
    if (piece.empty() || piece == ".") continue;
    std::string utf8 = piece;
    if (cp932) cp932ToUtf8(piece, utf8);
    parts.components.push_back({piece, comparisonKey(utf8)});
  }
  return parts;
}

const char kJoin = kPathSeparators[0];

std::string asFolder(const std::string& folder) {
  if (folder.empty() || std::string(kPathSeparators).find(folder.back()) != std::string::npos) {
    return folder;
  }
  return folder + kJoin;
}

// The names of `folder` by their comparison form, listed on the first look into it.
const std::unordered_map<std::string, std::vector<std::string>>& namesByKey(
    FolderListings& listings, const std::string& folder) {
  auto [at, added] = listings.folders.try_emplace(folder);
  if (added) {
    std::vector<std::string> names = listings.files.namesIn(folder);
    std::sort(names.begin(), names.end());
    for (std::string& name : names) {
      at->second[comparisonKey(nameInUtf8(name))].push_back(std::move(name));
    }
  }
  return at->second;
}

// The name in `folder` that stands for `component`: the one written so, else the first in byte
// order that differs only in ASCII letter case or encoding, of the kind wanted.
bool findComponent(FolderListings& listings, const std::string& folder,
                   const NameComponent& component, PathKind wanted, std::string& found) {
  const FileQuery& files = listings.files;
  if (files.kindOf(folder + component.bytes) == wanted) {
    found = component.bytes;
    return true;
  }
  const auto& names = namesByKey(listings, folder);
  auto alike = names.find(component.key);
  if (alike == names.end()) return false;
  for (const std::string& name : alike->second) {
    if (files.kindOf(folder + name) == wanted) {
      found = name;
      return true;
    }
  }
  return false;
}

// Follows the components from `folder`; the path found, or empty.
std::string resolve(FolderListings& listings, const std::string& folder,
                    const std::vector<NameComponent>& components) {
  std::string path = folder;
  for (size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    std::string name;
    if (!findComponent(listings, path, components[i], last ? PathKind::file : PathKind::folder,
                       name)) {
      return std::string();
    }
    path += name;
    if (!last) path += kJoin;
  }
  return path;
}

// The path as the name writes it from `folder`, to tell the user where it was looked for.
std::string written(const std::string& folder, const std::vector<NameComponent>& components) {
  std::string path = folder;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) path += kJoin;
    path += components[i].bytes;
  }
  return path;
}

// The folder a rooted or drive name starts from on this system; false where it names none.
bool startOf(const TextureNameParts& parts, const std::string& modelFolder, std::string& folder) {
#ifdef _WIN32
  folder = parts.drive + (parts.rooted ? std::string(1, kJoin) : std::string());
  if (parts.drive.empty() && !parts.rooted) folder = asFolder(modelFolder);
  return true;
#else
  // A drive means another machine's disk: the name as a path names nothing here.
  if (!parts.drive.empty()) return false;
  folder = parts.rooted ? std::string(1, kJoin) : asFolder(modelFolder);
  return true;
#endif
}

}  // namespace

PathKind SystemFileQuery::kindOf(const std::string& path) const {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(systemPath(path), error);
  if (error) return PathKind::missing;
  if (std::filesystem::is_regular_file(status)) return PathKind::file;
  if (std::filesystem::is_directory(status)) return PathKind::folder;
  return PathKind::missing;
}

std::vector<std::string> SystemFileQuery::namesIn(const std::string& folder) const {
  std::vector<std::string> names;
#ifndef _WIN32
  std::error_code error;
  std::filesystem::directory_iterator entry(systemPath(folder.empty() ? "." : folder), error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
#else
  (void)folder;
#endif
  return names;
}

ImageSearch findTextureImage(const std::string& textureName, const std::string& modelFolder,
                             const std::vector<std::string>& extraFolders,
                             FolderListings& listings) {
  ImageSearch search;
  const TextureNameParts parts = partsOf(textureName);
  if (parts.components.empty()) return search;
  auto tryPlace = [&](const std::string& folder, const std::vector<NameComponent>& components) {
    std::string place = written(folder, components);
    if (std::find(search.looked.begin(), search.looked.end(), place) != search.looked.end()) {
      return false;
    }
    search.path = resolve(listings, folder, components);
    if (!search.path.empty()) return search.found = true;
    search.looked.push_back(place);
    return false;
  };
  std::string start;
  if (startOf(parts, modelFolder, start) && tryPlace(start, parts.components)) return search;
  // Models made inside a game's folder name their textures from its root: each folder searched
  // may hold any tail of the name.
  auto trySuffixes = [&](const std::string& folder) {
    for (auto first = parts.components.begin(); first != parts.components.end(); ++first) {
      // A tail that goes up first names a place outside the folder searched.
      if (first->bytes == "..") continue;
      if (tryPlace(folder, std::vector<NameComponent>(first, parts.components.end()))) return true;
    }
    return false;
  };
  if (trySuffixes(asFolder(modelFolder))) return search;
  for (const std::string& folder : extraFolders) {
    if (trySuffixes(asFolder(folder))) return search;
  }
  return search;
}
