// Texture remapping: coverage checks, the placement table, the console entry of missing data,
// vertex usage, the remapping with vertex splits, the material collapse and the output step.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "../atlas/atlas.h"
#include "../xread/mesh_model.h"

struct TexturePlacement {
  bool hasName = false;
  std::string name;  // the material's texture file name when hasName
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t startX = 0;
  uint32_t startY = 0;
};

// One record per material position, with the first record of each name found in constant time.
struct TexturePlacementTable {
  int32_t count = 0;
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
};

enum class DialogueResult { answered, endOfInput };

// Reloads the atlas and runs both coverage passes; false when a used texture is missing.
bool checkTextureCoverage(XFileData& model, const std::string& atlasPath);

// Clears `used` on every material that no face names.
void markUsedMaterials(XFileData& model);

// Rebuilds the placement table over all materials; asks for textures the frames lack.
DialogueResult buildPlacementTable(XFileData& model, AtlasFrameList& frames, bool atlasLoaded,
                                   TexturePlacementTable& table);

// Gives every named placement the start position of its frame.
void resolvePlacementPositions(TexturePlacementTable& table, const AtlasFrameList& frames);

// The first placement record named `name`, or nullptr.
const TexturePlacement* findPlacement(const TexturePlacementTable& table, const char* name);

// Asks for one texture's size and start position.
DialogueResult askTexturePlacement(const std::string& name, AtlasFrame& typed);

// Asks for the merged texture's file name and size.
DialogueResult askMergedTexture(std::string& mergedImageName, int32_t& mergedWidth,
                                int32_t& mergedHeight);

// Builds one usage table per mesh; false (after its message) when a mesh's counts disagree.
bool gatherVertexUsage(const XFileData& model, std::vector<VertexUsageTable>& tables);

// Moves every texture coordinate into its texture's rectangle, splitting shared vertices;
// false (after its message) when the merged size cannot hold coordinates.
bool remapTextureCoordinates(XFileData& model, std::vector<VertexUsageTable>& tables,
                             const TexturePlacementTable& placements, int32_t mergedWidth,
                             int32_t mergedHeight);

// Gives use `entry` of record `t` its own copy of the shared position and texture coordinate;
// the caller takes the entry out of the record.
void splitVertex(MeshData& mesh, VertexUsageTable& table, int32_t t, size_t entry);

// The coordinate `value` of a texture `size` wide placed at `start` in a merged texture
// `mergedSize` wide, snapped down to a whole source texel.
float placeCoordinate(float value, uint32_t size, uint32_t start, uint32_t mergedSize);

// Leaves one material, naming the merged texture, used by every face.
void collapseMaterials(XFileData& model, const std::string& mergedImageName);

// Writes "<source>_m.x" (or the path given on the command line); true when it was written
// whole, after which the completion line is printed and, unless told not to, a key awaited.
bool writeMergedOutput(const XFileData& model, const std::string* givenPath, bool pause,
                       std::string& outputPath);
