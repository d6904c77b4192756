// The atlas description: its intake at the console, the frame list taken from it, the naming
// that makes texture file names comparable with its image names, and the one lookup of a texture
// name among its frames.
#pragma once

#include <picojson.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../base/base.h"
#include "../platform/platform.h"

// How the description packs one source image into its merged texture, in its own numbers.
struct PackedFrame {
  double x = 0.0;  // "frame": where the packed pixels start in the merged texture
  double y = 0.0;
  bool sized = false;  // "frame" gave the packed pixels' size
  double width = 0.0;  // the packed pixels' size, unrotated: the trimmed size of the source image
  double height = 0.0;
  double sourceWidth = 0.0;  // "sourceSize"
  double sourceHeight = 0.0;
  double trimX = 0.0;  // where the packed pixels start inside the source image
  double trimY = 0.0;
  bool rotated = false;  // stored turned 90 degrees clockwise
};

// One source image of the description, as any layout of "frames" gives it.
struct AtlasEntry {
  std::string name;  // the member name, or the "filename" of the array layouts
  size_t page = 0;   // the page it is packed in
  PackedFrame packing;
};

// The merged texture: the image every moved coordinate points into. A description of several
// pages has one per page.
struct MergedTexture {
  std::string imageName;  // the page's image, or the name typed at the console
  int32_t width = 0;
  int32_t height = 0;
};

// The parsed description: its pages in order, and their entries page after page, each page's in
// ascending name order, with the first entry of each name found in constant time, by the name as
// written and as mapTextureName maps it.
struct AtlasDocument {
  std::vector<MergedTexture> pages;
  std::vector<AtlasEntry> entries;
  std::unordered_map<std::string, size_t> firstEntryByName;
  std::unordered_map<std::string, size_t> firstEntryByMappedName;
  uint64_t fingerprint = 0;        // of the bytes of every file it was read from, to tell a change
  std::vector<std::string> files;  // every file it was read from: its pages, images it measured
  // Textures a packing run kept out of the atlas ("meta"/"kept_out"), as frame names.
  std::vector<std::string> keptOut;
  // Each description file it was read from, in order, with its bytes and its stamp taken before
  // they were read, and whether it measured an image: a load that finds the same bytes and
  // measures nothing gives the same document.
  struct DescriptionFile {
    std::string path;
    std::string bytes;
    FileStamp stamp;
    bool stamped = false;
  };
  std::vector<DescriptionFile> descriptions;
  bool measuredImages = false;
};

struct AtlasFrame {
  std::string name;
  int32_t width = 0;  // the source image's size
  int32_t height = 0;
  int32_t startX = 0;  // where the source image would start in the merged texture, unrotated
  int32_t startY = 0;
  size_t page = 0;
  bool packed = false;  // from the description, with `packing`; false for a typed frame
  PackedFrame packing;
};

// The run's frames in order, with the first frame of each name found in constant time.
struct AtlasFrameList {
  std::vector<AtlasFrame> frames;
  std::unordered_map<std::string, size_t> firstFrameByName;
};

// The texture names already reported in this run, so that each note is printed once.
struct NameNotes {
  std::set<std::string> looseMatches;
  std::set<std::string> looseHints;
  std::set<std::string> ambiguities;
};

// Everything the run knows of its atlas. Without a description (`loaded` false) the frames and
// the merged texture are what the user typed.
struct RunAtlas {
  std::string path;  // as given, or as typed in the form that opened
  bool loaded = false;
  bool packedByRun = false;  // built by this run from the textures, whose files keep their names
  bool looseNames = false;   // match texture names loosely where the exact rule finds nothing
  AtlasDocument document;    // as last loaded: the coverage passes load it again
  AtlasFrameList frames;
  std::vector<MergedTexture> pages;    // one per page; one typed at the console without atlas
  std::vector<std::string> pageFiles;  // where the run itself writes the pages' images, if it does
  // Textures that stay out of the merged texture, with their own material and image: the
  // frames a packed atlas could not give them (repeating coordinates no shift brings into one
  // repeat). Named as frames are: mapped, in UTF-8.
  std::set<std::string> keptTextures;
  NameNotes notes;
};

// Which names a texture name is looked up among.
enum class NameMatch {
  memberNames,  // the description's "frames" members as they stand (the coverage passes)
  frameNames,   // the frame list, whose names were mapped as it was made (placement)
};

inline constexpr size_t kNoFrame = SIZE_MAX;

