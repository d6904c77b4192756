#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "atlas.h"

namespace {

// The parser recurses once per level and limits the depth of arrays only; a text nested
// deeper than kJsonNestingLimit is refused before objects in objects can exhaust the stack.
bool nestedWithinLimit(const char* text, size_t size) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < size; ++i) {
    char c = text[i];
    // Only the first value is parsed; what follows it is never looked at, however it nests.
    if (depth == 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '[' && c != '{') {
      return true;
    }
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kJsonNestingLimit) return false;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) return true;
    }
  }
  return true;
}

}  // namespace

void normaliseQuotes(std::string& path) {
  if (!path.empty() && path[0] == '"') path.erase(0, 1);
  for (char& c : path) {
    if (c == '"') c = ' ';
  }
}

void askAtlasPath(ConsoleInput& input, std::string& atlasPath) {
  printText<Text::atlasPrompt>();
  input.readLine(atlasPath);
  normaliseQuotes(atlasPath);
}

namespace {

// Loads one description file onto `document`; false after its error lines.
bool loadAtlasFile(const std::string& path, AtlasDocument& document,
                   std::vector<std::string>& relatedPages) {
  if (path.size() > kRunTextLimit) {
    // Too long for the run to hold: refused as a file that cannot be opened.
    printText<Text::cannotOpenFile>();
    printText<Text::fileName>(path.c_str());
    return false;
  }
  // Stamped before the read: a write after the stamp shows as a different stamp.
  AtlasDocument::DescriptionFile description;
  description.stamped = stampFile(path, description.stamp);
  FileBytes bytes;
  if (!loadWholeFile(path.c_str(), bytes)) return false;
  document.files.push_back(path);
  description.path = path;
  description.bytes.assign(bytes.data.get(), bytes.size);
  document.descriptions.push_back(std::move(description));
  // FNV-1a: enough to tell whether a file changed between two loads of one run.
  for (size_t i = 0; i < bytes.size; ++i) {
    document.fingerprint ^= static_cast<unsigned char>(bytes.data[i]);
    document.fingerprint *= 1099511628211u;
  }
  picojson::value parsed;
  std::string error;
  const char* first = bytes.data.get();
  if (!nestedWithinLimit(first, bytes.size)) return false;
  try {
    picojson::parse(parsed, first, first + bytes.size, &error);
  } catch (const std::exception&) {
    // The parser throws for a number beyond a double's range (1e400): a malformed text as well.
    return false;
  }
  if (!error.empty()) return false;
  std::string where;
  if (!readAtlasFile(parsed, path, document, relatedPages, where)) {
    printText<Text::atlasShapeError>(where.c_str());
    return false;
  }
  return true;
}

}  // namespace

AtlasLoad loadAtlasDocument(const std::string& path, AtlasDocument& document) {
  AtlasDocument loaded;
  loaded.fingerprint = 14695981039346656037u;
  std::vector<std::string> relatedPages;
  if (!loadAtlasFile(path, loaded, relatedPages)) return AtlasLoad::unreadable;
  // The other pages of a multipack, named relative to this one, each once.
  const std::string folder = folderOfPath(path);
  std::set<std::string> seen = {path.substr(folder.size())};
  for (const std::string& page : relatedPages) {
    if (!seen.insert(page).second) continue;
    std::vector<std::string> theirs;
    const std::string pagePath = folder + page;
    if (!loadAtlasFile(pagePath, loaded, theirs)) {
      printText<Text::atlasPageMissing>(pagePath.c_str());
      return AtlasLoad::pageMissing;
    }
  }
  for (size_t i = 0; i < loaded.entries.size(); ++i) {
    loaded.firstEntryByName.emplace(loaded.entries[i].name, i);
    std::string mapped = loaded.entries[i].name;
    mapTextureName(mapped);
    loaded.firstEntryByMappedName.emplace(std::move(mapped), i);
  }
  document = std::move(loaded);
  return AtlasLoad::loaded;
}

namespace {

// Whether a file holds exactly `bytes` now; read without a message, as a load's check.
bool holdsBytes(const std::string& path, const std::string& bytes) {
  FileBytes now;
  size_t fileSize = 0;
  return readFileStart(path.c_str(), bytes.size() + 1, now, fileSize) == FileReadStatus::ok &&
         fileSize == bytes.size() && std::memcmp(now.data.get(), bytes.data(), bytes.size()) == 0;
}

// Whether a description file holds what it held when read: its stamp tells when it can, a run
// over many files then looks at the file without reading it; its bytes tell otherwise.
bool holdsSameBytes(const AtlasDocument::DescriptionFile& description, bool& toldByStamp) {
  FileStamp now;
  toldByStamp = description.stamped && stampIsSettled(description.stamp) &&
                stampFile(description.path, now) && now == description.stamp;
  return toldByStamp || holdsBytes(description.path, description.bytes);
}

}  // namespace

AtlasLoad reloadAtlasDocument(const std::string& path, AtlasDocument& document,
                              bool* toldByStamps) {
  const auto& descriptions = document.descriptions;
  bool same =
      !descriptions.empty() && !document.measuredImages && descriptions.front().path == path;
  bool stamps = same;
  for (size_t i = 0; same && i < descriptions.size(); ++i) {
    bool toldByStamp = false;
    same = holdsSameBytes(descriptions[i], toldByStamp);
    stamps = stamps && toldByStamp;
  }
  if (toldByStamps) *toldByStamps = same && stamps;
  return same ? AtlasLoad::loaded : loadAtlasDocument(path, document);
}

bool runAtlasIntake(ConsoleInput& input, const std::string* givenPath, RunAtlas& atlas) {
  // The lines that name the path show it as given or typed; the run goes on with what opened.
  std::string shownPath;
  if (givenPath) {
    shownPath = *givenPath;
    atlas.path = *givenPath;
  } else {
    askAtlasPath(input, shownPath);
    atlas.path = atlasPathToOpen(shownPath);
  }
  AtlasLoad load = loadAtlasDocument(atlas.path, atlas.document);
  if (load == AtlasLoad::pageMissing) return false;
  atlas.loaded = load == AtlasLoad::loaded;
  if (!atlas.loaded) {
    printText<Text::atlasNotFound>(shownPath.c_str());
    printText<Text::enterTexturesByHand>();
    return true;
  }
  printText<Text::atlasLoaded>(shownPath.c_str());
  readAtlasContents(atlas.document, atlas.frames, atlas.pages);
  atlas.keptTextures.insert(atlas.document.keptOut.begin(), atlas.document.keptOut.end());
  return true;
}
