// Merged meshes: every mesh but those passed through becomes one, in the output's space, with its
// faces re-indexed and their materials kept, and normals and colours only where every mesh has
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/messages.h"
#include "support/test_support.h"
#include "xread/xread.h"
#include "xwrite/xwrite.h"

namespace {

// Gives vertex, texture coordinate and normal the same index at each corner, so the face suits
// only lists that run in step with the vertices.
MeshFace face(std::vector<int32_t> corners, int32_t material) {
  MeshFace made;
  made.indexCount = static_cast<int32_t>(corners.size());
  made.materialIndex = material;
  for (size_t c = 0; c < corners.size(); ++c) {
    made.vertexIndices[c] = made.texCoordIndices[c] = made.normalIndices[c] = corners[c];
  }
  return made;
}

// A mesh of `count` vertices along x from `x`, one normal and one colour per vertex where asked,
// and one face over its first three vertices (four where it has four).
MeshData mesh(const char* name, int32_t count, float x, bool coordinates, bool normals, bool colors,
              int32_t material) {
  MeshData made;
  copyModelName(made.name, name);
  for (int32_t v = 0; v < count; ++v) {
    made.vertices.push_back(Vector3{x + static_cast<float>(v), 1.0f, 0.0f});
    if (coordinates) made.texCoords.push_back(TexCoord2{0.25f * static_cast<float>(v), 0.5f});
    // Lengths grow as 1, 2, 3 and so on, so a test can tell whether a normal was made unit length
    // by the merge.
    if (normals) made.normals.push_back(Vector3{0.0f, 0.0f, static_cast<float>(v + 1)});
    if (colors) {
      // Red carries the mesh's starting x, so a colour in a merged list shows which mesh it came
      // from; the flag is 1 for even vertices and 0 for odd ones.
      made.vertexColors.push_back(ColorRGBA{x, 0.0f, 0.0f, 1.0f});
      made.vertexColored.push_back(v % 2 == 0);
    }
  }
  // The face has texture coordinate and normal indices even when the mesh was built without those
  // lists, so the merge has to settle what becomes of them.
  made.faces.push_back(count >= 4 ? face({0, 1, 2, 3}, material) : face({0, 1, 2}, material));
  return made;
}

// The tests look meshes, placements and faces up by position, so the order of the list matters. It
// is taken by value so that each mesh can be moved out of it.
XFileData modelOf(std::vector<MeshData> meshes) {
  XFileData model;
  for (MeshData& made : meshes) addMesh(model, std::move(made));
  return model;
}

// One default placement per mesh, at the mesh's own index; the default leaves the mesh where it
// is.
std::vector<MeshPlacement> unmoved(const XFileData& model) {
  return std::vector<MeshPlacement>(model.meshes.size());
}

// Hull's vertices take places 0 to 2 of the merged lists and Wing's take 3 to 6. Sky stands
// between them in the model but adds nothing, so Wing's corner c becomes 3 + c.
TEST(MergeMeshes, ConcatenatesEveryListAndReindexesEachFaceKeepingItsMaterial) {
  MeshData sky = mesh("Sky", 3, 50.0f, false, false, false, 2);
  sky.passedThrough = true;
  XFileData model = modelOf({mesh("Hull", 3, 0.0f, true, true, true, 0), sky,
                             mesh("Wing", 4, 10.0f, false, true, true, 1)});
  std::vector<MeshPlacement> placements = unmoved(model);
  // The wing's frames move it up by 2 and turn it a quarter about z: normals turn with it.
  MeshPlacement& wing = placements[2];
  wing.moved = true;
  // Points are multiplied as rows: x' = x*m[0] + y*m[4] and y' = x*m[1] + y*m[5] + m[13]. For (10,
  // 1, 0) that gives x' = -1 and y' = 10 + 2 = 12.
  wing.toOutput.m[0] = 0.0;
  wing.toOutput.m[1] = 1.0;
  wing.toOutput.m[4] = -1.0;
  wing.toOutput.m[5] = 0.0;
  wing.toOutput.m[13] = 2.0;
  // Derived from toOutput, so it has to come after the entries above are set.
  wing.normalMatrix = normalTransform(wing.toOutput);
  WriteOptions options;
  options.keepNormals = options.keepColors = true;
  MeshData merged;
  bool done = false;
  const std::string noted =
      captureStderr([&] { done = mergeMeshes(model, placements, options, merged); });
  ASSERT_TRUE(done);
  // The match is exact, so Sky's is the only note: its missing normals and colours do not count
  // against the merge, and Wing's missing texture coordinates are not reported.
  EXPECT_EQ(noted, shown<Text::meshNotMerged>("Sky"));

  EXPECT_STREQ(merged.name, "Hull");
  EXPECT_FALSE(merged.passedThrough);
  ASSERT_EQ(merged.vertices.size(), 7u);
  EXPECT_EQ(merged.vertices[1].x, 1.0f);
  // (10, 1, 0) turned to (-1, 10, 0), then up by 2.
  EXPECT_EQ(merged.vertices[3].x, -1.0f);
  EXPECT_EQ(merged.vertices[3].y, 12.0f);
  ASSERT_EQ(merged.texCoords.size(), 7u);
  EXPECT_EQ(merged.texCoords[2].u, 0.5f);
  EXPECT_EQ(merged.texCoords[2].v, 0.5f);
  // Wing has no texture coordinates, so zero pairs fill its places. Without them the list would
  // fall out of step with the vertices and the quad's indices 3 to 6 would point past its end.
  for (size_t v = 3; v < 7; ++v) {
    EXPECT_EQ(merged.texCoords[v].u, 0.0f) << v;
    EXPECT_EQ(merged.texCoords[v].v, 0.0f) << v;
  }
  ASSERT_EQ(merged.normals.size(), 7u);
  EXPECT_EQ(merged.normals[4].z, 1.0f);  // a normal along z stays, made unit length
  ASSERT_EQ(merged.vertexColors.size(), 7u);
  ASSERT_EQ(merged.vertexColored.size(), 7u);
  EXPECT_EQ(merged.vertexColors[3].r, 10.0f);
  EXPECT_EQ(merged.vertexColored[3], 1);
  EXPECT_EQ(merged.vertexColored[4], 0);

  ASSERT_EQ(merged.faces.size(), 2u);
  const MeshFace& quad = merged.faces[1];
  EXPECT_EQ(quad.indexCount, 4);
  EXPECT_EQ(quad.materialIndex, 1);
  EXPECT_EQ(merged.faces[0].materialIndex, 0);
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(quad.vertexIndices[c], 3 + c) << c;
    EXPECT_EQ(quad.texCoordIndices[c], 3 + c) << c;
    EXPECT_EQ(quad.normalIndices[c], 3 + c) << c;
  }
  EXPECT_TRUE(normalsAreWhole(merged));
}

