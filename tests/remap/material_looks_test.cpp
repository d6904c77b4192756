// The collapse keeps every material's look: one merged material per page and look, named and
// coloured like its lowest-indexed used material, and one without texture per look.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "remap/remap.h"
#include "support/doubles.h"

namespace {

// Builds small models in memory, collapses their materials by look and checks the resulting
// material list and the index each face ends up with. The helpers make materials, faces, a
// placement table and two page textures; collapseMaterials then rewrites the model in place. One
// test runs a table of cases, the other checks that a merged material keeps the full look of the
// material it came from. The meshes hold faces but no vertices, as only material indices are
// compared.
MaterialData material(const char* name, const char* texture, float red) {
  MaterialData m;
  copyModelName(m.name, name);
  copyModelName(m.textureFileName, texture);
  m.faceColor[0] = red;
  m.faceColor[3] = 1.0f;
  m.power = 4.0f;
  return m;
}

MeshFace triangle(int32_t materialIndex) {
  MeshFace face;
  face.indexCount = 3;
  face.materialIndex = materialIndex;
  for (int32_t c = 0; c < 3; ++c) face.vertexIndices[c] = face.texCoordIndices[c] = c;
  return face;
}

// "p1.png" on page 1, "kept.png" kept out of the atlas, any other texture on page 0.
TexturePlacementTable placementsOf(const XFileData& model) {
  // The callback fills in each record by its texture name; width and height are the same for all,
  // so only page and kept tell the records apart.
  return placementTable(model, [](TexturePlacement& record) {
    record.width = record.height = 8;
    record.page = record.name == "p1.png" ? 1 : 0;
    record.kept = record.name == "kept.png";
  });
}

// The position in the list is the page number: page 1 is merged1.png.
std::vector<MergedTexture> twoPages() {
  return {MergedTexture{"merged0.png", 64, 64}, MergedTexture{"merged1.png", 64, 64}};
}

// One expected material; red stands for the look, and its sign counts too.
struct Collapsed {
  std::string name;
  std::string texture;
  float red;
};

TEST(CollapseMaterials, EachPageAndLookGetsTheMaterialOfItsLowestIndexedUsedMaterial) {
  struct Case {
    const char* what;
    std::vector<MaterialData> materials;
    std::vector<int32_t> faceMaterials;
    std::vector<Collapsed> collapsed;
    // Runs parallel to faceMaterials. In the case with {3, 2, 1, -1, 9, 0}, Chalk (3) shares
    // Plain's look and becomes 1, Paint becomes 2 and Wood 0; -1 and 9 name no material, so they
    // go to 1, the first one without texture.
    std::vector<int32_t> collapsedFaces;
  };
  // Each of these four differs from Wood in a single part besides the name, so a part left out of
  // the comparison would merge one of them into Wood and shorten the list.
  MaterialData specular = material("Shiny", "a.png", 0.5f);
  specular.specularColor[1] = 0.25f;
  MaterialData emissive = material("Glow", "a.png", 0.5f);
  emissive.emissiveColor[2] = 1.0f;
  MaterialData alpha = material("Glass", "a.png", 0.5f);
  alpha.faceColor[3] = 0.5f;
  MaterialData power = material("Dull", "a.png", 0.5f);
  power.power = 1.0f;
  // In the first case the faces use 2, 1, 2. Wood (1) and Bark (2) look alike and share page 0, so
  // one material remains; it is Wood by index, although Bark comes first among the faces.
  const std::vector<Case> cases = {
      {"one look on one page: one material, named by the lowest used, not by one unused",
       {material("Unused", "b.png", 0.25f), material("Wood", "a.png", 0.5f),
        material("Bark", "b.png", 0.5f)},
       {2, 1, 2},
       {{"Wood", "merged0.png", 0.5f}},
       {0, 0, 0}},
      {"each part of a look tells looks apart, in order of the lowest index",
       {material("Wood", "a.png", 0.5f), specular, emissive, alpha, power,
        material("Roof", "b.png", 0.75f), material("Bark", "b.png", 0.5f)},
       {6, 5, 4, 3, 2, 1, 0},
       {{"Wood", "merged0.png", 0.5f},
        {"Shiny", "merged0.png", 0.5f},
        {"Glow", "merged0.png", 0.5f},
        {"Glass", "merged0.png", 0.5f},
        {"Dull", "merged0.png", 0.5f},
        {"Roof", "merged0.png", 0.75f}},
       {0, 5, 4, 3, 2, 1, 0}},
      {"-0 and 0 are two looks, as they are written",
       {material("Zero", "a.png", 0.0f), material("MinusZero", "a.png", -0.0f)},
       {1, 0},
       {{"Zero", "merged0.png", 0.0f}, {"MinusZero", "merged0.png", -0.0f}},
       {1, 0}},
      {"one look on two pages: a material per page, pages in order",
       {material("Cloth", "p1.png", 0.5f), material("Wood", "a.png", 0.5f)},
       {0, 1},
       {{"Wood", "merged0.png", 0.5f}, {"Cloth", "merged1.png", 0.5f}},
       {1, 0}},
      {"kept out of the atlas: its own material and image, after the pages, whatever its look",
       {material("Kept", "kept.png", 0.5f), material("Wood", "a.png", 0.5f),
        material("Again", "kept.png", 0.5f)},
       {0, 1, 2},
       {{"Wood", "merged0.png", 0.5f}, {"Kept", "kept.png", 0.5f}, {"Again", "kept.png", 0.5f}},
       {1, 0, 2}},
      {"without texture: one per look, last; faces without a material join the first",
       {material("Plain", "null", 0.125f), material("Wood", "a.png", 0.5f),
        material("Paint", "null", 0.375f), material("Chalk", "null", 0.125f)},
       {3, 2, 1, -1, 9, 0},
       {{"Wood", "merged0.png", 0.5f}, {"Plain", "null", 0.125f}, {"Paint", "null", 0.375f}},
       {1, 2, 0, 1, 1, 1}},
      {"faces without a material and no material without texture: a white one",
       {material("Wood", "a.png", 0.5f)},
       {0, -1},
       {{"Wood", "merged0.png", 0.5f}, {"untextured", "null", 1.0f}},
       {0, 1}},
      {"no textured face: no merged material",
       {material("Wood", "a.png", 0.5f), material("Plain", "null", 0.125f)},
       {1},
       {{"Plain", "null", 0.125f}},
       {0}},
  };
  for (const Case& c : cases) {
    XFileData model;
    for (const MaterialData& m : c.materials) addMaterial(model, m);
    MeshData mesh;
    for (int32_t m : c.faceMaterials) mesh.faces.push_back(triangle(m));
    addMesh(model, mesh);
    // The placement table is built from the original texture names before the collapse replaces
    // them.
    collapseMaterials(model, placementsOf(model), twoPages(), MaterialGrouping::byLook);
    // Stops here on a wrong count, as the loop below indexes the model's list by the expected one.
    ASSERT_EQ(model.materials.size(), c.collapsed.size()) << c.what;
    for (size_t m = 0; m < c.collapsed.size(); ++m) {
      const MaterialData& is = model.materials[m];
      EXPECT_EQ(std::string(is.name), c.collapsed[m].name) << c.what << " " << m;
      EXPECT_EQ(std::string(is.textureFileName), c.collapsed[m].texture) << c.what << " " << m;
      // -0.0f == 0.0f holds, so the value comparison below could not tell the two zeros apart.
      EXPECT_EQ(std::signbit(is.faceColor[0]), std::signbit(c.collapsed[m].red))
          << c.what << " " << m;
      EXPECT_EQ(is.faceColor[0], c.collapsed[m].red) << c.what << " " << m;
    }
    for (size_t f = 0; f < c.collapsedFaces.size(); ++f) {
      EXPECT_EQ(model.meshes[0].faces[f].materialIndex, c.collapsedFaces[f]) << c.what << " " << f;
    }
  }
}

// The twin differs only in name and texture, and both textures lie on page 0, so the two materials
// must become one.
TEST(CollapseMaterials, AMergedMaterialIsItsFirstMaterialInFullButForTheTexture) {
  MaterialData first = material("Shiny", "a.png", 0.5f);
  first.specularColor[0] = 0.25f;
  first.emissiveColor[1] = 0.125f;
  first.faceColor[3] = 0.75f;
  MaterialData twin = first;
  copyModelName(twin.name, "Twin");
  copyModelName(twin.textureFileName, "b.png");
  XFileData model;
  addMaterial(model, first);
  addMaterial(model, twin);
  MeshData mesh;
  // The first face uses the twin (1), so the name Shiny shows that the lowest index wins, not the
  // first face.
  mesh.faces = {triangle(1), triangle(0)};
  addMesh(model, mesh);
  collapseMaterials(model, placementsOf(model), twoPages(), MaterialGrouping::byLook);
  ASSERT_EQ(model.materials.size(), 1u);
  EXPECT_STREQ(model.materials[0].name, "Shiny");
  EXPECT_STREQ(model.materials[0].textureFileName, "merged0.png");
  EXPECT_TRUE(sameLook(lookOf(model.materials[0]), lookOf(first)));
  EXPECT_EQ(model.meshes[0].faces[0].materialIndex, 0);
}

}  // namespace
