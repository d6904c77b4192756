// The atlas description: its intake at the console, the frame list taken from it, the naming
// that makes texture file names comparable with its image names, and the one lookup of a texture
// name among its frames.
#pragma once

#include <picojson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "../base/base.h"
#include "../platform/platform.h"

// One source image of the description, as either layout of "frames" gives it.
struct AtlasEntry {
  std::string name;  // the member name, or the "filename" of the array layout
  double frameX = 0.0;
  double frameY = 0.0;
  double sourceWidth = 0.0;
  double sourceHeight = 0.0;
  double trimX = 0.0;  // where the packed pixels start inside the source image
  double trimY = 0.0;
  bool rotated = false;
};

// The parsed description and its entries in ascending name order.
struct AtlasDocument {
  picojson::value root;
  std::vector<AtlasEntry> entries;
};

struct AtlasFrame {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  int32_t startX = 0;
  int32_t startY = 0;
};

// The run's frames in order, with the first frame of each name found in constant time.
struct AtlasFrameList {
  std::vector<AtlasFrame> frames;
  std::unordered_map<std::string, size_t> firstFrameByName;
};

// The merged texture: the image every moved coordinate points into.
struct MergedTexture {
  std::string imageName;  // "meta"→"image", or the name typed at the console
  int32_t width = 0;
  int32_t height = 0;
};

// Everything the run knows of its atlas. Without a description (`loaded` false) the frames and
// the merged texture are what the user typed.
struct RunAtlas {
  std::string path;  // as given or typed
  bool loaded = false;
  AtlasDocument document;  // as last loaded: the coverage passes load it again
  AtlasFrameList frames;
  MergedTexture merged;
};

// Which names a texture name is looked up among.
enum class NameMatch {
  memberNames,  // the description's "frames" members as they stand (the coverage passes)
  frameNames,   // the frame list, whose names were mapped as it was made (placement)
};

inline constexpr size_t kNoFrame = SIZE_MAX;

// The one lookup of a texture name in the atlas: the position of the first entry of that name,
// byte for byte, in the document's entries (memberNames) or in the frame list (frameNames), or
// kNoFrame.
size_t matchFrameName(const RunAtlas& atlas, NameMatch mode, const std::string& textureName);

// The frame list's frame that a texture name matches, or nullptr.
const AtlasFrame* findFrame(const RunAtlas& atlas, const std::string& textureName);

// Appends a frame; a name seen before keeps pointing at its first frame.
void appendFrame(AtlasFrameList& list, AtlasFrame frame);

// Cuts the name at its last ".tga" past the first character and appends ".png".
void mapTextureName(std::string& name);

// Removes a leading double quote and turns the other double quotes into spaces.
void normaliseQuotes(std::string& path);

// Prints the atlas prompt and reads the typed or dropped path.
void askAtlasPath(ConsoleInput& input, std::string& atlasPath);

// Loads, parses and shape-checks the description; only a complete success replaces `document`.
// Prints the loading errors and a shape error line.
bool loadAtlasDocument(const std::string& path, AtlasDocument& document);

// The whole intake at the start of a run; sets `atlas.loaded` when the run works with an atlas.
// A path given on the command line is used as it stands; otherwise the user is asked for one.
void runAtlasIntake(ConsoleInput& input, const std::string* givenPath, RunAtlas& atlas);

// Fills the frame list and the merged texture from the (shape-checked) document.
void readAtlasContents(const AtlasDocument& document, AtlasFrameList& frames,
                       MergedTexture& merged);

// Checks the shape of a parsed description and takes its entries; on failure returns the
// member that is missing or of the wrong type (e.g. "frames/wall.png/sourceSize/w").
bool readAtlasEntries(const picojson::value& root, std::vector<AtlasEntry>& entries,
                      std::string& where);

// An atlas number as a 32-bit integer: truncated toward zero, saturated at the range's ends.
int32_t atlasInteger(double value);
