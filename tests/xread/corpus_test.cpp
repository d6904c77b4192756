// Real exporters' files (../shared/corpus, see its README.md) read with exactly the counts the
// README lists and without any message, text, binary and compressed alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/messages.h"
#include "support/test_support.h"
#include "xread/xread.h"

namespace {

struct MeshCounts {
  const char* name;
  int32_t vertices;
  int32_t faces;
  int32_t normals;
  int32_t texCoords;
};

struct CorpusFile {
  const char* file;
  std::vector<MeshCounts> meshes;
  std::vector<const char*> materialNames;  // nullptr: any name
  // The texture of each material: "null" for none, else the end of its file name.
  std::vector<std::string> textureEnds;
  bool exactTextures;  // the texture names are listed whole rather than by their end
};

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Reads one file of the corpus into a fresh model and checks it against the README's table.
void expectCorpusFile(const CorpusFile& expected) {
  SCOPED_TRACE(expected.file);
  std::string path = corpusFolder() + "/" + expected.file;
  XFileData model;
  bool ok = false;
  std::string printed = captureStdout([&] { ok = readXFile(model, path.c_str()); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(model.sourcePath, path);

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
    }
  }

  ASSERT_EQ(listCount(model.materials), static_cast<int32_t>(expected.textureEnds.size()));
  for (size_t i = 0; i < expected.textureEnds.size(); ++i) {
    const MaterialData& material = model.materials[i];
    if (i < expected.materialNames.size() && expected.materialNames[i]) {
      EXPECT_STREQ(material.name, expected.materialNames[i]);
    }
    const std::string& texture = expected.textureEnds[i];
    if (texture == "null" || expected.exactTextures) {
      EXPECT_EQ(std::string(material.textureFileName), texture) << "material " << i;
    } else {
      EXPECT_TRUE(endsWith(material.textureFileName, texture))
          << "material " << i << ": " << material.textureFileName;
      EXPECT_NE(std::string(material.textureFileName), texture) << "a full path was expected";
    }
    EXPECT_TRUE(material.used);
  }
}

}  // namespace

TEST(XFileCorpus, MayaCubeInAFrame) {
  SKIP_WITHOUT_CORPUS();
  expectCorpusFile(
      {"test.x", {{"pCubeShape1", 24, 12, 24, 24}}, {"mat1"}, {".\\\\test.png"}, true});
}

TEST(XFileCorpus, KwXportCubeWithNamedSubBlocks) {
  SKIP_WITHOUT_CORPUS();
  expectCorpusFile({"kwxport_test_cubewithvcolors.x",
                    {{"mesh_Box01", 24, 12, 24, 24}},
                    {"bottom", "top", "side"},
                    {"bottom.tga", "top.tga", "updown.tga"},
                    false});
}

TEST(XFileCorpus, CubeWithAReferencedMaterial) {
  SKIP_WITHOUT_CORPUS();
  expectCorpusFile({"test_cube_text.x", {{"Cube", 24, 12, 24, 24}}, {"Material"}, {"null"}, true});
}

TEST(XFileCorpus, AnimatedCylinderWithAnEmptyTextureName) {
  SKIP_WITHOUT_CORPUS();
  expectCorpusFile(
      {"anim_test.x", {{"pCylinderShape1", 1720, 840, 1720, 1720}}, {nullptr}, {"null"}, true});
}

TEST(XFileCorpus, ThreeMeshesWithoutMaterialLists) {
  SKIP_WITHOUT_CORPUS();
  expectCorpusFile({"BCN_Epileptic.X",
                    {{"mesh_Torso", 1170, 1966, 1170, 1170},
                     {"mesh_Head", 1196, 2036, 1196, 1196},
                     {"mesh_Legs", 648, 1124, 648, 648}},
                    {},
                    {},
                    true});
}

TEST(XFileCorpus, OneSkinnedMeshWithoutMaterialList) {
  SKIP_WITHOUT_CORPUS();
  expectCorpusFile({"Testwuson.X", {{"mesh_Wuson", 3205, 3732, 3205, 3205}}, {}, {}, true});
}

