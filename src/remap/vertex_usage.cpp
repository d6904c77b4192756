#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <memory>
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

// Meshes with fewer positions than this are built whole by one task; larger ones by all threads.
constexpr int32_t kSharedTablePositions = 16384;
constexpr size_t kFacesPerTask = 32768;
constexpr size_t kRecordsPerTask = 32768;

// The same table as buildUsageTable, built on the pool's threads: the uses are counted and laid
// out with atomic counters, then each record's faces are sorted back into face order (a face
// that uses a position twice is listed twice, so equal entries stay equal).
VertexUsageTable buildUsageTableInParallel(const MeshData& mesh, WorkerPool* pool) {
  const int32_t positions = listCount(mesh.texCoordsPerNormal ? mesh.normals : mesh.vertices);
  const size_t records = static_cast<size_t>(positions);
  VertexUsageTable table;
  std::unique_ptr<std::atomic<int32_t>[]> counts(new std::atomic<int32_t>[records]);
  const size_t recordTasks = (records + kRecordsPerTask - 1) / kRecordsPerTask;
  runTasks(pool, recordTasks, [&](size_t task) {
    const size_t end = std::min(records, (task + 1) * kRecordsPerTask);
    for (size_t k = task * kRecordsPerTask; k < end; ++k)
      counts[k].store(0, std::memory_order_relaxed);
  });
  const size_t faceTasks = (mesh.faces.size() + kFacesPerTask - 1) / kFacesPerTask;
  auto eachCorner = [&](size_t task, auto&& use) {
    const size_t end = std::min(mesh.faces.size(), (task + 1) * kFacesPerTask);
    for (size_t f = task * kFacesPerTask; f < end; ++f) {
      const MeshFace& face = mesh.faces[f];
      for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
        int32_t key = cornerKey(mesh, face, c);
        if (key >= 0 && key < positions) use(static_cast<size_t>(key), static_cast<int32_t>(f));
      }
    }
  };
  runTasks(pool, faceTasks, [&](size_t task) {
    eachCorner(task,
               [&](size_t key, int32_t) { counts[key].fetch_add(1, std::memory_order_relaxed); });
  });
  // Each run of records learns where its uses begin from the runs before it.
  std::vector<size_t> usesOfRun(recordTasks + 1, 0);
  runTasks(pool, recordTasks, [&](size_t task) {
    const size_t end = std::min(records, (task + 1) * kRecordsPerTask);
    size_t uses = 0;
    for (size_t k = task * kRecordsPerTask; k < end; ++k) {
      uses += static_cast<size_t>(counts[k].load(std::memory_order_relaxed));
    }
    usesOfRun[task + 1] = uses;
  });
  for (size_t task = 0; task < recordTasks; ++task) usesOfRun[task + 1] += usesOfRun[task];
  // An eighth more room, as the mesh's lists have, for the records of the copies at seams.
  const size_t uses = usesOfRun[recordTasks];
  table.records.reserve(records + records / 8);
  touchPages(pool, table.records.data(), table.records.capacity() * sizeof(VertexUsage));
  table.records.resize(records);
  table.usingFaces.reserve(uses + records / 8);
  touchPages(pool, table.usingFaces.data(), table.usingFaces.capacity() * sizeof(int32_t));
  table.usingFaces.resize(uses);
  runTasks(pool, recordTasks, [&](size_t task) {
    const size_t end = std::min(records, (task + 1) * kRecordsPerTask);
    size_t next = usesOfRun[task];
    for (size_t k = task * kRecordsPerTask; k < end; ++k) {
      VertexUsage& record = table.records[k];
      record.index = static_cast<int32_t>(k);
      record.firstUse = next;
      record.useCount = counts[k].load(std::memory_order_relaxed);
      next += static_cast<size_t>(record.useCount);
      counts[k].store(0, std::memory_order_relaxed);
    }
  });
  runTasks(pool, faceTasks, [&](size_t task) {
    eachCorner(task, [&](size_t key, int32_t face) {
      const size_t slot = static_cast<size_t>(counts[key].fetch_add(1, std::memory_order_relaxed));
      table.usingFaces[table.records[key].firstUse + slot] = face;
    });
  });
  runTasks(pool, recordTasks, [&](size_t task) {
    const size_t end = std::min(records, (task + 1) * kRecordsPerTask);
    for (size_t k = task * kRecordsPerTask; k < end; ++k) {
      const VertexUsage& record = table.records[k];
      int32_t* first = table.usingFaces.data() + record.firstUse;
      // Few uses per position: an insertion sort.
      for (int32_t i = 1; i < record.useCount; ++i) {
        int32_t face = first[i];
        int32_t j = i;
        for (; j > 0 && first[j - 1] > face; --j) first[j] = first[j - 1];
        first[j] = face;
      }
    }
  });
  return table;
}