TEST(MergeMeshes, NormalsAndColoursOnlyWhereEveryMeshHasThem) {
  struct Case {
    const char* what;
    bool keep;              // --keep normals,colors
    bool secondHasNormals;  // the first mesh always has both
    bool secondHasColors;
    bool normalsKept;
    bool colorsKept;
    std::string noted;
  };
  const Case cases[] = {
      {"every mesh has both", true, true, true, true, true, ""},
      {"the second lacks normals", true, false, true, false, true,
       shown<Text::mergedWithoutNormals>("Second")},
      {"the second lacks colours", true, true, false, true, false,
       shown<Text::mergedWithoutColors>("Second")},
      {"the second lacks both", true, false, false, false, false,
       shown<Text::mergedWithoutNormals>("Second") + shown<Text::mergedWithoutColors>("Second")},
      {"not kept: nothing to note", false, false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    XFileData model =
        modelOf({mesh("First", 3, 0.0f, true, true, true, 0),
                 mesh("Second", 3, 5.0f, true, c.secondHasNormals, c.secondHasColors, 0)});
    WriteOptions options;
    options.keepNormals = options.keepColors = c.keep;
    MeshData merged;
    const std::string noted = captureStderr(
        [&] { EXPECT_TRUE(mergeMeshes(model, unmoved(model), options, merged)) << c.what; });
    EXPECT_EQ(noted, c.noted) << c.what;
    EXPECT_EQ(merged.normals.size(), c.normalsKept ? 6u : 0u) << c.what;
    EXPECT_EQ(merged.vertexColors.size(), c.colorsKept ? 6u : 0u) << c.what;
    // The second mesh's first corner is 0, moved up by the first mesh's three normals to 3. Where
    // normals are dropped the index must become -1, although the source face still names normal 0.
    EXPECT_EQ(merged.faces[1].normalIndices[0], c.normalsKept ? 3 : -1) << c.what;
  }

  // No mesh has normals: none is left out, so nothing is noted.
  XFileData bare = modelOf({mesh("First", 3, 0.0f, true, false, false, 0),
                            mesh("Second", 3, 5.0f, true, false, false, 0)});
  WriteOptions keepAll;
  keepAll.keepNormals = keepAll.keepColors = true;
  MeshData merged;
  // Both meshes lack colours too, so the empty output covers that note as well.
  EXPECT_EQ(captureStderr([&] { mergeMeshes(bare, unmoved(bare), keepAll, merged); }), "");
  EXPECT_TRUE(merged.normals.empty());
}

TEST(MergeMeshes, TheWrittenFileHoldsTheMergedMeshWhereItsFirstStoodAndMeshesPassedThrough) {
  const std::string dir = makeTempDir();
  MeshData sky = mesh("Sky", 3, 50.0f, false, false, false, 0);
  sky.passedThrough = true;
  sky.fvfCode = 0x10100;
  sky.fvfData = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  XFileData model = modelOf({sky, mesh("Hull", 3, 0.0f, true, false, false, 0),
                             mesh("Wing", 4, 10.0f, true, false, false, 0)});
  // The faces of these meshes name material 0, so the model needs one material for that index to
  // refer to.
  MaterialData material;
  copyModelName(material.textureFileName, "atlas.png");
  addMaterial(model, material);
  model.sourcePath = dir + "/scene.x";
  writeFile(model.sourcePath, "xof 0303txt 0032\n");
  WriteOptions options;
  options.mergeMeshes = true;
  captureStderr(
      [&] { captureStdout([&] { ASSERT_TRUE(writeXFile(model, dir + "/out.x", options)); }); });
  XFileData back;
  captureStderr(
      [&] { captureStdout([&] { ASSERT_TRUE(readXFile(back, (dir + "/out.x").c_str())); }); });
  // Asserted in the test body because the meshes are indexed next; an ASSERT inside a lambda above
  // leaves only that lambda.
  ASSERT_EQ(back.meshes.size(), 2u);
  EXPECT_STREQ(back.meshes[0].name, "Sky");
  EXPECT_TRUE(back.meshes[0].passedThrough);
  EXPECT_STREQ(back.meshes[1].name, "Hull");
  EXPECT_EQ(back.meshes[1].vertices.size(), 7u);
  EXPECT_EQ(back.meshes[1].faces.size(), 2u);

  // One mesh alone is written as it is, merged or not.
  XFileData one = modelOf({mesh("Hull", 3, 0.0f, false, false, false, 0)});
  addMaterial(one, material);
  one.sourcePath = model.sourcePath;
  // The first call still asks for merging and the second uses the default options, so equal bytes
  // show that the option changes nothing for a single mesh.
  captureStdout([&] {
    ASSERT_TRUE(writeXFile(one, dir + "/merged.x", options));
    ASSERT_TRUE(writeXFile(one, dir + "/plain.x"));
  });
  EXPECT_EQ(readFile(dir + "/merged.x"), readFile(dir + "/plain.x"));
}

}  // namespace
