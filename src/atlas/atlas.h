// The atlas description: its intake at the console, the frame list taken from it, and the rule
// that makes texture file names comparable with its image names.
#pragma once

#include <picojson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

constexpr size_t kRunTextLimit = 1023;  // paths and names the run holds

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

// The description of the process; each successful load replaces it whole.
extern AtlasDocument atlasDocument;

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

// Appends a frame; a name seen before keeps pointing at its first frame.
void appendFrame(AtlasFrameList& list, AtlasFrame frame);

// The first frame named `name` byte for byte, or nullptr.
const AtlasFrame* findFrame(const AtlasFrameList& list, const std::string& name);

// Cuts the name at its last ".tga" past the first character and appends ".png".
void mapTextureName(std::string& name);

// Removes a leading double quote and turns the other double quotes into spaces.
void normaliseQuotes(std::string& path);

// Prints the atlas prompt and reads the typed or dropped path.
void askAtlasPath(std::string& atlasPath);

// Loads, parses and shape-checks the description; only a complete success replaces the
// document. Prints the loading errors and a shape error line.
bool loadAtlasDocument(const std::string& path);

// The whole intake at the start of a run; true when the run works with an atlas. A path given
// on the command line is used as it stands; otherwise the user is asked for one.
bool runAtlasIntake(const std::string* givenPath, std::string& atlasPath, AtlasFrameList& frames,
                    std::string& mergedImageName, int32_t& mergedWidth, int32_t& mergedHeight);

// Fills the frame list and the merged texture from the (shape-checked) document.
void readAtlasContents(AtlasFrameList& frames, std::string& mergedImageName, int32_t& mergedWidth,
                       int32_t& mergedHeight);

// True when the document's "frames" has a member of exactly this name.
bool atlasHasFrame(const std::string& name);

// Checks the shape of a parsed description and takes its entries; on failure returns the
// member that is missing or of the wrong type (e.g. "frames/wall.png/sourceSize/w").
bool readAtlasEntries(const picojson::value& root, std::vector<AtlasEntry>& entries,
                      std::string& where);

// An atlas number as a 32-bit integer: truncated toward zero, saturated at the range's ends.
int32_t atlasInteger(double value);
