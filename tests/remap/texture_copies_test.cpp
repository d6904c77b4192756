// Naming the copies a pack makes in the model: the faces a copy holds go to it under its name,
// the others keep their material as read; a baked material turns white; a mesh that samples a
// swatch gets coordinates where it had none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remap/remap.h"
#include "xread/mesh_model.h"

namespace {

MaterialData material(const char* texture, float grey) {
  MaterialData made;
  copyModelName(made.textureFileName, texture);
  for (float& channel : made.faceColor) channel = grey;
  return made;
}

// A quad of material `m` whose u runs from 0 to `across`.
void addQuad(MeshData& mesh, int32_t m, float across) {
  const int32_t first = listCount(mesh.vertices);
  const TexCoord2 corners[4] = {{0, 0}, {across, 0}, {across, 1}, {0, 1}};
  MeshFace face;
  face.indexCount = 4;
  face.materialIndex = m;
  for (int32_t c = 0; c < 4; ++c) {
    mesh.vertices.push_back({corners[c].u, corners[c].v, 0});
    mesh.texCoords.push_back(corners[c]);
    face.vertexIndices[c] = face.texCoordIndices[c] = first + c;
  }
  mesh.faces.push_back(face);
}

MaterialCopy copyNamed(const char* name, FaceTiles tiles, bool baked, bool swatch = false) {
  MaterialCopy copy;
  copy.named = true;
  copy.name = name;
  copy.tiles = tiles;
  copy.baked = baked;
  copy.swatch = swatch;
  return copy;
}

TEST(NameCopies, TheFacesACopyHoldsTakeItsNameAndTheOthersTheirMaterialAsRead) {
  XFileData model;
  addMaterial(model, material("a.png", 0.5f));   // 0: one face in 0..1, one three tiles across
  addMaterial(model, material("b.png", 0.25f));  // 1: its only face beyond the copy's tiles
  addMaterial(model, material("null", 0.75f));   // 2: without texture, baked into a swatch
  addMaterial(model, material("c.png", 0.5f));   // 3: no copy named
  MeshData textured;
  addQuad(textured, 0, 1.0f);
  addQuad(textured, 0, 3.0f);
  addQuad(textured, 1, 3.0f);
  addQuad(textured, 2, 1.0f);
  addQuad(textured, 3, 1.0f);
  addMesh(model, textured);
  // A mesh of the swatch alone, without coordinates, and one whose coordinates pair already.
  MeshData bare;
  addQuad(bare, 2, 1.0f);
  bare.texCoords.clear();
  addMesh(model, bare);
  const std::vector<MaterialCopy> copies = {
      copyNamed("a.png#repeat=2x1", {2, 1}, true),
      copyNamed("b.png#repeat=2x1", {2, 1}, true),
      copyNamed("#color=BFBFBFBF", {INT32_MAX, INT32_MAX}, true, true),
  };
  nameCopies(model, copies);

  ASSERT_EQ(model.materials.size(), 5u);
  const struct {
    const char* texture;
    float red;
  } expected[] = {{"a.png#repeat=2x1", 1.0f},
                  {"b.png", 0.25f},
                  {"#color=BFBFBFBF", 1.0f},
                  {"c.png", 0.5f},
                  {"a.png", 0.5f}};  // split off for the face three tiles across
  for (size_t m = 0; m < model.materials.size(); ++m) {
    EXPECT_STREQ(model.materials[m].textureFileName, expected[m].texture) << m;
    EXPECT_EQ(model.materials[m].faceColor[0], expected[m].red) << m;
    EXPECT_EQ(model.materials[m].faceColor[3], expected[m].red) << m;
  }
  const std::vector<int32_t> materialOfFace = {0, 4, 1, 2, 3};
  for (size_t f = 0; f < materialOfFace.size(); ++f) {
    EXPECT_EQ(model.meshes[0].faces[f].materialIndex, materialOfFace[f]) << f;
  }
  EXPECT_EQ(model.meshes[0].texCoords.size(), 20u);
  EXPECT_EQ(model.meshes[0].texCoords[5].u, 3.0f) << "coordinates stay as they were";
  ASSERT_EQ(model.meshes[1].texCoords.size(), model.meshes[1].vertices.size());
  for (const TexCoord2& coord : model.meshes[1].texCoords) {
    EXPECT_EQ(coord.u, 0.0f);
    EXPECT_EQ(coord.v, 0.0f);
  }
}

}  // namespace
