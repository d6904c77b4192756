// Texture remapping: coverage checks, the placement table, the console entry of missing data,
// vertex usage, the remapping with vertex splits and the material collapse.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "../atlas/atlas.h"
#include "../platform/platform.h"
#include "../xread/mesh_model.h"

// How an unrotated frame's coordinates are placed: exactly where they sample, or snapped down to
// a whole source texel first, as earlier versions placed them (the outputs they wrote).
enum class CoordinateRule { exact, snappedToTexels };

struct TexturePlacement {
  bool hasName = false;
  std::string name;  // the material's texture file name when hasName
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t startX = 0;
  uint32_t startY = 0;
  size_t page = 0;       // which merged texture it lies in
  bool rotated = false;  // packed turned 90 degrees clockwise, as `packing` says
  bool packed = false;   // from a description or a pack: `packing` holds its own numbers
  PackedFrame packing;
  bool kept = false;  // stays out of the merged texture: its coordinates are not moved
  // The frame holds the texture tiled this many times across and down (its name says so): a
  // face whose coordinates span no more, moved back by whole repeats, lands in the tiles.
  uint32_t repeatsU = 1;
  uint32_t repeatsV = 1;
  bool swatch = false;  // a swatch of one colour: every coordinate goes to its centre
};

// One record per material position, with the first record of each name found in constant time.
struct TexturePlacementTable {
  std::vector<TexturePlacement> records;
  std::unordered_map<std::string, size_t> firstRecordByName;
};

// One record per vertex (per normal where texture coordinates follow the normals): the faces
// that use it, one entry per using corner. A record's faces are the `useCount` entries of
// `usingFaces` from `firstUse`, each an index into the mesh's faces.
struct VertexUsage {
  int32_t index = 0;
  int32_t useCount = 0;
  size_t firstUse = 0;
};

struct VertexUsageTable {
  std::vector<VertexUsage> records;
  std::vector<int32_t> usingFaces;
  // A mesh whose faces use no texture and whose coordinates do not pair with its vertices (or
  // normals) has no records: it needs no coordinates, and the remapping drops the ones it has.
  // So has a mesh passed through, whose coordinates (in its FVFData) are not moved.
  bool coordinatesUnused = false;
};

// Where the coordinates of one axis of a face lie among the texture's repeats.
struct AxisRepeat {
  bool fits = false;  // every value lies in one repeat [k, k+1]
  double k = 0.0;     // 0 when they lie in 0..1, else the smallest such whole number
  // How a frame that holds the texture tiled takes them: moved back by `start` whole repeats (k
  // where they fit, else the whole number at or below the least) they run from 0 to `span`,
  // at most 1 exactly where they fit. False where they are not finite or reach 2^53.
  bool measured = false;
  double start = 0.0;
  double span = 0.0;
};

struct FaceRepeats {
  AxisRepeat u;
  AxisRepeat v;
};

enum class DialogueResult { answered, endOfInput };

// How far the coverage passes of a run have got, so that each file's passes look only at what
// the file added while the description stays as it was: a run over many files stays linear.
struct CoverageProgress {
  bool started = false;
  // Whether the description's stamps alone last told it unchanged, and when (on the steady
  // clock): that stands for the files checked within a moment of it, but not after a question,
  // while which the user may have changed it.
  bool stampsStand = false;
  std::chrono::steady_clock::time_point stampsToldAt;
  uint64_t fingerprint = 0;         // of the description the passes last saw
  size_t coveredMaterials = 0;      // leading materials that the first pass found, every one
  size_t coveredUsedMaterials = 0;  // leading materials none of which the second pass misses
  size_t markedMeshes = 0;          // meshes whose faces have marked their materials used
  size_t markedMaterials = 0;
};

// Reloads the atlas document from its path and runs both coverage passes over every material
// (what `progress` knows to be covered under the same description is not looked at again);
// false when a used texture is missing.
bool checkTextureCoverage(XFileData& model, RunAtlas& atlas, CoverageProgress& progress,
                          WorkerPool* pool = nullptr);

// Clears `used` on every material past those already marked that no face names: faces name
// only the materials their own file added.
void markUsedMaterials(XFileData& model, CoverageProgress& progress, WorkerPool* pool = nullptr);

// The faces of a mesh each task takes where the pool's threads share a pass over its faces.
size_t facesPerTask(const MeshData& mesh, const WorkerPool* pool);

// Extends the placement table to every material, the ones already placed staying as they are;
// asks for textures the frames lack and adds the answers to the frames.
DialogueResult buildPlacementTable(ConsoleInput& input, XFileData& model, RunAtlas& atlas,
                                   TexturePlacementTable& table);

// Gives every named placement the start position, the page and the packing of its frame.
void resolvePlacementPositions(TexturePlacementTable& table, RunAtlas& atlas);

