#include <atomic>
#include <cassert>
#include <memory>
#include <vector>

#include "../platform/platform.h"
#include "remap.h"

namespace {

// The position a face corner uses: its normal where texture coordinates follow the normals.
int32_t cornerKey(const MeshData& mesh, const MeshFace& face, int32_t corner) {
  return mesh.texCoordsPerNormal ? face.normalIndices[corner] : face.vertexIndices[corner];
}

// The positions a mesh's table has a record for: its normals where texture coordinates follow
// them, its vertices elsewhere.
int32_t positionCount(const MeshData& mesh) {
  return listCount(mesh.texCoordsPerNormal ? mesh.normals : mesh.vertices);
}

// Calls use(position, face) for every corner of faces [first, last) that names one of the
// mesh's positions, in face order and, within a face, in corner order.
template <typename Use>
void forEachUse(const MeshData& mesh, size_t first, size_t last, Use&& use) {
  const int32_t positions = positionCount(mesh);
  for (size_t f = first; f < last; ++f) {
    const MeshFace& face = mesh.faces[f];
    for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
      int32_t key = cornerKey(mesh, face, c);
      if (key >= 0 && key < positions) use(static_cast<size_t>(key), static_cast<int32_t>(f));
    }
  }
}

// The uses per position of a table built on the calling thread alone.
struct PlainCounts {
  static constexpr bool oneThread = true;
  std::unique_ptr<int32_t[]> counts;
  explicit PlainCounts(size_t records) : counts(new int32_t[records]) {}
  int32_t at(size_t k) const { return counts[k]; }
  void clear(size_t k) { counts[k] = 0; }
  // Counts one more use; the count before it.
  int32_t add(size_t k) { return counts[k]++; }
};

// The uses per position of a table built on the pool's threads.
struct AtomicCounts {
  static constexpr bool oneThread = false;
  std::unique_ptr<std::atomic<int32_t>[]> counts;
  explicit AtomicCounts(size_t records) : counts(new std::atomic<int32_t>[records]) {}
  int32_t at(size_t k) const { return counts[k].load(std::memory_order_relaxed); }
  void clear(size_t k) { counts[k].store(0, std::memory_order_relaxed); }
  int32_t add(size_t k) { return counts[k].fetch_add(1, std::memory_order_relaxed); }
};

// Tasks of fewer faces or records than the least of these cost more to hand out than they save.
constexpr size_t kLeastPerTask = 8192;
constexpr size_t kMostPerTask = 32768;