void reportCountMismatch(int32_t positions, int32_t texCoords) {
  printText<Text::usageCountMismatch>(positions, texCoords);
}

bool usesTexture(const XFileData& model, const MeshData& mesh) {
  for (const MeshFace& face : mesh.faces) {
    if (!hasNoTexture(faceMaterial(model, face))) return true;
  }
  return false;
}

enum class MeshCoordinates { unused, mismatched, usable };

// Checks a mesh's coordinates against its positions and prints its line (or the mismatch).
MeshCoordinates checkMeshCoordinates(const XFileData& model, const MeshData& mesh, size_t m) {
  int32_t vertexCount = listCount(mesh.vertices);
  int32_t texCoordCount = listCount(mesh.texCoords);
  // Coordinates that follow the normals must be as many as the normals, too.
  bool normalsDiffer = mesh.texCoordsPerNormal && listCount(mesh.normals) != texCoordCount;
  if ((vertexCount != texCoordCount || normalsDiffer) && !usesTexture(model, mesh)) {
    // Faces without texture sample nothing: their coordinates may be missing.
    printText<Text::meshVertexCount>(static_cast<int>(m), vertexCount);
    return MeshCoordinates::unused;
  }
  if (vertexCount != texCoordCount) {
    reportCountMismatch(vertexCount, texCoordCount);
    return MeshCoordinates::mismatched;
  }
  if (normalsDiffer) {
    reportCountMismatch(listCount(mesh.normals), texCoordCount);
    return MeshCoordinates::mismatched;
  }
  printText<Text::meshVertexCount>(static_cast<int>(m), vertexCount);
  return MeshCoordinates::usable;
}

// The checks and lines of gatherVertexUsage, in mesh order, with the tables built afterwards:
// large meshes one after the other on every thread, the others side by side.
bool gatherVertexUsageInParallel(const XFileData& model, std::vector<VertexUsageTable>& tables,
                                 WorkerPool* pool) {
  printText<Text::gatheringVertices>();
  tables.assign(model.meshes.size(), VertexUsageTable{});
  std::vector<size_t> small;
  std::vector<size_t> large;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const MeshData& mesh = model.meshes[m];
    const MeshCoordinates coordinates = checkMeshCoordinates(model, mesh, m);
    if (coordinates == MeshCoordinates::mismatched) return false;
    if (coordinates == MeshCoordinates::unused) {
      tables[m].coordinatesUnused = true;
      continue;
    }
    int32_t positions =
        mesh.texCoordsPerNormal ? listCount(mesh.normals) : listCount(mesh.vertices);
    (positions >= kSharedTablePositions ? large : small).push_back(m);
  }
  runTasks(pool, small.size(),
           [&](size_t i) { tables[small[i]] = buildUsageTable(model.meshes[small[i]]); });
  for (size_t m : large) tables[m] = buildUsageTableInParallel(model.meshes[m], pool);
  return true;
}

}  // namespace

bool gatherVertexUsage(const XFileData& model, std::vector<VertexUsageTable>& tables,
                       WorkerPool* pool) {
  if (threadCountOf(pool) > 1) return gatherVertexUsageInParallel(model, tables, pool);
  printText<Text::gatheringVertices>();
  tables.clear();
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const MeshData& mesh = model.meshes[m];
    const MeshCoordinates coordinates = checkMeshCoordinates(model, mesh, m);
    if (coordinates == MeshCoordinates::mismatched) return false;
    if (coordinates == MeshCoordinates::unused) {
      VertexUsageTable unused;
      unused.coordinatesUnused = true;
      tables.push_back(std::move(unused));
      continue;
    }
    tables.push_back(buildUsageTable(mesh));
  }
  return true;
}