TEST(XFileCorpus, AllTextFilesReadIntoOneModelInOrder) {
  SKIP_WITHOUT_CORPUS();
  const char* files[] = {"test.x", "kwxport_test_cubewithvcolors.x", "test_cube_text.x",
                         "anim_test.x"};
  XFileData model;
  std::string printed = captureStdout([&] {
    for (const char* file : files) {
      std::string path = corpusFolder() + "/" + file;
      EXPECT_TRUE(readXFile(model, path.c_str())) << file;
    }
  });
  EXPECT_EQ(printed, "");
  ASSERT_EQ(listCount(model.meshes), 4);
  ASSERT_EQ(listCount(model.materials), 6);
  // Each mesh's faces name the materials of its own list in the one model list.
  auto materialsUsed = [&](size_t mesh) {
    std::vector<bool> used(6, false);
    for (const MeshFace& face : model.meshes[mesh].faces) {
      if (face.materialIndex >= 0) used[static_cast<size_t>(face.materialIndex)] = true;
    }
    return used;
  };
  EXPECT_EQ(materialsUsed(0), (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_EQ(materialsUsed(1), (std::vector<bool>{false, true, true, true, false, false}));
  // kW Xport's list gives 0,0,1,1 and eight faces of 2: they now name the model's 1, 2 and 3.
  std::vector<int32_t> kwxport;
  for (const MeshFace& face : model.meshes[1].faces) kwxport.push_back(face.materialIndex);
  EXPECT_EQ(kwxport, (std::vector<int32_t>{1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3}));
  EXPECT_STREQ(model.materials[1].textureFileName,
               "C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\bottom.tga");
  EXPECT_EQ(materialsUsed(2), (std::vector<bool>{false, false, false, false, true, false}));
  EXPECT_EQ(materialsUsed(3), (std::vector<bool>{false, false, false, false, false, true}));
}

TEST(XFileCorpus, TheCubeReadsToOneModelAsTextBinaryAndCompressed) {
  SKIP_WITHOUT_CORPUS();
  auto readCube = [](const char* file) {
    XFileData model;
    std::string path = corpusFolder() + "/" + file;
    std::string printed = captureStdout([&] { EXPECT_TRUE(readXFile(model, path.c_str())); });
    EXPECT_EQ(printed, "") << file;
    return model;
  };
  const XFileData text = readCube("test_cube_text.x");
  const XFileData binary = readCube("test_cube_binary.x");
  const XFileData compressed = readCube("test_cube_compressed.x");
  for (const XFileData* model : {&binary, &compressed}) {
    ASSERT_EQ(listCount(model->meshes), 1);
    ASSERT_EQ(listCount(model->materials), 1);
    const MeshData& mesh = model->meshes[0];
    const MeshData& twin = text.meshes[0];
    EXPECT_STREQ(mesh.name, twin.name);
    EXPECT_STREQ(model->materials[0].name, text.materials[0].name);
    EXPECT_STREQ(model->materials[0].textureFileName, text.materials[0].textureFileName);
    // The text gives six decimals of the floats the binary files hold.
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
  // The compressed file holds the binary one: the same model, bit for bit.
  ASSERT_EQ(binary.meshes[0].vertices.size(), compressed.meshes[0].vertices.size());
  for (size_t i = 0; i < binary.meshes[0].vertices.size(); ++i) {
    EXPECT_EQ(binary.meshes[0].vertices[i].x, compressed.meshes[0].vertices[i].x);
    EXPECT_EQ(binary.meshes[0].vertices[i].y, compressed.meshes[0].vertices[i].y);
  }
  EXPECT_TRUE(sameTransform(binary.meshes[0].frameTransform, compressed.meshes[0].frameTransform));
}

// The counts are the files' own: the faces are the faces assimp reads; its vertex counts are those
// of its joined vertices.
TEST(XFileCorpus, DirectXSdkTeapotBinary) {
  SKIP_WITHOUT_CORPUS();
  expectCorpusFile(
      {"sdk_teapot_binary.x", {{"obj1", 1178, 2256, 1178, 0}}, {"mat1"}, {"null"}, true});
}

TEST(XFileCorpus, DirectXSdkLogoBinaryOfTheOlderVersion) {
  SKIP_WITHOUT_CORPUS();
  expectCorpusFile(
      {"sdk_mslogo_binary.x", {{"obj1", 1334, 2668, 2854, 1334}}, {"mat1"}, {"null"}, true});
}

TEST(XFileCorpus, DirectXSdkDwarfCompressedInThirteenFrames) {
  SKIP_WITHOUT_CORPUS();
  expectCorpusFile({"sdk_dwarf_compressed.x",
                    {{"Sword_newShape", 1116, 372, 1116, 1116},
                     {"backpack_newShape", 318, 106, 318, 318},
                     {"Body1Shape", 5946, 1982, 5946, 5946},
                     {"Armor_newShape", 4992, 1664, 4992, 4992},
                     {"Face_gear_newShape", 884, 296, 884, 884},
                     {"Head_newShape", 2550, 850, 2550, 2550}},
                    {"mat1", "mat1", "mat1", "mat2", "mat3", "mat4", "mat1", "mat1", "mat1"},
                    {"Weapons.dds", "Pack.dds", "Body.dds", "Body.dds", "Body.dds", "Body.dds",
                     "Armor.dds", "Headgear.dds", "DwarfHead.dds"},
                    true});
}