// Builds a mesh's table: counts the uses per position, lays every record's faces out one after
// the other, then places each use, in face order and, within a face, in corner order (a face
// that uses a position twice is listed twice), on the pool's threads unless Counts are counted
// on one thread.
template <typename Counts>
VertexUsageTable buildUsageTable(const MeshData& mesh, WorkerPool* pool) {
  assert(!Counts::oneThread || threadCountOf(pool) == 1);
  const size_t records = static_cast<size_t>(positionCount(mesh));
  const size_t faces = mesh.faces.size();
  const size_t facesPerTask = chunkSizeFor(pool, faces, kLeastPerTask, kMostPerTask);
  const size_t recordsPerTask = chunkSizeFor(pool, records, kLeastPerTask, kMostPerTask);
  Counts counts(records);
  // An eighth more room, as the mesh's lists have, for the records of the copies at seams. The
  // records grow on one thread while the others clear the counts.
  VertexUsageTable table;
  table.records.reserve(records + records / 8);
  touchPages(pool, table.records.data(), table.records.capacity() * sizeof(VertexUsage));
  forEachChunkBeside(
      pool, records, recordsPerTask, [&] { table.records.resize(records); },
      [&](size_t, size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) counts.clear(k);
      });
  forEachChunk(pool, faces, facesPerTask, [&](size_t, size_t begin, size_t end) {
    forEachUse(mesh, begin, end, [&](size_t key, int32_t) { counts.add(key); });
  });
  // Each run of records learns where its uses begin from the runs before it.
  std::vector<size_t> usesBefore(chunkCount(records, recordsPerTask) + 1, 0);
  forEachChunk(pool, records, recordsPerTask, [&](size_t chunk, size_t begin, size_t end) {
    size_t uses = 0;
    for (size_t k = begin; k < end; ++k) uses += static_cast<size_t>(counts.at(k));
    usesBefore[chunk + 1] = uses;
  });
  for (size_t chunk = 1; chunk < usesBefore.size(); ++chunk) {
    usesBefore[chunk] += usesBefore[chunk - 1];
  }
  // The uses grow on one thread while the others lay the records out.
  const size_t uses = usesBefore.back();
  table.usingFaces.reserve(uses + records / 8);
  touchPages(pool, table.usingFaces.data(), table.usingFaces.capacity() * sizeof(int32_t));
  forEachChunkBeside(
      pool, records, recordsPerTask, [&] { table.usingFaces.resize(uses); },
      [&](size_t chunk, size_t begin, size_t end) {
        size_t next = usesBefore[chunk];
        for (size_t k = begin; k < end; ++k) {
          VertexUsage& record = table.records[k];
          record.index = static_cast<int32_t>(k);
          record.firstUse = next;
          record.useCount = counts.at(k);
          next += static_cast<size_t>(record.useCount);
          counts.clear(k);
        }
      });
  forEachChunk(pool, faces, facesPerTask, [&](size_t, size_t begin, size_t end) {
    forEachUse(mesh, begin, end, [&](size_t key, int32_t face) {
      const size_t slot = static_cast<size_t>(counts.add(key));
      table.usingFaces[table.records[key].firstUse + slot] = face;
    });
  });
  // One thread places every position's uses in face order; several place them in the order they
  // reach them, which a sort puts back into face order.
  if (Counts::oneThread) return table;
  forEachChunk(pool, records, recordsPerTask, [&](size_t, size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const VertexUsage& record = table.records[k];
      int32_t* first = table.usingFaces.data() + record.firstUse;
      // Few uses per position: an insertion sort. Equal entries (one face's) stay equal.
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

// The line of the counts, and on standard error which mesh of which file has them.
void reportCountMismatch(const MeshData& mesh, size_t m, int32_t positions, int32_t texCoords) {
  printText<Text::usageCountMismatch>(positions, texCoords);
  printErrorText<Text::countMismatchMesh>(mesh.sourcePath.c_str(), mesh.name, static_cast<int>(m));
}

enum class MeshCoordinates { unused, mismatched, usable };

// Checks a mesh's coordinates against its positions and prints its line (or the mismatch).
MeshCoordinates checkMeshCoordinates(const XFileData& model, const MeshData& mesh, size_t m) {
  int32_t vertexCount = listCount(mesh.vertices);
  int32_t texCoordCount = listCount(mesh.texCoords);
  // Coordinates that follow the normals must be as many as the normals, too.
  bool normalsDiffer = mesh.texCoordsPerNormal && listCount(mesh.normals) != texCoordCount;
  // Faces without texture sample nothing: their coordinates may be missing. A mesh passed
  // through keeps its coordinates in its FVFData, out of the remapping.
  if (mesh.passedThrough ||
      ((vertexCount != texCoordCount || normalsDiffer) && !meshUsesTexture(model, mesh))) {
    printText<Text::meshVertexCount>(static_cast<int>(m), vertexCount);
    return MeshCoordinates::unused;
  }
  if (vertexCount != texCoordCount) {
    reportCountMismatch(mesh, m, vertexCount, texCoordCount);
    return MeshCoordinates::mismatched;
  }
  if (normalsDiffer) {
    reportCountMismatch(mesh, m, listCount(mesh.normals), texCoordCount);
    return MeshCoordinates::mismatched;
  }
  printText<Text::meshVertexCount>(static_cast<int>(m), vertexCount);
  return MeshCoordinates::usable;
}

// Tables of meshes with fewer positions than this are built each by one thread, side by side;
// larger ones by every thread, one after the other.
constexpr int32_t kTableOnThreadsPositions = 16384;

}  // namespace

bool gatherVertexUsage(const XFileData& model, std::vector<VertexUsageTable>& tables,
                       WorkerPool* pool) {
  printText<Text::gatheringVertices>();
  tables.assign(model.meshes.size(), VertexUsageTable{});
  // The checks and their lines go in mesh order; the tables are built once all have passed.
  std::vector<size_t> alone;
  std::vector<size_t> onThreads;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const MeshData& mesh = model.meshes[m];
    const MeshCoordinates coordinates = checkMeshCoordinates(model, mesh, m);
    if (coordinates == MeshCoordinates::mismatched) return false;
    if (coordinates == MeshCoordinates::unused) {
      tables[m].coordinatesUnused = true;
      continue;
    }
    const bool large = threadCountOf(pool) > 1 && positionCount(mesh) >= kTableOnThreadsPositions;
    (large ? onThreads : alone).push_back(m);
  }
  runTasks(pool, alone.size(), [&](size_t i) {
    tables[alone[i]] = buildUsageTable<PlainCounts>(model.meshes[alone[i]], nullptr);
  });
  for (size_t m : onThreads) tables[m] = buildUsageTable<AtomicCounts>(model.meshes[m], pool);
  return true;
}
