#include <cassert>
#include <cstdio>
#include <utility>
#include <vector>

#include "../platform/platform.h"
#include "remap.h"

namespace {

// The position a face corner uses: its normal where texture coordinates follow the normals.
int32_t cornerKey(const MeshData& mesh, const MeshFace& face, int32_t corner) {
  return mesh.texCoordsPerNormal ? face.normalIndices[corner] : face.vertexIndices[corner];
}

VertexUsageTable buildUsageTable(const MeshData& mesh) {
  int32_t positions = listCount(mesh.texCoordsPerNormal ? mesh.normals : mesh.vertices);
  VertexUsageTable table;
  table.records.resize(static_cast<size_t>(positions));
  // Count the uses per position, then lay every record's faces out one after the other, in
  // face order and, within a face, in corner order.
  for (const MeshFace& face : mesh.faces) {
    for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
      int32_t key = cornerKey(mesh, face, c);
      if (key >= 0 && key < positions) ++table.records[static_cast<size_t>(key)].useCount;
    }
  }
  size_t next = 0;
  for (size_t k = 0; k < table.records.size(); ++k) {
    VertexUsage& record = table.records[k];
    record.index = static_cast<int32_t>(k);
    record.firstUse = next;
    next += static_cast<size_t>(record.useCount);
    record.useCount = 0;
  }
  table.usingFaces.resize(next);
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    const MeshFace& face = mesh.faces[f];
    for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
      int32_t key = cornerKey(mesh, face, c);
      if (key < 0 || key >= positions) continue;
      VertexUsage& record = table.records[static_cast<size_t>(key)];
      table.usingFaces[record.firstUse + static_cast<size_t>(record.useCount)] =
          static_cast<int32_t>(f);
      ++record.useCount;
    }
  }
  return table;
}

bool reportCountMismatch(int32_t positions, int32_t texCoords) {
  printText(Text::usageCountMismatch, positions, texCoords);
  return false;
}

bool usesTexture(const XFileData& model, const MeshData& mesh) {
  for (const MeshFace& face : mesh.faces) {
    if (!hasNoTexture(faceMaterial(model, face))) return true;
  }
  return false;
}

}  // namespace

bool gatherVertexUsage(const XFileData& model, std::vector<VertexUsageTable>& tables) {
  printText(Text::gatheringVertices);
  tables.clear();
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const MeshData& mesh = model.meshes[m];
    int32_t vertexCount = listCount(mesh.vertices);
    int32_t texCoordCount = listCount(mesh.texCoords);
    // Coordinates that follow the normals must be as many as the normals, too.
    bool normalsDiffer = mesh.texCoordsPerNormal && listCount(mesh.normals) != texCoordCount;
    if ((vertexCount != texCoordCount || normalsDiffer) && !usesTexture(model, mesh)) {
      // Faces without texture sample nothing: their coordinates may be missing.
      printText(Text::meshVertexCount, static_cast<int>(m), vertexCount);
      VertexUsageTable unused;
      unused.coordinatesUnused = true;
      tables.push_back(std::move(unused));
      continue;
    }
    if (vertexCount != texCoordCount) return reportCountMismatch(vertexCount, texCoordCount);
    if (normalsDiffer) return reportCountMismatch(listCount(mesh.normals), texCoordCount);
    printText(Text::meshVertexCount, static_cast<int>(m), vertexCount);
    tables.push_back(buildUsageTable(mesh));
  }
  return true;
}
