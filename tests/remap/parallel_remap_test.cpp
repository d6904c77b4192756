// Gathering and remapping on several threads give the tables, the copies, their indices and the
// lines of one thread: large meshes run by run on every thread, small ones side by side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "remap/remap.h"
#include "support/doubles.h"
#include "support/messages.h"
#include "support/test_support.h"

namespace {

MaterialData material(const char* name, const char* texture) {
  MaterialData made;
  copyModelName(made.name, name);
  copyModelName(made.textureFileName, texture);
  return made;
}

// A side x side grid of two triangles and the odd quad per cell, in bands of materials, with
// corners that name one vertex twice, faces in the second repeat and faces across repeats.
MeshData gridMesh(const char* name, int32_t side, bool perNormal, bool colored) {
  MeshData mesh;
  copyModelName(mesh.name, name);
  mesh.texCoordsPerNormal = perNormal;
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) {
      mesh.vertices.push_back(
          Vector3{static_cast<float>(x) * 0.5f, static_cast<float>(y) * 0.25f, 0.0f});
      float u = static_cast<float>(x) / static_cast<float>(side - 1);
      float v = static_cast<float>(y) / static_cast<float>(side - 1);
      // A block of the grid repeats once over, another reaches across a repeat.
      if (x > side / 2 && y < side / 3) u += 1.0f;
      if (x > side / 3 && x < side / 2 && y > side / 2) v *= 1.5f;
      mesh.texCoords.push_back(TexCoord2{u, v});
      if (colored && (x + y) % 3 != 0) {
        mesh.vertexColors.push_back(ColorRGBA{u, v, 0.5f, 1.0f});
        mesh.vertexColored.push_back(1);
      } else if (colored) {
        mesh.vertexColors.push_back(ColorRGBA{});
        mesh.vertexColored.push_back(0);
      }
    }
  }
  if (perNormal) mesh.normals.assign(mesh.vertices.size(), Vector3{0.0f, 0.0f, 1.0f});
  auto at = [side](int32_t x, int32_t y) { return y * side + x; };
  for (int32_t y = 0; y + 1 < side; ++y) {
    for (int32_t x = 0; x + 1 < side; ++x) {
      // Bands of five materials: two share a texture, one has none, one names no material.
      const int32_t band = (y * 5 / side + x / 37) % 5;
      const int32_t materialIndex = band == 4 ? -1 : band;
      MeshFace face;
      face.materialIndex = materialIndex;
      if ((x * 7 + y) % 11 == 0) {
        face.indexCount = 4;
        int32_t corners[4] = {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)};
        std::copy(corners, corners + 4, face.vertexIndices);
      } else {
        face.indexCount = 3;
        int32_t second = (x + y) % 13 == 0 ? at(x, y) : at(x + 1, y);  // a vertex named twice
        int32_t corners[4] = {at(x, y), second, at(x + 1, y + 1), -1};
        std::copy(corners, corners + 4, face.vertexIndices);
      }
      std::copy(face.vertexIndices, face.vertexIndices + 4, face.texCoordIndices);
      if (perNormal) std::copy(face.vertexIndices, face.vertexIndices + 4, face.normalIndices);
      mesh.faces.push_back(face);
      MeshFace other = face;
      other.indexCount = 3;
      other.materialIndex = (band + 1) % 4;
      int32_t corners[4] = {at(x, y), at(x + 1, y + 1), at(x, y + 1), -1};
      std::copy(corners, corners + 4, other.vertexIndices);
      std::copy(corners, corners + 4, other.texCoordIndices);
      if (perNormal) std::copy(corners, corners + 4, other.normalIndices);
      mesh.faces.push_back(other);
    }
  }
  return mesh;
}

// Every 53rd face of the mesh takes material `lost`, textured but without a placement.
MeshData withLostFaces(MeshData mesh, int32_t lost) {
  for (size_t f = 0; f < mesh.faces.size(); f += 53) mesh.faces[f].materialIndex = lost;
  return mesh;
}