// The first placement record named `name`, or nullptr.
const TexturePlacement* findPlacement(const TexturePlacementTable& table, const char* name);

// Asks for one texture's size and start position.
DialogueResult askTexturePlacement(ConsoleInput& input, const std::string& name, AtlasFrame& typed);

// Asks for the merged texture's file name and size: the one page of a run without atlas.
DialogueResult askMergedTexture(ConsoleInput& input, std::vector<MergedTexture>& pages);

// The texture coordinate a face corner uses (named by its normal index where the coordinates
// follow the normals), or -1 when the corner names none.
int32_t cornerTexCoord(const MeshData& mesh, const MeshFace& face, int32_t corner);

// The repeat that holds `count` values of one axis; none when they cross a whole number, are
// not finite, or reach 2^53, beyond which a repeat's number is not exact.
AxisRepeat findRepeat(const float* values, int32_t count);

// The repeats of the coordinates a face's corners use, per axis.
FaceRepeats faceRepeats(const MeshData& mesh, const MeshFace& face);

// How many tiles of its texture one axis of a face needs, at least 1; INT32_MAX where the axis
// is not measured or needs more.
int32_t tilesNeeded(const AxisRepeat& repeat);

// How far a face's coordinates move back on one axis before they are placed in a frame of
// `tiles` repeats: `start` where they fit in the tiles, else not at all.
double shiftInto(const AxisRepeat& repeat, uint32_t tiles);

// The tiles of its texture a face needs across and down: INT32_MAX on an axis that no number of
// tiles holds.
struct FaceTiles {
  int32_t across = 1;
  int32_t down = 1;
};

FaceTiles faceTiles(const MeshData& mesh, const MeshFace& face);

// `value` moved back by `k` whole repeats, worked out in double. A value just below the end of
// the `tiles` repeats from k stays below it even where the difference would round up to it, so
// that it still names the last texel.
double shiftedCoordinate(float value, double k, uint32_t tiles = 1);

// Builds one usage table per mesh; false (after its message) when a mesh's counts disagree. With
// a pool of several threads the tables are built on all of them, to the same tables.
bool gatherVertexUsage(const XFileData& model, std::vector<VertexUsageTable>& tables,
                       WorkerPool* pool = nullptr);

// Moves every texture coordinate into its texture's rectangle by `rule`, splitting shared vertices;
// false (after its message) when the merged size cannot hold coordinates. A face whose
// coordinates lie in one repeat [k, k+1] on an axis is moved back by k there first (exact
// where the texture wraps), as is a face that a tiled frame's tiles hold, by the start of its
// span; a swatch's faces go to its centre. Faces that share a vertex keep sharing it only when
// they agree on the texture and on both moves. With a pool of several threads, meshes and large
// meshes' runs of coordinates are remapped on all of them: the copies, their indices and the
// messages come out as on one thread.
bool remapTextureCoordinates(XFileData& model, std::vector<VertexUsageTable>& tables,
                             const TexturePlacementTable& placements,
                             const std::vector<MergedTexture>& pages, WorkerPool* pool = nullptr,
                             CoordinateRule rule = CoordinateRule::exact);

// Gives use `entry` of record `t` its own copy of the shared position and texture coordinate;
// the caller takes the entry out of the record.
void splitVertex(MeshData& mesh, VertexUsageTable& table, int32_t t, size_t entry);

// The coordinate `value` of a texture `size` wide placed at `start` in a merged texture
// `mergedSize` wide, snapped down to a whole source texel. In a frame that holds the texture
// `tiles` times, `size` is the frame's and `value` runs over 0..tiles.
float placeCoordinate(float value, uint32_t size, uint32_t start, uint32_t mergedSize);
float placeCoordinate(double value, uint32_t size, uint32_t start, uint32_t mergedSize,
                      uint32_t tiles = 1);

// A coordinate of a frame packed turned 90 degrees clockwise, moved into the merged texture
// `merged`: exact, without snapping to a texel.
TexCoord2 placeRotatedCoordinate(TexCoord2 coord, const PackedFrame& packing,
                                 const MergedTexture& merged);
TexCoord2 placeRotatedCoordinate(double u, double v, const PackedFrame& packing,
                                 const MergedTexture& merged);

// A coordinate (u, v), already moved back by its repeat, placed in its frame on page `merged`:
// in double from the frame's own numbers and converted to float once, at
// ((frame x - trim x) + u * source width) / page width for a described or packed frame and
// (start x + u * width) / page width for a typed one, v alike; a rotated frame by
// placeRotatedCoordinate. With snappedToTexels an unrotated frame's coordinate is
// placeCoordinate's. In a tiled frame u and v run over its tiles, each one tile's width of the
// frame.
TexCoord2 placeFrameCoordinate(double u, double v, const TexturePlacement& placement,
                               const MergedTexture& merged, CoordinateRule rule);