// How a texture name found its frame.
enum class NameRule {
  none,       // no frame
  exact,      // byte for byte (a member also as mapTextureName maps it)
  encoding,   // its CP932 bytes in UTF-8 form, byte for byte
  loose,      // base name without extension, ASCII case ignored, folders agreeing furthest
  ambiguous,  // loosely, but several frames agree as far: none is taken
};

struct FrameMatch {
  size_t position = kNoFrame;  // in the entries (memberNames) or the frame list (frameNames)
  NameRule rule = NameRule::none;
  std::vector<size_t> candidates;  // the frames that tie when ambiguous
};

// The one rule that pairs texture names with frame names: byte for byte first, then a CP932
// name in its UTF-8 form, then (looked at only when `loose`) the loose rule. Member names are
// compared as written and as mapTextureName maps them, as frame names are mapped.
FrameMatch matchFrameName(const RunAtlas& atlas, NameMatch mode, const std::string& textureName,
                          bool loose);

// The frame a texture name takes in this run, or kNoFrame: the one rule, with the loose rule
// only where the run allows it; each loose match, hint and ambiguity is reported once a run.
size_t findFramePosition(RunAtlas& atlas, NameMatch mode, const std::string& textureName);

// The frame list's frame that a texture name takes, or nullptr.
const AtlasFrame* findFrame(RunAtlas& atlas, const std::string& textureName);

// The name of the frame at `position` of the names `mode` looks among.
const std::string& frameNameAt(const RunAtlas& atlas, NameMatch mode, size_t position);

// Whether the bytes are well-formed UTF-8.
bool isUtf8(const std::string& bytes);

// The UTF-8 form of a name as the atlas compares it: a name that is not UTF-8 but is CP932 is
// converted; any other name stands as it is.
std::string nameInUtf8(const std::string& name);

// Appends a frame; a name seen before keeps pointing at its first frame.
void appendFrame(AtlasFrameList& list, AtlasFrame frame);

// Cuts the name at its last ".tga" past the first character and appends ".png"; the suffixes
// of a copy's name stay as they are, after it.
void mapTextureName(std::string& name);

// A copy of a texture that a packing run makes, named after it with suffixes: with a material's
// colour multiplied in ("name#tint=RRGGBBAA"), tiled ("name#repeat=UxV", both), or a swatch of
// one colour with no texture at all ("#color=RRGGBBAA"). Colours in upper-case hexadecimal.
struct CopyName {
  std::string texture;  // the texture's own name; empty for a swatch
  bool tinted = false;
  uint8_t tint[4] = {255, 255, 255, 255};
  bool repeated = false;
  int32_t repeatsU = 1;  // 1 to kMostRepeats
  int32_t repeatsV = 1;
  bool swatch = false;
  uint8_t color[4] = {0, 0, 0, 0};
};

// The name of a copy.
std::string copyName(const CopyName& copy);

// A name read as a copy's: its texture's name and the suffixes it ends in, none where it ends in
// none of the forms copyName writes.
CopyName readCopyName(const std::string& name);

// Where a name's copy suffixes start: its length where it has none.
size_t copySuffixStart(const std::string& name);

// A colour channel in 255ths, as copies take it: clamped to 0..1 and rounded half up.
uint8_t colorLevel(float channel);

// Whether a material's texture name (as the file gives it) is one kept out of the atlas.
bool isKeptOutOfAtlas(const RunAtlas& atlas, const std::string& textureName);

// Removes a leading double quote and turns the other double quotes into spaces.
void normaliseQuotes(std::string& path);

// The path a POSIX terminal's drop names: shell quoting and escapes undone, a local file URI
// decoded, trailing blanks dropped; `typed` itself for a refused URI or an unclosed quote.
std::string undoDropQuoting(const std::string& typed);

// The form of a typed atlas path to open: where drops may be shell-quoted and only the undone
// form opens, that one; otherwise `typed`.
std::string atlasPathToOpen(const std::string& typed);

// Prints the atlas prompt and reads the typed or dropped path.
void askAtlasPath(ConsoleInput& input, std::string& atlasPath);

enum class AtlasLoad {
  loaded,
  unreadable,   // not found, not JSON, or not of a known shape
  pageMissing,  // a page that the description names cannot be loaded
};

// Loads, parses and shape-checks the description with every page it names; only a complete
// success replaces `document`. Prints the loading errors and a shape error line.
AtlasLoad loadAtlasDocument(const std::string& path, AtlasDocument& document);