XFileData scene() {
  XFileData model;
  model.materials = {material("A", "a.png"), material("B", "b.png"), material("A2", "a.png"),
                     material("Plain", "null"), material("Lost", "lost.png")};
  addMesh(model, withLostFaces(gridMesh("large", 150, false, true), 4));
  addMesh(model, withLostFaces(gridMesh("small", 12, false, false), 4));
  addMesh(model, gridMesh("small colored", 9, false, true));
  addMesh(model, gridMesh("large by normals", 140, true, false));
  addMesh(model, gridMesh("large plain", 130, false, false));
  MeshData noCoords = gridMesh("without coordinates", 20, false, false);
  noCoords.texCoords.resize(10);
  for (MeshFace& face : noCoords.faces) face.materialIndex = 3;
  addMesh(model, noCoords);
  return model;
}

TexturePlacementTable placements(const XFileData& model) {
  TexturePlacementTable table = placementTable(model, [](TexturePlacement& record) {
    record.width = 64;
    record.height = 32;
    record.startX = record.name == "b.png" ? 64 : 0;
    record.rotated = record.name == "b.png";
    record.packing.x = 64;
    record.packing.width = 32;
    record.packing.height = 64;
    record.packing.sourceWidth = 64;
    record.packing.sourceHeight = 32;
  });
  table.firstRecordByName.erase("lost.png");
  return table;
}

struct Remapped {
  std::string printed;
  std::string model;
  std::vector<std::vector<int32_t>> usingFaces;
};

Remapped remapOn(size_t threads) {
  std::unique_ptr<WorkerPool> pool = startWorkerPool(threads);
  XFileData model = scene();
  const TexturePlacementTable table = placements(model);
  const std::vector<MergedTexture> pages = {MergedTexture{"m.png", 128, 64}};
  std::vector<VertexUsageTable> tables;
  Remapped result;
  result.printed = captureStdout([&] {
    EXPECT_TRUE(gatherVertexUsage(model, tables, pool.get()));
    for (const VertexUsageTable& usage : tables) {
      std::vector<int32_t> faces;
      for (const VertexUsage& record : usage.records) {
        faces.push_back(record.index);
        faces.push_back(record.useCount);
        faces.insert(
            faces.end(), usage.usingFaces.begin() + static_cast<ptrdiff_t>(record.firstUse),
            usage.usingFaces.begin() +
                static_cast<ptrdiff_t>(record.firstUse + static_cast<size_t>(record.useCount)));
      }
      result.usingFaces.push_back(faces);
    }
    EXPECT_TRUE(remapTextureCoordinates(model, tables, table, pages, pool.get()));
  });
  result.model = describeModel(model);
  return result;
}

TEST(ParallelRemap, GivesTheTablesCopiesAndLinesOfOneThread) {
  const Remapped one = remapOn(1);
  // The scene splits at its seams. Its textured material without a placement is named once,
  // though faces of several meshes and runs use it; faces without texture are not named.
  const std::string lost = shown<Text::placementNotFound>("Lost", "lost.png", 'l');
  const size_t at = one.printed.find(lost);
  EXPECT_NE(at, std::string::npos) << one.printed;
  EXPECT_EQ(one.printed.find(lost, at + 1), std::string::npos) << one.printed;
  EXPECT_EQ(one.printed.find(shown<Text::placementNotFound>("Plain", "null", 'n')),
            std::string::npos);
  EXPECT_EQ(one.printed.find(shown<Text::placementNotFound>("null", "null", 'n')),
            std::string::npos);
  for (size_t threads : {2, 5, 16}) {
    const Remapped many = remapOn(threads);
    EXPECT_EQ(many.printed, one.printed) << threads << " threads";
    EXPECT_TRUE(many.usingFaces == one.usingFaces) << threads << " threads";
    EXPECT_EQ(firstDifference(many.model, one.model), "") << threads << " threads";
  }
}

TEST(ParallelRemap, TheLargeMeshSplitsAtItsSeams) {
  XFileData model = scene();
  const size_t before = model.meshes[0].vertices.size();
  std::unique_ptr<WorkerPool> pool = startWorkerPool(4);
  std::vector<VertexUsageTable> tables;
  captureStdout([&] {
    ASSERT_TRUE(gatherVertexUsage(model, tables, pool.get()));
    ASSERT_TRUE(remapTextureCoordinates(model, tables, placements(model),
                                        {MergedTexture{"m.png", 128, 64}}, pool.get()));
  });
  EXPECT_GT(model.meshes[0].vertices.size(), before);
  EXPECT_EQ(model.meshes[0].vertices.size(), model.meshes[0].texCoords.size());
  EXPECT_EQ(model.meshes[0].vertexColors.size(), model.meshes[0].vertices.size());
}

}  // namespace
