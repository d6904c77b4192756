// Arbitrary bytes as the atlas description: intake, the frame list and merged texture taken
// from it, the coverage checks that reload it, and the placement and remapping that use its
// numbers, over a small fixed model.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "atlas/atlas.h"
#include "fuzz_support.h"
#include "remap/remap.h"

namespace {

MaterialData material(const char* name, const char* texture) {
  MaterialData made;
  copyModelName(made.name, name);
  copyModelName(made.textureFileName, texture);
  return made;
}

MeshFace face(int32_t count, int32_t a, int32_t b, int32_t c, int32_t d, int32_t materialIndex) {
  MeshFace made;
  made.indexCount = count;
  made.materialIndex = materialIndex;
  const int32_t corners[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) made.vertexIndices[i] = made.texCoordIndices[i] = corners[i];
  return made;
}

// Four vertices shared by faces of two textures, one without texture and one without material;
// an unused material whose texture only the first coverage pass looks at.
XFileData fixedModel() {
  XFileData model;
  addMaterial(model, material("wall", "wall.tga"));
  addMaterial(model, material("roof", "roof.png"));
  addMaterial(model, material("plain", "null"));
  addMaterial(model, material("spare", "spare.png"));
  MeshData mesh;
  copyModelName(mesh.name, "house");
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  mesh.texCoords = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, -0.25f}};
  mesh.faces = {face(3, 0, 1, 2, -1, 0), face(3, 1, 2, 3, -1, 1), face(4, 0, 1, 2, 3, 2),
                face(3, 0, 2, 3, -1, -1)};
  mesh.vertexCount = mesh.texCoordCount = 4;
  mesh.faceCount = 4;
  addMesh(model, mesh);
  model.sourcePath = fuzz::pathIn("house.x");
  return model;
}

// Answers for every texture the description lacks, and then some.
const char kAnswers[] = "64 32 16 8\n128 128 -4 2147483647\n1 1 0 0\n7 7 7 7\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::pathIn("atlas.json");
  // Each input starts without a description, as a process does.
  atlasDocument = AtlasDocument{};
  fuzz::writeBytes(path, data, size);
  AtlasFrameList frames;
  std::string mergedImageName;
  int32_t mergedWidth = 0;
  int32_t mergedHeight = 0;
  bool loaded = loadAtlasDocument(path);
  if (loaded) readAtlasContents(frames, mergedImageName, mergedWidth, mergedHeight);
  XFileData model = fixedModel();
  if (loaded && !checkTextureCoverage(model, path)) return 0;
  fuzz::provideStdin(reinterpret_cast<const uint8_t*>(kAnswers), sizeof kAnswers - 1);
  TexturePlacementTable placements;
  if (buildPlacementTable(model, frames, loaded, placements) == DialogueResult::endOfInput) {
    return 0;
  }
  resolvePlacementPositions(placements, frames);
  std::vector<VertexUsageTable> usage;
  // The fixed model's counts agree, whatever the description says.
  if (!gatherVertexUsage(model, usage)) std::abort();
  if (remapTextureCoordinates(model, usage, placements, mergedWidth, mergedHeight)) {
    collapseMaterials(model, mergedImageName);
  }
  fuzz::expectOnly({"atlas.json"});
  return 0;
}
