// Real exporters' files (../shared/corpus, see its README.md) read with exactly the counts the
// README lists and without any message, text, binary and compressed alike, alone or several into
// one model.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "xread/xread.h"

namespace {

struct MeshCounts {
  const char* name;
  int32_t vertices;
  int32_t faces;
  int32_t normals;
  int32_t texCoords;
  std::vector<int32_t> faceMaterials = {};  // the model's material of each face, where listed
};

struct CorpusCase {
  const char* name;                // the case's name in the test list
  std::vector<const char*> files;  // read in this order into one model
  std::vector<MeshCounts> meshes;
  std::vector<const char*> materialNames;  // nullptr: any name
  std::vector<const char*> textures;       // each material's texture file name, "null" for none
  const char* textTwin = nullptr;    // a text file of the same model, to the six decimals it gives
  const char* sameBitsAs = nullptr;  // a file of the same model, bit for bit
};

void PrintTo(const CorpusCase& corpusCase, std::ostream* out) {
  *out << corpusCase.name;
}

std::string corpusPath(const char* file) {
  return corpusFolder() + "/" + file;
}

XFileData readAlone(const char* file) {
  XFileData model;
  const std::string path = corpusPath(file);
  EXPECT_EQ(captureStdout([&] { EXPECT_TRUE(readXFile(model, path.c_str())) << file; }), "")
      << file;
  return model;
}

// The model as text with the paths it was read from left out.
std::string describedWithoutPaths(XFileData model) {
  model.sourcePath.clear();
  for (DroppedContent& dropped : model.dropped) dropped.path.clear();
  return describeModel(model);
}

// The text gives six decimals of the floats that binary tokens hold.
void expectTextTwin(const XFileData& model, const XFileData& text) {
  ASSERT_EQ(listCount(model.meshes), listCount(text.meshes));
  ASSERT_EQ(listCount(model.materials), listCount(text.materials));
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const MeshData& mesh = model.meshes[m];
    const MeshData& twin = text.meshes[m];
    EXPECT_STREQ(mesh.name, twin.name);
    ASSERT_EQ(mesh.vertices.size(), twin.vertices.size());
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      EXPECT_NEAR(mesh.vertices[i].x, twin.vertices[i].x, 1e-6);
      EXPECT_NEAR(mesh.vertices[i].y, twin.vertices[i].y, 1e-6);
      EXPECT_NEAR(mesh.vertices[i].z, twin.vertices[i].z, 1e-6);
    }
    EXPECT_EQ(mesh.normals.size(), twin.normals.size());
    ASSERT_EQ(mesh.texCoords.size(), twin.texCoords.size());
    ASSERT_EQ(mesh.faces.size(), twin.faces.size());
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
      EXPECT_EQ(mesh.faces[f].indexCount, twin.faces[f].indexCount);
      EXPECT_EQ(mesh.faces[f].materialIndex, twin.faces[f].materialIndex);
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(mesh.faces[f].vertexIndices[c], twin.faces[f].vertexIndices[c]);
        EXPECT_EQ(mesh.faces[f].normalIndices[c], twin.faces[f].normalIndices[c]);
      }
    }
    for (int k = 0; k < 16; ++k) {
      EXPECT_NEAR(mesh.frameTransform.m[k], twin.frameTransform.m[k], 1e-6) << k;
    }
  }
  for (size_t i = 0; i < model.materials.size(); ++i) {
    EXPECT_STREQ(model.materials[i].name, text.materials[i].name);
    EXPECT_STREQ(model.materials[i].textureFileName, text.materials[i].textureFileName);
  }
}

class XFileCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(XFileCorpus, ReadsAsTheReadmeLists) {
  SKIP_WITHOUT_CORPUS();
  const CorpusCase& expected = GetParam();
  XFileData model;
  const std::string printed = captureStdout([&] {
    for (const char* file : expected.files) {
      EXPECT_TRUE(readXFile(model, corpusPath(file).c_str())) << file;
    }
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(model.sourcePath, corpusPath(expected.files.back()));

  ASSERT_EQ(listCount(model.meshes), static_cast<int32_t>(expected.meshes.size()));
  ASSERT_EQ(model.meshes.size(), expected.meshes.size());
  for (size_t m = 0; m < expected.meshes.size(); ++m) {
    const MeshCounts& counts = expected.meshes[m];
    const MeshData& mesh = model.meshes[m];
    SCOPED_TRACE(counts.name);
    EXPECT_STREQ(mesh.name, counts.name);
    EXPECT_EQ(listCount(mesh.vertices), counts.vertices);
    EXPECT_EQ(listCount(mesh.faces), counts.faces);
    EXPECT_EQ(listCount(mesh.normals), counts.normals);
    EXPECT_EQ(listCount(mesh.texCoords), counts.texCoords);
    EXPECT_EQ(mesh.vertices.size(), static_cast<size_t>(counts.vertices));
    EXPECT_EQ(mesh.faces.size(), static_cast<size_t>(counts.faces));
    EXPECT_EQ(mesh.normals.size(), static_cast<size_t>(counts.normals));
    EXPECT_EQ(mesh.texCoords.size(), static_cast<size_t>(counts.texCoords));
    // Every face is a triangle or a quadrilateral with indices inside the mesh's lists, and
    // names a material of the model (or none, where the file has no material list).
    std::vector<int32_t> faceMaterials;
    for (const MeshFace& face : mesh.faces) {
      ASSERT_TRUE(face.indexCount == 3 || face.indexCount == 4);
      for (int32_t c = 0; c < face.indexCount; ++c) {
        ASSERT_GE(face.vertexIndices[c], 0);
        ASSERT_LT(face.vertexIndices[c], listCount(mesh.vertices));
        ASSERT_EQ(face.texCoordIndices[c], face.vertexIndices[c]);
        if (listCount(mesh.normals) > 0) {
          ASSERT_GE(face.normalIndices[c], 0);
          ASSERT_LT(face.normalIndices[c], listCount(mesh.normals));
        }
      }
      if (listCount(model.materials) > 0) {
        ASSERT_GE(face.materialIndex, 0);
        ASSERT_LT(face.materialIndex, listCount(model.materials));
      } else {
        ASSERT_EQ(face.materialIndex, -1);
      }
      faceMaterials.push_back(face.materialIndex);
    }
    if (!counts.faceMaterials.empty()) {
      EXPECT_EQ(faceMaterials, counts.faceMaterials);
    }
  }

  ASSERT_EQ(listCount(model.materials), static_cast<int32_t>(expected.textures.size()));
  for (size_t i = 0; i < expected.textures.size(); ++i) {
    const MaterialData& material = model.materials[i];
    if (i < expected.materialNames.size() && expected.materialNames[i]) {
      EXPECT_STREQ(material.name, expected.materialNames[i]);
    }
    EXPECT_STREQ(material.textureFileName, expected.textures[i]) << "material " << i;
    EXPECT_TRUE(material.used);
  }

  if (expected.textTwin) {
    SCOPED_TRACE(expected.textTwin);
    expectTextTwin(model, readAlone(expected.textTwin));
  }
  if (expected.sameBitsAs) {
    EXPECT_EQ(firstDifference(describedWithoutPaths(model),
                              describedWithoutPaths(readAlone(expected.sameBitsAs))),
              "")
        << expected.sameBitsAs;
  }
}

const char* const kKwXportBottom =
    "C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\bottom.tga";
const char* const kKwXportTop =
    "C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\top.tga";
const char* const kKwXportSide =
    "C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\updown.tga";

// The counts of the sdk_ files are their own: the faces are the faces assimp reads; its vertex
// counts are those of its joined vertices.
const CorpusCase kCorpusCases[] = {
    {"MayaCubeInAFrame",
     {"test.x"},
     {{"pCubeShape1", 24, 12, 24, 24}},
     {"mat1"},
     {".\\\\test.png"}},
    {"KwXportCubeWithNamedSubBlocks",
     {"kwxport_test_cubewithvcolors.x"},
     {{"mesh_Box01", 24, 12, 24, 24, {0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}}},
     {"bottom", "top", "side"},
     {kKwXportBottom, kKwXportTop, kKwXportSide}},
    {"CubeWithAReferencedMaterial",
     {"test_cube_text.x"},
     {{"Cube", 24, 12, 24, 24}},
     {"Material"},
     {"null"}},
    {"AnimatedCylinderWithAnEmptyTextureName",
     {"anim_test.x"},
     {{"pCylinderShape1", 1720, 840, 1720, 1720}},
     {nullptr},
     {"null"}},
    {"ThreeMeshesWithoutMaterialLists",
     {"BCN_Epileptic.X"},
     {{"mesh_Torso", 1170, 1966, 1170, 1170},
      {"mesh_Head", 1196, 2036, 1196, 1196},
      {"mesh_Legs", 648, 1124, 648, 648}},
     {},
     {}},
    {"OneSkinnedMeshWithoutMaterialList",
     {"Testwuson.X"},
     {{"mesh_Wuson", 3205, 3732, 3205, 3205}},
     {},
     {}},
    // Each mesh's faces name the materials of its own list in the one model list: kW Xport's
    // list gives 0,0,1,1 and eight faces of 2, which now name the model's 1, 2 and 3.
    {"AllTextFilesReadIntoOneModelInOrder",
     {"test.x", "kwxport_test_cubewithvcolors.x", "test_cube_text.x", "anim_test.x"},
     {{"pCubeShape1", 24, 12, 24, 24, std::vector<int32_t>(12, 0)},
      {"mesh_Box01", 24, 12, 24, 24, {1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3}},
      {"Cube", 24, 12, 24, 24, std::vector<int32_t>(12, 4)},
      {"pCylinderShape1", 1720, 840, 1720, 1720, std::vector<int32_t>(840, 5)}},
     {"mat1", "bottom", "top", "side", "Material", nullptr},
     {".\\\\test.png", kKwXportBottom, kKwXportTop, kKwXportSide, "null", "null"}},
    {"TheBinaryCubeIsTheTextCube",
     {"test_cube_binary.x"},
     {{"Cube", 24, 12, 24, 24}},
     {"Material"},
     {"null"},
     "test_cube_text.x"},
    // The compressed file holds the binary one.
    {"TheCompressedCubeIsTheTextCubeAndTheBinaryOneBitForBit",
     {"test_cube_compressed.x"},
     {{"Cube", 24, 12, 24, 24}},
     {"Material"},
     {"null"},
     "test_cube_text.x",
     "test_cube_binary.x"},
    {"DirectXSdkTeapotBinary",
     {"sdk_teapot_binary.x"},
     {{"obj1", 1178, 2256, 1178, 0}},
     {"mat1"},
     {"null"}},
    {"DirectXSdkLogoBinaryOfTheOlderVersion",
     {"sdk_mslogo_binary.x"},
     {{"obj1", 1334, 2668, 2854, 1334}},
     {"mat1"},
     {"null"}},
    {"DirectXSdkDwarfCompressedInThirteenFrames",
     {"sdk_dwarf_compressed.x"},
     {{"Sword_newShape", 1116, 372, 1116, 1116},
      {"backpack_newShape", 318, 106, 318, 318},
      {"Body1Shape", 5946, 1982, 5946, 5946},
      {"Armor_newShape", 4992, 1664, 4992, 4992},
      {"Face_gear_newShape", 884, 296, 884, 884},
      {"Head_newShape", 2550, 850, 2550, 2550}},
     {"mat1", "mat1", "mat1", "mat2", "mat3", "mat4", "mat1", "mat1", "mat1"},
     {"Weapons.dds", "Pack.dds", "Body.dds", "Body.dds", "Body.dds", "Body.dds", "Armor.dds",
      "Headgear.dds", "DwarfHead.dds"}},
    // Its MeshNormals, MeshMaterialList and MeshTextureCoords carry names of length 0: no names.
    {"DirectXSdkBallBinaryWithEmptyNames",
     {"lenient/sdk_ball_binary.x"},
     {{"Sphere01", 672, 224, 672, 672}},
     {"ball"},
     {"ball.dds"}},
    // Its coordinates are a cube map's directions in FVFData (0x10100: one set of three
    // floats), which no atlas can hold: the mesh is passed through.
    {"DirectXSdkSkyboxPassesItsCubeMapThrough",
     {"lenient/sdk_skybox01.x"},
     {{"obj1", 24, 12, 0, 0}},
     {"mat1"},
     {"skybox02.dds"}},
};

// The sky box's mesh and material are marked passed through, its block kept as read.
TEST(XFileCorpusSkybox, KeepsItsFvfDataBlockAsRead) {
  SKIP_WITHOUT_CORPUS();
  XFileData model;
  const std::string path = corpusFolder() + "/lenient/sdk_skybox01.x";
  captureStderr([&] { captureStdout([&] { EXPECT_TRUE(readXFile(model, path.c_str())); }); });
  ASSERT_EQ(model.meshes.size(), 1u);
  EXPECT_TRUE(model.meshes[0].passedThrough);
  EXPECT_EQ(model.meshes[0].fvfCode, 0x10100u);
  EXPECT_EQ(model.meshes[0].fvfData.size(), 72u);
  EXPECT_TRUE(model.materials.at(0).passedThrough);
}

INSTANTIATE_TEST_SUITE_P(RealExporters, XFileCorpus, ::testing::ValuesIn(kCorpusCases),
                         [](const ::testing::TestParamInfo<CorpusCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
