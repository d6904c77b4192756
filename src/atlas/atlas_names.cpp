#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "../platform/platform.h"
#include "atlas.h"

namespace {

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

// A name's folders, "." and empty ones dropped, and its file name.
struct NameParts {
  std::vector<std::string> folders;
  std::string key;  // the file name without its extension, ASCII letters in lower case
};

// The parts of a name in its UTF-8 form, where "/" and "\" both end a folder.
NameParts partsOf(const std::string& name) {
  const std::string text = nameInUtf8(name);
  NameParts parts;
  std::string component;
  for (char c : text) {
    if (!isSeparator(c)) {
      component.push_back(c);
      continue;
    }
    if (!component.empty() && component != ".") parts.folders.push_back(component);
    component.clear();
  }
  size_t dot = component.rfind('.');
  if (dot != std::string::npos && dot > 0) component.resize(dot);
  for (char& c : component) c = lowerAscii(c);
  parts.key = component;
  return parts;
}

// How many folders, counted from the innermost, two names share.
size_t foldersAgreeing(const NameParts& a, const NameParts& b) {
  size_t agreeing = 0;
  while (agreeing < a.folders.size() && agreeing < b.folders.size() &&
         equalIgnoringAsciiCase(a.folders[a.folders.size() - 1 - agreeing],
                                b.folders[b.folders.size() - 1 - agreeing])) {
    ++agreeing;
  }
  return agreeing;
}

size_t nameCount(const RunAtlas& atlas, NameMatch mode) {
  return mode == NameMatch::memberNames ? atlas.document.entries.size()
                                        : atlas.frames.frames.size();
}

size_t positionIn(const std::unordered_map<std::string, size_t>& index, const std::string& name) {
  auto found = index.find(name);
  return found == index.end() ? kNoFrame : found->second;
}

// The position of the first entry named exactly `name`, or kNoFrame. A member is found by its
// name as written, else by its name as the frame list maps it, as the material's name is mapped.
size_t exactPosition(const RunAtlas& atlas, NameMatch mode, const std::string& name) {
  if (mode == NameMatch::frameNames) return positionIn(atlas.frames.firstFrameByName, name);
  const size_t position = positionIn(atlas.document.firstEntryByName, name);
  return position != kNoFrame ? position : positionIn(atlas.document.firstEntryByMappedName, name);
}

// Whether a name is a copy's, which a packing run made of a texture: not one to match loosely.
bool namesACopy(const std::string& name) {
  return copySuffixStart(name) < name.size();
}

FrameMatch looseMatch(const RunAtlas& atlas, NameMatch mode, const std::string& textureName) {
  const NameParts texture = partsOf(textureName);
  FrameMatch match;
  if (namesACopy(textureName)) return match;
  size_t best = 0;
  for (size_t i = 0; i < nameCount(atlas, mode); ++i) {
    const std::string& name = frameNameAt(atlas, mode, i);
    // Only the first frame of a name takes part, as only it is found by name; a copy's frame is
    // found by its whole name, the texture's own name being its own image's.
    if (exactPosition(atlas, mode, name) != i || namesACopy(name)) continue;
    const NameParts frame = partsOf(name);
    if (frame.key != texture.key) continue;
    size_t agreeing = foldersAgreeing(texture, frame);
    if (match.candidates.empty() || agreeing > best) {
      match.candidates.clear();
      best = agreeing;
    }
    if (agreeing == best) match.candidates.push_back(i);
  }
  if (match.candidates.size() == 1) {
    match.position = match.candidates.front();
    match.rule = NameRule::loose;
    match.candidates.clear();
  } else if (!match.candidates.empty()) {
    match.rule = NameRule::ambiguous;
  }
  return match;
}

std::string candidateList(const RunAtlas& atlas, NameMatch mode, const FrameMatch& match) {
  std::string list;
  for (size_t position : match.candidates) {
    if (!list.empty()) list += ", ";
    list += "[" + frameNameAt(atlas, mode, position) + "]";
  }
  return list;
}

}  // namespace

bool isUtf8(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    if (length > 1) {
      unsigned char second = static_cast<unsigned char>(bytes[i + 1]);
      // Overlong forms, surrogates and values past U+10FFFF.
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
          (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

std::string nameInUtf8(const std::string& name) {
  std::string converted;
  if (!isUtf8(name) && cp932ToUtf8(name, converted)) return converted;
  return name;
}

const std::string& frameNameAt(const RunAtlas& atlas, NameMatch mode, size_t position) {
  return mode == NameMatch::memberNames ? atlas.document.entries[position].name
                                        : atlas.frames.frames[position].name;
}

FrameMatch matchFrameName(const RunAtlas& atlas, NameMatch mode, const std::string& textureName,
                          bool loose) {
  FrameMatch match;
  match.position = exactPosition(atlas, mode, textureName);
  if (match.position != kNoFrame) {
    match.rule = NameRule::exact;
    return match;
  }
  // Exporters on Japanese Windows write names in CP932; the description's are UTF-8.
  const std::string utf8 = nameInUtf8(textureName);
  if (utf8 != textureName) {
    match.position = exactPosition(atlas, mode, utf8);
    if (match.position != kNoFrame) {
      match.rule = NameRule::encoding;
      return match;
    }
  }
  return loose ? looseMatch(atlas, mode, textureName) : match;
}

size_t findFramePosition(RunAtlas& atlas, NameMatch mode, const std::string& textureName) {
  FrameMatch match = matchFrameName(atlas, mode, textureName, true);
  NameNotes& notes = atlas.notes;
  switch (match.rule) {
    case NameRule::none:
      return kNoFrame;
    case NameRule::exact:
    case NameRule::encoding:
      return match.position;
    case NameRule::loose: {
      const std::string& frame = frameNameAt(atlas, mode, match.position);
      if (!atlas.looseNames) {
        // The run goes on as without the rule; the hint says what the option would take.
        if (notes.looseHints.insert(textureName).second) {
          printErrorText<Text::looseNameHint>(textureName.c_str(), frame.c_str());
        }
        return kNoFrame;
      }
      if (notes.looseMatches.insert(textureName).second) {
        printText<Text::looseNameMatched>(textureName.c_str(), frame.c_str());
      }
      return match.position;
    }
    case NameRule::ambiguous:
      if (atlas.looseNames && notes.ambiguities.insert(textureName).second) {
        printText<Text::looseNameAmbiguous>(textureName.c_str(),
                                            candidateList(atlas, mode, match).c_str());
      }
      return kNoFrame;
  }
  return kNoFrame;
}

const AtlasFrame* findFrame(RunAtlas& atlas, const std::string& textureName) {
  size_t position = findFramePosition(atlas, NameMatch::frameNames, textureName);
  return position == kNoFrame ? nullptr : &atlas.frames.frames[position];
}
