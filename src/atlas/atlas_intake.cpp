#include <cstdio>
#include <exception>
#include <string>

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
  printText(Text::atlasPrompt);
  input.readLine(atlasPath);
  normaliseQuotes(atlasPath);
}

bool loadAtlasDocument(const std::string& path, AtlasDocument& document) {
  if (path.size() > kRunTextLimit) {
    // Too long for the run to hold: refused as a file that cannot be opened.
    printText(Text::cannotOpenFile);
    printText(Text::fileName, path.c_str());
    return false;
  }
  FileBytes bytes;
  if (!loadWholeFile(path.c_str(), bytes)) return false;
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
  AtlasDocument loaded;
  std::string where;
  if (!readAtlasEntries(parsed, loaded.entries, where)) {
    printText(Text::atlasShapeError, where.c_str());
    return false;
  }
  loaded.root = std::move(parsed);
  document = std::move(loaded);
  return true;
}

void runAtlasIntake(ConsoleInput& input, const std::string* givenPath, RunAtlas& atlas) {
  if (givenPath) {
    atlas.path = *givenPath;
  } else {
    askAtlasPath(input, atlas.path);
  }
  atlas.loaded = loadAtlasDocument(atlas.path, atlas.document);
  if (!atlas.loaded) {
    printText(Text::atlasNotFound, atlas.path.c_str());
    printText(Text::enterTexturesByHand);
    return;
  }
  printText(Text::atlasLoaded, atlas.path.c_str());
  readAtlasContents(atlas.document, atlas.frames, atlas.merged);
}
