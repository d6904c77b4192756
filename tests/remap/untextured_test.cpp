// Faces without texture: the collapse gives them a material without texture after the merged
// ones, and a mesh whose faces use no texture needs no texture coordinates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "remap/remap.h"
#include "support/doubles.h"
#include "support/messages.h"
#include "support/test_support.h"

namespace {

// The name, the red channel and the texture are what the tests tell materials apart by. The reds
// they pass are sums of powers of two, such as 0.375, so they are exact in float and can be
// compared with EXPECT_EQ.
MaterialData material(const char* name, const char* texture, float red) {
  MaterialData m;
  copyModelName(m.name, name);
  copyModelName(m.textureFileName, texture);
  m.faceColor[0] = red;
  m.faceColor[3] = 1.0f;
  m.power = 4.0f;
  return m;
}

// Corners 0, 1 and 2 name both vertices and coordinates, so a mesh that is to be remapped needs
// three of each. The material index is stored unchecked, which lets cases pass -1 or an index past
// the list. Normal indices are left to the caller.
MeshFace triangle(int32_t materialIndex) {
  MeshFace face;
  face.indexCount = 3;
  face.materialIndex = materialIndex;
  for (int32_t c = 0; c < 3; ++c) face.vertexIndices[c] = face.texCoordIndices[c] = c;
  return face;
}

// Every textured material placed on the page its texture is named for: "p1.png" on page 1, any
// other on page 0.
TexturePlacementTable placementsOf(const XFileData& model) {
  // The size of 8x8 matters to the remapping test, where it is half of a 16x16 page. The page
  // matters to the collapse, which sorts textured materials by it.
  return placementTable(model, [](TexturePlacement& record) {
    record.width = record.height = 8;
    record.page = record.name == "p1.png" ? 1 : 0;
  });
}

struct CollapsedMaterial {
  std::string name;
  std::string texture;
  float red;
};

// With one material per page (--single-material), whatever the looks.
TEST(CollapseMaterials, FacesWithoutTextureGetOneMaterialOfTheirOwnAfterTheMergedOnes) {
  // faceMaterials holds indices into materials before the collapse, and collapsedFaces the
  // expected indices into collapsed after it, both in face order.
  struct Case {
    const char* what;
    std::vector<MaterialData> materials;
    std::vector<int32_t> faceMaterials;
    size_t pages;
    std::vector<CollapsedMaterial> collapsed;
    std::vector<int32_t> collapsedFaces;
  };
  const MaterialData wood = material("Wood", "a.png", 0.5f);
  const MaterialData cloth = material("Cloth", "p1.png", 0.25f);
  const MaterialData unused = material("Unused", "null", 0.75f);
  const MaterialData plain = material("Plain", "null", 0.125f);
  const MaterialData paint = material("Paint", "null", 0.375f);
  // In the second case the faces use Plain (3), Wood (0) and Paint (2). Plain is met first by a
  // face, but Paint stands earlier in the list, and Unused, earlier still, is named by no face. So
  // Paint is kept as material 1, and the faces 3, 0, 2, 0 become 1, 0, 1, 0.
  const std::vector<Case> cases = {
      {"every face textured: one material, as before",
       {wood, plain},
       {0, 0},
       1,
       {{"Wood", "merged0.png", 0.5f}},
       {0, 0}},
      {"the first used material without texture, in list order",
       {wood, unused, paint, plain},
       {3, 0, 2, 0},
       1,
       {{"Wood", "merged0.png", 0.5f}, {"Paint", "null", 0.375f}},
       {1, 0, 1, 0}},
      {"faces without any material, and one naming none that exists, alone: white",
       {wood, unused},
       {0, -1, 7},
       1,
       {{"Wood", "merged0.png", 0.5f}, {"untextured", "null", 1.0f}},
       {0, 1, 1}},
      {"faces without any material go with the used material without texture",
       {wood, plain},
       {-1, 1, 0},
       1,
       {{"Wood", "merged0.png", 0.5f}, {"Plain", "null", 0.125f}},
       {1, 1, 0}},
      {"several pages: one material per used page, then the one without texture",
       {plain, cloth, wood},
       {1, 0, 2, -1},
       2,
       {{"Wood", "merged0.png", 0.5f}, {"Cloth", "merged1.png", 0.25f}, {"Plain", "null", 0.125f}},
       {1, 2, 0, 2}},
      {"no textured face at all: the merged material stays, used by none",
       {plain},
       {0, -1},
       1,
       {{"Plain", "merged0.png", 0.125f}, {"Plain", "null", 0.125f}},
       {1, 1}},
  };
  // On one thread as the faces stand, and on four with them repeated into a mesh of several
  // runs of faces, which the pool's threads share.
  for (size_t threads : {1, 4}) {
    std::unique_ptr<WorkerPool> pool = startWorkerPool(threads);
    // A case of four faces grows to 200,000 and one of two faces to 100,000.
    const size_t repeats = threads == 1 ? 1 : 50000;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << " on " << threads << " threads");
      XFileData model;
      for (const MaterialData& m : c.materials) addMaterial(model, m);
      MeshData mesh;
      // The whole pattern is appended each time, so face f must come out like face f modulo the
      // pattern's length, which the check below relies on.
      for (size_t r = 0; r < repeats; ++r) {
        for (int32_t m : c.faceMaterials) mesh.faces.push_back(triangle(m));
      }
      addMesh(model, mesh);
      std::vector<MergedTexture> pages;
      for (size_t p = 0; p < c.pages; ++p) {
        // The page's index is part of its name, so the texture name expected of a collapsed
        // material also shows which page it was given.
        pages.push_back(MergedTexture{"merged" + std::to_string(p) + ".png", 64, 64});
      }
      // The placements are an argument, so they are built from the model's own materials before
      // the collapse replaces that list.
      collapseMaterials(model, placementsOf(model), pages, MaterialGrouping::onePerPage,
                        pool.get());
      // A wrong count ends the test here, before the loop below could index past the shorter list.
      ASSERT_EQ(model.materials.size(), c.collapsed.size());
      for (size_t m = 0; m < c.collapsed.size(); ++m) {
        const MaterialData& is = model.materials[m];
        EXPECT_EQ(std::string(is.name), c.collapsed[m].name) << m;
        EXPECT_EQ(std::string(is.textureFileName), c.collapsed[m].texture) << m;
        EXPECT_EQ(is.faceColor[0], c.collapsed[m].red) << m;
      }
      const std::vector<MeshFace>& faces = model.meshes[0].faces;
      ASSERT_EQ(faces.size(), c.collapsedFaces.size() * repeats);
      for (size_t f = 0; f < faces.size(); ++f) {
        // An assertion rather than an expectation, so that one wrong rule does not print a failure
        // for each of up to 200,000 faces.
        ASSERT_EQ(faces[f].materialIndex, c.collapsedFaces[f % c.collapsedFaces.size()]) << f;
      }
    }
  }

  // The white material in full.
  XFileData model;
  addMaterial(model, wood);
  MeshData mesh;
  // The only face names no material, so Wood's merged material stays at index 0 without a user and
  // the white one follows at 1. Wood has power 4 and red 0.5, so values copied from it would fail
  // the checks.
  mesh.faces = {triangle(-1)};
  addMesh(model, mesh);
  collapseMaterials(model, placementsOf(model), {MergedTexture{"m.png", 64, 64}},
                    MaterialGrouping::onePerPage);
  ASSERT_EQ(model.materials.size(), 2u);
  const MaterialData& white = model.materials[1];
  EXPECT_STREQ(white.name, "untextured");
  EXPECT_TRUE(hasNoTexture(white));
  EXPECT_EQ(white.power, 0.0f);
  for (float channel : white.faceColor) EXPECT_EQ(channel, 1.0f);
  for (float channel : white.specularColor) EXPECT_EQ(channel, 0.0f);
  for (float channel : white.emissiveColor) EXPECT_EQ(channel, 0.0f);
}