// What a material draws its faces with beside its texture: the face colour with alpha, the
// power, the specular and the emissive colour, as the floats read.
struct MaterialLook {
  float faceColor[4] = {};
  float power = 0.0f;
  float specularColor[3] = {};
  float emissiveColor[3] = {};
};
static_assert(sizeof(MaterialLook) == 11 * sizeof(float), "a look is its floats and no padding");

// A material's look.
MaterialLook lookOf(const MaterialData& material);

// Whether two looks are the same bit for bit: -0 and 0 are two looks, as the output writes them
// ("-0.000000", "0.000000"). No value read is NaN, which the reader refuses.
bool sameLook(const MaterialLook& a, const MaterialLook& b);

// What tells the merged materials apart.
enum class MaterialGrouping {
  byLook,      // one per page and look, one per look without texture
  onePerPage,  // one per page, one without texture: the single material of old
};

// One merged material: the used materials whose faces it takes.
struct MaterialGroup {
  enum Kind { onPage, keptOut, untextured };
  Kind kind = onPage;
  size_t page = 0;             // of a group on a page
  int32_t firstMaterial = -1;  // names and colours the group; -1 for the white one
};

// The collapse's groups, in the order of the merged materials: the groups on a page page by
// page, then one per material kept out of the atlas, then those without texture; within each,
// in order of the lowest-indexed used material, which names and colours the group. Where faces
// without a material find no material without texture, a white one ends the list.
struct MaterialGroups {
  std::vector<MaterialGroup> groups;
  std::vector<int32_t> groupOfMaterial;  // per material; -1 for one no face uses
  int32_t groupWithoutMaterial = -1;     // of faces without a material, or naming none there is
};

// Groups the used materials: by look and page, or, one per page, the single material of old,
// where one page (or none) takes every textured face and the model's first material, used or
// not, names it. A large mesh's faces are looked through on the pool's threads.
MaterialGroups groupMaterials(const XFileData& model, const TexturePlacementTable& placements,
                              size_t pageCount, MaterialGrouping grouping,
                              WorkerPool* pool = nullptr);

// The group of a face's material.
int32_t groupOfFace(const MaterialGroups& groups, const MeshFace& face);

// The copy of its texture (or the swatch) one material's faces are placed in, where it has one.
struct MaterialCopy {
  bool named = false;
  std::string name;     // the copy's name for the material: its texture's, with suffixes
  FaceTiles tiles;      // faces that need more tiles keep the material as it was read
  bool baked = false;   // the copy holds the material's colour: the material turns white
  bool swatch = false;  // a swatch: the faces need coordinates, wherever they sample it
};

// Whether a material's colour goes into its copy where colours are baked: its emissive is
// black, in the levels copies take.
bool bakesItsColor(const MaterialData& material);

// The copy a material's faces go to before its tiles are known: its texture's, tinted with its
// colour where `bakeColors` bakes it (no tint where that is white); for a material without
// texture a swatch of its colour where it bakes, else nothing (neither texture nor swatch).
CopyName copyOfMaterial(const MaterialData& material, bool bakeColors);

// Sends each material's faces to the copy `copies` names for it (materials past the list's end
// have none): the material takes the copy's name, and white where the copy holds its colour,
// for the faces its tiles hold, and the other faces get a copy of the material as it was read,
// appended after the others. A material none of whose faces the tiles hold stays as it was. A
// mesh that used no texture and whose coordinates do not pair with its vertices gets (0, 0) at
// every vertex where its faces now sample a swatch.
void nameCopies(XFileData& model, const std::vector<MaterialCopy>& copies);

// The tiles of every tiled copy among an atlas's frames, by the name of what it tiles, kept
// across a run's files: frames are only ever appended to the list, and each file's look reads
// only the frames appended since the last.
struct TiledCopies {
  std::unordered_map<std::string, FaceTiles> byName;
  size_t framesRead = 0;
};

// The copies an atlas holds for the materials from `first` on, by the names a packing run gives
// them (the tinted ones and the swatches only when `bakeColors`), each named in the model as
// nameCopies names it; a material whose copy the atlas lacks stays as it was.
void nameCopiesInAtlas(XFileData& model, size_t first, const RunAtlas& atlas, bool bakeColors,
                       TiledCopies& tiled);

// Leaves one material per group (groupMaterials), each on a page naming the page's image, and
// points every face at its material's group. The white material without texture is named
// "untextured". Page images are written in CP932 where the model's texture names are CP932.
// Large meshes' faces are looked through and given their groups on the pool's threads, to the
// same model.
void collapseMaterials(XFileData& model, const TexturePlacementTable& placements,
                       const std::vector<MergedTexture>& pages, MaterialGrouping grouping,
                       WorkerPool* pool = nullptr);