// Loads the description again as loadAtlasDocument does, except that a document read from the
// same path, whose description files hold the same bytes now and which measured no image, stays
// as it is: the load would give it again. Each input file's coverage check reloads the
// description, so a run over many files parses it once. `toldByStamps`, when given, is set when
// the files' stamps alone told they were as read, long unchanged (no byte was read).
AtlasLoad reloadAtlasDocument(const std::string& path, AtlasDocument& document,
                              bool* toldByStamps = nullptr);

// The whole intake at the start of a run; sets `atlas.loaded` when the run works with an atlas.
// A path given on the command line is used as it stands; otherwise the user is asked for one.
// False when the run cannot go on: the description names a page that cannot be loaded.
bool runAtlasIntake(ConsoleInput& input, const std::string* givenPath, RunAtlas& atlas);

// Fills the frame list and the merged textures from the (shape-checked) document.
void readAtlasContents(const AtlasDocument& document, AtlasFrameList& frames,
                       std::vector<MergedTexture>& pages);

// Checks the shape of one parsed description file and takes its pages and entries; on failure
// returns the member that is missing or of the wrong type (e.g.
// "frames/wall.png/sourceSize/w"). `jsonPath` is the file's path, for what is read beside it:
// the image when "meta" lacks its "image" or "size". `relatedPages` receives the other pages of
// a multipack ("meta"→"related_multi_packs").
bool readAtlasFile(const picojson::value& root, const std::string& jsonPath,
                   AtlasDocument& document, std::vector<std::string>& relatedPages,
                   std::string& where);

// Whether a merged image's name can stand inside the output's quotes: no double quote, no
// control character, no zero byte, any of which would end the name or the block early.
bool isWritableImageName(const std::string& name);

// Image files. PNG and JPEG are read by libpng and libjpeg-turbo where the build has them, and by
// stb_image elsewhere (the Windows build); the other formats by stb_image.
#ifdef QUORVIX_IMAGE_LIBRARIES
inline constexpr bool kImageLibraries = true;
#else
inline constexpr bool kImageLibraries = false;
#endif

// Whether the bytes begin as a PNG does.
bool isPng(const uint8_t* bytes, size_t size);

// Whether the bytes begin as a JPEG does.
bool isJpeg(const uint8_t* bytes, size_t size);

// The size an image's header gives, a top-down BMP's height as a positive number; false, with the
// reader's words in `detail`, when the header cannot be read (or, where stb_image reads PNG and
// JPEG, when the bytes are ones it mishandles).
bool readImageHeader(const uint8_t* bytes, size_t size, int64_t& width, int64_t& height,
                     std::string& detail);

// Whether a PNG's image data inflates to no more than its rows: stb_image holds all of it
// inflated, however far it runs past them.
bool pngDataWithinRows(const uint8_t* bytes, size_t size);

// The size of an image file from its header; false when it cannot be read.
bool readImageSize(const std::string& path, int32_t& width, int32_t& height);

// The size in a PNG's header chunk, as libpng accepts it; false with its words in `detail`.
bool readPngSize(const uint8_t* bytes, size_t size, int64_t& width, int64_t& height,
                 std::string& detail);

// The size in a JPEG's header, as libjpeg-turbo reads it up to the first scan; false with its
// words in `detail`.
bool readJpegSize(const uint8_t* bytes, size_t size, int64_t& width, int64_t& height,
                  std::string& detail);

// Decodes a PNG with libpng into 8-bit RGBA rows: palette, transparency, grey and 16 bits
// converted, alpha kept, opaque where it has none, interlaced or not; the colours as stored, no
// gamma applied. Reads the rows the header declares and no further. A size beyond kImageSideLimit
// or kImagePixelLimit is refused before the pixels are allocated. False with libpng's words.
bool decodePngPixels(const uint8_t* bytes, size_t size, int32_t& width, int32_t& height,
                     std::vector<uint8_t>& pixels, std::string& detail);

// Decodes a JPEG with libjpeg-turbo into 8-bit RGBA rows, opaque: grey and CMYK converted. A size
// beyond the limits is refused before decompressing, and so is data that ends early or does not
// decode. False with libjpeg-turbo's words.
bool decodeJpegPixels(const uint8_t* bytes, size_t size, int32_t& width, int32_t& height,
                      std::vector<uint8_t>& pixels, std::string& detail);

// An atlas number as a 32-bit integer: truncated toward zero, saturated at the range's ends.
int32_t atlasInteger(double value);