TEST(GatherVertexUsage, AMeshWhoseFacesUseNoTextureNeedsNoTextureCoordinates) {
  struct Case {
    const char* what;
    int32_t faceMaterial;  // 0 textured, 1 without texture, -1 none
    size_t texCoords;      // of 3 vertices
    bool perNormal;
    size_t normals;
    bool gathered;
  };
  // The first and fourth cases differ only in the face material, and so do the third and fifth:
  // whether a face uses a texture alone decides if the same counts are accepted.
  const Case cases[] = {
      {"untextured, without coordinates", 1, 0, false, 0, true},
      {"without material, fewer coordinates than vertices", -1, 2, false, 0, true},
      {"untextured, coordinates following normals that differ in count", 1, 3, true, 2, true},
      {"textured, without coordinates", 0, 0, false, 0, false},
      {"textured, coordinates following normals that differ in count", 0, 3, true, 2, false},
  };
  for (const Case& c : cases) {
    XFileData model;
    model.sourcePath = "scene.x";
    addMaterial(model, material("Wood", "a.png", 1.0f));
    addMaterial(model, material("Plain", "null", 1.0f));
    // A textured mesh first, whose coordinates must still be moved.
    MeshData textured;
    textured.vertices.resize(3);
    textured.texCoords = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    textured.faces = {triangle(0)};
    addMesh(model, textured);
    MeshData mesh;
    copyModelName(mesh.name, "Second");
    mesh.vertices.resize(3);
    mesh.texCoords.resize(c.texCoords);
    // Both faces take the same material, so in the untextured cases no face of this mesh uses a
    // texture.
    mesh.faces = {triangle(c.faceMaterial), triangle(c.faceMaterial)};
    mesh.texCoordsPerNormal = c.perNormal;
    mesh.normals.resize(c.normals);
    for (MeshFace& face : mesh.faces) {
      for (int32_t k = 0; k < 3; ++k) face.normalIndices[k] = k;
    }
    addMesh(model, mesh);

    std::vector<VertexUsageTable> tables;
    bool gathered = false;
    std::string printed;
    // One call is captured on both streams: the inner capture takes the printed text and the outer
    // one the errors, so each can be compared on its own.
    const std::string errors = captureStderr(
        [&] { printed = captureStdout([&] { gathered = gatherVertexUsage(model, tables); }); });
    ASSERT_EQ(gathered, c.gathered) << c.what << "\n" << printed;
    if (!gathered) {
      // The count to match is that of the normals (2) when coordinates follow them, otherwise that
      // of the vertices (3). The fourth case thus reports 3 against 0, the fifth 2 against 3.
      EXPECT_NE(printed.find(shown<Text::usageCountMismatch>(c.perNormal ? 2 : 3,
                                                             static_cast<int>(c.texCoords))),
                std::string::npos)
          << c.what << "\n"
          << printed;
      // Standard error names the mesh and its file.
      EXPECT_EQ(errors, shown<Text::countMismatchMesh>("scene.x", "Second", 1)) << c.what;
      continue;
    }
    EXPECT_EQ(errors, "") << c.what;
    // The untextured mesh is still counted and printed, although it gathers no records.
    EXPECT_EQ(printed, shown<Text::gatheringVertices>() + shown<Text::meshVertexCount>(0, 3) +
                           shown<Text::meshVertexCount>(1, 3))
        << c.what;
    // There is one table per mesh, an empty one included, so that tables and meshes share their
    // indices.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_TRUE(tables[1].records.empty()) << c.what;

    TexturePlacementTable placements = placementsOf(model);
    // With a.png 8 wide on a page 16 wide, a u of 1.0 lands on 8 / 16 = 0.5.
    std::vector<MergedTexture> pages = {MergedTexture{"m.png", 16, 16}};
    bool remapped = false;
    captureStdout([&] { remapped = remapTextureCoordinates(model, tables, placements, pages); });
    ASSERT_TRUE(remapped) << c.what;
    // The textured mesh moved into a.png's 8x8 at (0, 0); the other keeps no coordinates.
    EXPECT_EQ(model.meshes[0].texCoords[1].u, 0.5f) << c.what;
    // This holds also where the mesh came with two or three coordinates: they are dropped, while
    // its vertices stay.
    EXPECT_TRUE(model.meshes[1].texCoords.empty()) << c.what;
    EXPECT_EQ(model.meshes[1].vertices.size(), 3u) << c.what;
    collapseMaterials(model, placements, pages, MaterialGrouping::byLook);
    ASSERT_EQ(model.materials.size(), 2u) << c.what;
    EXPECT_TRUE(hasNoTexture(model.materials[1])) << c.what;
    // The textured material comes first, so the untextured one is 1, also for faces that started
    // at -1.
    EXPECT_EQ(model.meshes[1].faces[0].materialIndex, 1) << c.what;
  }
}

}  // namespace
