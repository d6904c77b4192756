// Seeing the merge: warnings for what an atlas cannot hold, and an SVG picture of the merged
// texture's UV layout. Neither changes the model or the output file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../atlas/atlas.h"
#include "../remap/remap.h"
#include "../xread/mesh_model.h"

// The range of the texture coordinates that one mesh's faces of one texture use.
struct TexCoordRange {
  size_t meshIndex = 0;
  std::string texture;
  // Where the faces sample their texture: each face's coordinates moved back into 0..1 on
  // every axis where they lie in one repeat, as the remapping moves them; in a tiled copy's
  // frame (its name says how many tiles it holds), where they sample the frame, 0..1 across it.
  float minU = 0.0f;
  float maxU = 0.0f;
  float minV = 0.0f;
  float maxV = 0.0f;
  // Some face's coordinates lie in no one repeat [k, k+1] on an axis (or are not numbers), nor
  // in the tiles of its copy: an atlas cannot hold them. The range of those faces' coordinates
  // as given.
  bool outsideUnit = false;
  float outsideMinU = 0.0f;
  float outsideMaxU = 0.0f;
  float outsideMinV = 0.0f;
  float outsideMaxV = 0.0f;
};

// Where a frame's pixels are in merged-texture pixels: as packed, "frame" x, y and its size, turned
// where the frame is rotated; a typed frame at its start with its size.
struct FramePlace {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// The place of a frame's pixels.
FramePlace framePlace(const AtlasFrame& frame);

// A frame's rectangle in merged-texture pixels, corners ordered whatever the signs of its size.
struct FrameBox {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
};

// The rectangle a frame covers.
FrameBox frameBox(const AtlasFrame& frame);

// Per mesh, the coordinate range of each texture its faces use, in order of first use.
std::vector<TexCoordRange> gatherTexCoordRanges(const XFileData& model);

// The positions in the list of frames that do not lie wholly inside their merged texture.
std::vector<size_t> findFramesOutside(const AtlasFrameList& frames,
                                      const std::vector<MergedTexture>& pages);

// Pairs of frame positions (lower first, sorted) whose rectangles share pixels of one page;
// stops after `limit` pairs and sets `cut` when there were more.
std::vector<std::pair<size_t, size_t>> findOverlappingFrames(const AtlasFrameList& frames,
                                                             size_t limit, bool& cut);

// Prints the check heading and one warning line per problem found; changes nothing.
void printCheckWarnings(const XFileData& model, RunAtlas& atlas);

// Writes the UV layout picture of every page of the merged texture (several in a grid, in order
// along its rows, each under its image's name; the faces without a place on the first) whole to
// a temporary file beside `previewPath`, left in `output` for the run to put in place with its
// other files; false, after its error lines, when it could not be written whole (nothing is then
// left) or when the path names one of `filesRead`, the files the run reads.
bool writeUvPreview(const std::string& previewPath, const XFileData& model,
                    const TexturePlacementTable& placements, RunAtlas& atlas,
                    const std::vector<std::string>& filesRead, PendingOutput& output);

// Prints the lines of a picture that cannot be written: the path and, where the system gave
// one, the cause on standard error. Returns false.
bool reportPreviewFailure(const std::string& previewPath, const std::string& cause);

// Appends text from a file as XML character data: markup escaped, bytes that are not UTF-8
// (or not allowed in XML) replaced by U+FFFD, so the document stays well-formed.
void appendXmlText(std::string& out, const std::string& bytes);

// How much of a name a label shows in the room it has.
struct LabelFit {
  bool shown = false;  // false when not even the ellipsis fits
  bool cut = false;    // the name's first `length` bytes and an ellipsis
  size_t length = 0;   // bytes of the name shown; they end on a character's end
};

// Fits a name into `roomEm` ems of the labels' font, measured roughly and on the wide side: the
// whole name, or the longest start of it that leaves room for "…".
LabelFit fitLabel(const std::string& name, double roomEm);

// Appends a label's text as fitted, as XML character data; a cut one has the whole name in a
// <title> child, which a browser shows on hover.
void appendLabel(std::string& out, const std::string& name, const LabelFit& fit);

// Appends a value with at most `decimals` decimals (2 or fewer), trailing zeros dropped.
void appendShortNumber(std::string& out, double value, int decimals);

// Appends a relative path as a URI reference: bytes other than unreserved ones and "/" are
// percent-encoded.
void appendUriPath(std::string& out, const std::string& path);

// The relative link from the preview's folder to an image, UTF-8; empty where there is none.
std::string relativeLink(const std::string& previewPath, const std::filesystem::path& image);

// The link from the preview's folder to a merged image beside the atlas description, or empty when
// the image is not there or cannot be reached by a relative link.
std::string mergedImageLink(const std::string& previewPath, const std::string& atlasPath,
                            const std::string& imageName);
