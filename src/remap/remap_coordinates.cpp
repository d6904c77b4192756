#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "../platform/platform.h"
#include "remap.h"

namespace {

// Appends a copy of vertex `from` (or `position` where `from` names none): its colour goes with it
// where the mesh has colours, so that a kept colour list stays one entry per vertex.
void appendVertexCopy(MeshData& mesh, int32_t from, const Vector3& position) {
  mesh.vertices.push_back(position);
  if (mesh.vertexColors.empty()) return;
  bool known = from >= 0 && static_cast<size_t>(from) < mesh.vertexColors.size();
  mesh.vertexColors.push_back(known ? mesh.vertexColors[static_cast<size_t>(from)] : ColorRGBA{});
  mesh.vertexColored.push_back(known ? mesh.vertexColored[static_cast<size_t>(from)] : 0);
}

const char* faceTexture(const XFileData& model, const MeshData& mesh, int32_t face) {
  return faceMaterial(model, mesh.faces[static_cast<size_t>(face)]).textureFileName;
}

// The first corner of a face that names `index` in one of its index arrays, or -1.
int32_t firstCornerNaming(const MeshFace& face, const int32_t (&indices)[4], int32_t index) {
  for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
    if (indices[c] == index) return c;
  }
  return -1;
}

// How far a face's coordinates move back before placement: the repeats it fits, 0 elsewhere.
struct RepeatShift {
  double u = 0.0;
  double v = 0.0;
};

bool operator==(const RepeatShift& a, const RepeatShift& b) {
  return a.u == b.u && a.v == b.v;
}

// The shift of every face of a mesh, or none while every face's is zero (most models repeat
// nothing, and need no table as long as their faces).
struct MeshShifts {
  std::vector<RepeatShift> ofFace;

  RepeatShift operator[](int32_t face) const {
    return ofFace.empty() ? RepeatShift{} : ofFace[static_cast<size_t>(face)];
  }
};

// Faces without texture are not moved, so they need no shift to agree on.
MeshShifts findMeshShifts(const XFileData& model, const MeshData& mesh) {
  MeshShifts shifts;
  // Where every coordinate lies in 0..1 no face moves, and the faces need not be looked at.
  auto inUnit = [](const TexCoord2& c) {
    return c.u >= 0.0f && c.u <= 1.0f && c.v >= 0.0f && c.v <= 1.0f;
  };
  if (std::all_of(mesh.texCoords.begin(), mesh.texCoords.end(), inUnit)) return shifts;
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    const MeshFace& face = mesh.faces[f];
    if (hasNoTexture(faceMaterial(model, face))) continue;
    FaceRepeats repeats = faceRepeats(mesh, face);
    RepeatShift shift;
    shift.u = repeats.u.fits ? repeats.u.k : 0.0;
    shift.v = repeats.v.fits ? repeats.v.k : 0.0;
    if (shift == RepeatShift{}) continue;
    if (shifts.ofFace.empty()) shifts.ofFace.resize(mesh.faces.size());
    shifts.ofFace[f] = shift;
  }
  return shifts;
}

int64_t truncateToTexel(double product) {
  // Far beyond any texture: saturate instead of overflowing the conversion.
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  if (std::isnan(product)) return 0;
  if (product >= kLimit) return INT64_C(4611686018427387904);
  if (product <= -kLimit) return -INT64_C(4611686018427387904);
  return static_cast<int64_t>(product);
}

// The placement of the material looked up last, kept because neighbouring coordinates mostly
// share a material.
struct PlacementLookup {
  const MaterialData* material = nullptr;
  const TexturePlacement* placement = nullptr;
};

// The materials a run of coordinates found no placement for, in order, for their lines to be
// printed once the runs before them have printed theirs.
using UnplacedMaterials = std::vector<const MaterialData*>;

void printUnplaced(const MaterialData& material) {
  printText<Text::placementNotFound>(material.name, material.textureFileName,
                                     material.textureFileName[0]);
}

// `unplaced`, where given, collects the lines instead of printing them.
void moveCoordinate(const MaterialData& material, const TexturePlacementTable& placements,
                    const std::vector<MergedTexture>& pages, PlacementLookup& last,
                    RepeatShift shift, TexCoord2& coord, UnplacedMaterials* unplaced = nullptr) {
  if (last.material != &material) {
    last.material = &material;
    last.placement =
        hasNoTexture(material) ? nullptr : findPlacement(placements, material.textureFileName);
  }
  const TexturePlacement* placement = last.placement;
  if (!placement) {
    if (unplaced) {
      unplaced->push_back(&material);
    } else {
      printUnplaced(material);
    }
    return;
  }
  // A texture kept out of the merged texture keeps its own coordinates.
  if (placement->kept) return;
  assert(placement->page < pages.size());
  const MergedTexture& merged = pages[placement->page];
  double u = shiftedCoordinate(coord.u, shift.u);
  double v = shiftedCoordinate(coord.v, shift.v);
  if (placement->rotated) {
    coord = placeRotatedCoordinate(u, v, placement->packing, merged);
    return;
  }
  coord.u =
      placeCoordinate(u, placement->width, placement->startX, static_cast<uint32_t>(merged.width));
  coord.v = placeCoordinate(v, placement->height, placement->startY,
                            static_cast<uint32_t>(merged.height));
}

// Where texture coordinates follow the normals, the written file still pairs each corner's
// vertex with the coordinate of the same index, and writes no normals. A corner whose vertex and
// normal indices differ therefore gets an entry of its own (vertex, normal and moved coordinate
// at one new index), shared by every corner with the same pair, so that each written corner
// names a vertex that carries the coordinate it used.
void alignCornersWithCoordinates(MeshData& mesh) {
  assert(mesh.vertices.size() == mesh.normals.size() &&
         mesh.normals.size() == mesh.texCoords.size());
  std::unordered_map<uint64_t, int32_t> entryOfPair;
  for (MeshFace& face : mesh.faces) {
    for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
      int32_t vertex = face.vertexIndices[c];
      int32_t normal = face.normalIndices[c];
      if (vertex == normal) continue;
      // An index out of range names no coordinate to pair with; the corner is left as read.
      if (vertex < 0 || vertex >= listCount(mesh.vertices) || normal < 0 ||
          normal >= listCount(mesh.normals)) {
        continue;
      }
      uint64_t pair = (static_cast<uint64_t>(static_cast<uint32_t>(vertex)) << 32) |
                      static_cast<uint32_t>(normal);
      auto [found, added] = entryOfPair.emplace(pair, listCount(mesh.vertices));
      if (added) {
        Vector3 position = mesh.vertices[static_cast<size_t>(vertex)];
        Vector3 direction = mesh.normals[static_cast<size_t>(normal)];
        TexCoord2 coord = mesh.texCoords[static_cast<size_t>(normal)];
        appendVertexCopy(mesh, vertex, position);
        mesh.normals.push_back(direction);
        mesh.texCoords.push_back(coord);
      }
      face.vertexIndices[c] = found->second;
      face.normalIndices[c] = found->second;
      face.texCoordIndices[c] = found->second;
    }
  }
}

}  // namespace

int32_t cornerTexCoord(const MeshData& mesh, const MeshFace& face, int32_t corner) {
  int32_t index =
      mesh.texCoordsPerNormal ? face.normalIndices[corner] : face.texCoordIndices[corner];
  if (index < 0 || static_cast<size_t>(index) >= mesh.texCoords.size()) return -1;
  return index;
}

AxisRepeat findRepeat(const float* values, int32_t count) {
  AxisRepeat repeat;
  // Up to 2^53 a whole number and its neighbours are exact doubles.
  constexpr double kExactWholeLimit = 9007199254740992.0;
  double low = 0.0;
  double high = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    double value = static_cast<double>(values[i]);
    if (!std::isfinite(value)) return repeat;
    low = i == 0 ? value : std::min(low, value);
    high = i == 0 ? value : std::max(high, value);
  }
  if (!(high < kExactWholeLimit && low > -kExactWholeLimit)) return repeat;
  // Inside 0..1 nothing moves, the right edge 1 included.
  if (low >= 0.0 && high <= 1.0) {
    repeat.fits = true;
    return repeat;
  }
  double k = std::ceil(high) - 1.0;
  if (k > low) return repeat;
  repeat.fits = true;
  repeat.k = k;
  return repeat;
}

FaceRepeats faceRepeats(const MeshData& mesh, const MeshFace& face) {
  float u[4];
  float v[4];
  int32_t count = 0;
  for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
    int32_t index = cornerTexCoord(mesh, face, c);
    if (index < 0) continue;
    u[count] = mesh.texCoords[static_cast<size_t>(index)].u;
    v[count] = mesh.texCoords[static_cast<size_t>(index)].v;
    ++count;
  }
  FaceRepeats repeats;
  repeats.u = findRepeat(u, count);
  repeats.v = findRepeat(v, count);
  return repeats;
}

double shiftedCoordinate(float value, double k) {
  double widened = static_cast<double>(value);
  double shifted = widened - k;
  // 1 - 1e-20 rounds to 1, which would name the first texel of whatever lies past the frame.
  if (shifted >= 1.0 && widened < k + 1.0) shifted = std::nextafter(1.0, 0.0);
  return shifted;
}

float placeCoordinate(float value, uint32_t size, uint32_t start, uint32_t mergedSize) {
  return placeCoordinate(static_cast<double>(value), size, start, mergedSize);
}

float placeCoordinate(double value, uint32_t size, uint32_t start, uint32_t mergedSize) {
  int64_t texels = truncateToTexel(static_cast<double>(size) * value);
  int64_t position = static_cast<int64_t>(static_cast<int32_t>(start)) + texels;
  return static_cast<float>(static_cast<double>(position) / static_cast<double>(mergedSize));
}

TexCoord2 placeRotatedCoordinate(TexCoord2 coord, const PackedFrame& packing,
                                 const MergedTexture& merged) {
  return placeRotatedCoordinate(static_cast<double>(coord.u), static_cast<double>(coord.v), packing,
                                merged);
}

TexCoord2 placeRotatedCoordinate(double u, double v, const PackedFrame& packing,
                                 const MergedTexture& merged) {
  // Turned clockwise, the source's v runs right to left across the packed pixels and its u
  // runs down them.
  double x = packing.x + packing.height - (packing.sourceHeight * v - packing.trimY);
  double y = packing.y + (packing.sourceWidth * u - packing.trimX);
  return TexCoord2{static_cast<float>(x / merged.width), static_cast<float>(y / merged.height)};
}

void splitVertex(MeshData& mesh, VertexUsageTable& table, int32_t t, size_t entry) {
  const VertexUsage record = table.records[static_cast<size_t>(t)];
  assert(entry < static_cast<size_t>(record.useCount));
  int32_t faceIndex = table.usingFaces[record.firstUse + entry];
  MeshFace& face = mesh.faces[static_cast<size_t>(faceIndex)];
  int32_t old = record.index;
  int32_t newPosition;
  if (mesh.texCoordsPerNormal) {
    // The written file pairs each corner's vertex with the texture coordinate of the same index,
    // so the corner's vertex, normal and coordinate are copied together and the corner points at
    // all three copies, whose indices agree (the counts were equal before the first split).
    // Corners that are not split but name a vertex other than their normal are paired up once
    // the mesh is remapped (alignCornersWithCoordinates).
    int32_t corner = firstCornerNaming(face, face.normalIndices, old);
    Vector3 normal = mesh.normals[static_cast<size_t>(old)];
    mesh.normals.push_back(normal);
    newPosition = listCount(mesh.normals) - 1;
    Vector3 vertex;
    int32_t vertexIndex = corner >= 0 ? face.vertexIndices[corner] : -1;
    if (vertexIndex >= 0 && vertexIndex < listCount(mesh.vertices)) {
      vertex = mesh.vertices[static_cast<size_t>(vertexIndex)];
    }
    appendVertexCopy(mesh, vertexIndex, vertex);
    if (corner >= 0) {
      face.normalIndices[corner] = newPosition;
      face.vertexIndices[corner] = listCount(mesh.vertices) - 1;
      face.texCoordIndices[corner] = listCount(mesh.texCoords);
    }
  } else {
    Vector3 vertex = mesh.vertices[static_cast<size_t>(old)];
    appendVertexCopy(mesh, old, vertex);
    newPosition = listCount(mesh.vertices) - 1;
    int32_t vertexCorner = firstCornerNaming(face, face.vertexIndices, old);
    if (vertexCorner >= 0) face.vertexIndices[vertexCorner] = newPosition;
    int32_t coordCorner = firstCornerNaming(face, face.texCoordIndices, old);
    if (coordCorner >= 0) face.texCoordIndices[coordCorner] = listCount(mesh.texCoords);
  }
  TexCoord2 coord = mesh.texCoords[static_cast<size_t>(old)];
  mesh.texCoords.push_back(coord);

  VertexUsage added;
  added.index = newPosition;
  added.useCount = 1;
  added.firstUse = table.usingFaces.size();
  table.usingFaces.push_back(faceIndex);
  table.records.push_back(added);
  assert(table.records.size() == mesh.texCoords.size());
}

namespace {

// Remaps one mesh on the calling thread; `unplaced` as for moveCoordinate.
void remapMesh(const XFileData& model, MeshData& mesh, VertexUsageTable& table,
               const TexturePlacementTable& placements, const std::vector<MergedTexture>& pages,
               PlacementLookup& lastLookup, UnplacedMaterials* unplaced) {
  if (table.coordinatesUnused) {
    // Coordinates that pair with no vertex would make the written mesh unreadable.
    mesh.texCoords.clear();
    return;
  }
  // Taken before anything moves: a face's shift comes from its coordinates as given.
  const MeshShifts shifts = findMeshShifts(model, mesh);
  // Splits append coordinates, which this same loop then visits; the usage table grows with
  // them, one record per coordinate.
  assert(table.records.size() == mesh.texCoords.size());
  for (int32_t t = 0; t < listCount(mesh.texCoords); ++t) {
    VertexUsage& record = table.records[static_cast<size_t>(t)];
    // A coordinate that no face uses has no texture to move into.
    if (record.useCount == 0) continue;
    size_t first = record.firstUse;
    int32_t uses = record.useCount;
    int32_t referenceFace = table.usingFaces[first];
    const char* referenceTexture = faceTexture(model, mesh, referenceFace);
    int32_t referenceMaterial = mesh.faces[static_cast<size_t>(referenceFace)].materialIndex;
    const RepeatShift referenceShift = shifts[referenceFace];
    // The reference face keeps the vertex; every later face of another texture, or of another
    // shift, gets its own copy. Kept entries close up in order, as removing each split entry
    // would leave them.
    int32_t kept = 1;
    for (int32_t j = 1; j < uses; ++j) {
      int32_t face = table.usingFaces[first + static_cast<size_t>(j)];
      // Faces of one material share its texture; only other materials need names compared.
      bool sameMaterial = mesh.faces[static_cast<size_t>(face)].materialIndex == referenceMaterial;
      bool sameTexture =
          sameMaterial || std::strcmp(faceTexture(model, mesh, face), referenceTexture) == 0;
      if (!sameTexture || !(shifts[face] == referenceShift)) {
        splitVertex(mesh, table, t, static_cast<size_t>(j));
      } else {
        table.usingFaces[first + static_cast<size_t>(kept++)] = face;
      }
    }
    table.records[static_cast<size_t>(t)].useCount = kept;
    const MaterialData& material =
        faceMaterial(model, mesh.faces[static_cast<size_t>(referenceFace)]);
    moveCoordinate(material, placements, pages, lastLookup, referenceShift,
                   mesh.texCoords[static_cast<size_t>(t)], unplaced);
  }
  if (mesh.texCoordsPerNormal) alignCornersWithCoordinates(mesh);
}

// Meshes with at least this many coordinates are remapped by all threads, run by run of
// coordinates; smaller ones each by one thread, side by side.
constexpr int32_t kSharedRemapCoordinates = 16384;
constexpr size_t kCoordinatesPerTask = 16384;

// A split that the first pass over a shared mesh found: face `face` gets its own copy of
// coordinate `old`, taking the corners given (-1 where it has none to take).
struct FoundSplit {
  int32_t face = 0;
  int32_t old = 0;
  int32_t vertexCorner = -1;
  int32_t coordCorner = -1;
};

// The corner of a face that names `index` after `skipped` earlier such corners, or -1: the one
// firstCornerNaming finds once the face's earlier splits of `index` have taken theirs.
int32_t cornerNamingAfter(const MeshFace& face, const int32_t (&indices)[4], int32_t index,
                          int32_t skipped) {
  for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
    if (indices[c] != index) continue;
    if (skipped-- == 0) return c;
  }
  return -1;
}

bool remapsShared(const MeshData& mesh, const VertexUsageTable& table) {
  return !table.coordinatesUnused && !mesh.texCoordsPerNormal &&
         listCount(mesh.texCoords) >= kSharedRemapCoordinates;
}

// remapMesh on the pool's threads, in three passes over runs of coordinates: which uses split
// (each run keeping its own list), the copies at the indices the runs before them leave (as
// one thread appending them in coordinate order would), and the moves.
void remapSharedMesh(const XFileData& model, MeshData& mesh, VertexUsageTable& table,
                     const TexturePlacementTable& placements,
                     const std::vector<MergedTexture>& pages, WorkerPool* pool,
                     UnplacedMaterials& unplaced) {
  const MeshShifts shifts = findMeshShifts(model, mesh);
  const size_t coords = mesh.texCoords.size();
  assert(table.records.size() == coords && mesh.vertices.size() == coords);
  auto runsOf = [](size_t count) {
    return (count + kCoordinatesPerTask - 1) / kCoordinatesPerTask;
  };
  const size_t runs = runsOf(coords);
  std::vector<std::vector<FoundSplit>> found(runs);
  runTasks(pool, runs, [&](size_t run) {
    const size_t end = std::min(coords, (run + 1) * kCoordinatesPerTask);
    for (size_t t = run * kCoordinatesPerTask; t < end; ++t) {
      VertexUsage& record = table.records[t];
      if (record.useCount == 0) continue;
      const size_t first = record.firstUse;
      const int32_t referenceFace = table.usingFaces[first];
      const char* referenceTexture = faceTexture(model, mesh, referenceFace);
      const int32_t referenceMaterial =
          mesh.faces[static_cast<size_t>(referenceFace)].materialIndex;
      const RepeatShift referenceShift = shifts[referenceFace];
      const int32_t old = static_cast<int32_t>(t);
      // A face's uses of one coordinate lie side by side: the corners its earlier splits took.
      int32_t lastFace = referenceFace;
      int32_t vertexCornersTaken = 0;
      int32_t coordCornersTaken = 0;
      int32_t kept = 1;
      for (int32_t j = 1; j < record.useCount; ++j) {
        const int32_t face = table.usingFaces[first + static_cast<size_t>(j)];
        if (face != lastFace) {
          lastFace = face;
          vertexCornersTaken = 0;
          coordCornersTaken = 0;
        }
        const MeshFace& user = mesh.faces[static_cast<size_t>(face)];
        bool sameTexture = user.materialIndex == referenceMaterial ||
                           std::strcmp(faceTexture(model, mesh, face), referenceTexture) == 0;
        if (sameTexture && shifts[face] == referenceShift) {
          table.usingFaces[first + static_cast<size_t>(kept++)] = face;
          continue;
        }
        FoundSplit split;
        split.face = face;
        split.old = old;
        split.vertexCorner = cornerNamingAfter(user, user.vertexIndices, old, vertexCornersTaken);
        split.coordCorner = cornerNamingAfter(user, user.texCoordIndices, old, coordCornersTaken);
        vertexCornersTaken += split.vertexCorner >= 0;
        coordCornersTaken += split.coordCorner >= 0;
        found[run].push_back(split);
      }
      record.useCount = kept;
    }
  });
  std::vector<size_t> firstSplit(runs + 1, 0);
  for (size_t run = 0; run < runs; ++run) firstSplit[run + 1] = firstSplit[run] + found[run].size();
  const size_t splits = firstSplit[runs];
  const size_t colorBase = mesh.vertexColors.size();
  const size_t useBase = table.usingFaces.size();
  mesh.vertices.resize(coords + splits);
  mesh.texCoords.resize(coords + splits);
  if (colorBase > 0) {
    mesh.vertexColors.resize(colorBase + splits);
    mesh.vertexColored.resize(colorBase + splits);
  }
  table.records.resize(coords + splits);
  table.usingFaces.resize(useBase + splits);
  runTasks(pool, runs, [&](size_t run) {
    size_t g = firstSplit[run];
    for (const FoundSplit& split : found[run]) {
      const size_t copy = coords + g;
      const size_t old = static_cast<size_t>(split.old);
      mesh.vertices[copy] = mesh.vertices[old];
      mesh.texCoords[copy] = mesh.texCoords[old];
      if (colorBase > 0) {
        bool known = old < colorBase;
        mesh.vertexColors[colorBase + g] = known ? mesh.vertexColors[old] : ColorRGBA{};
        mesh.vertexColored[colorBase + g] = known ? mesh.vertexColored[old] : 0;
      }
      MeshFace& face = mesh.faces[static_cast<size_t>(split.face)];
      if (split.vertexCorner >= 0)
        face.vertexIndices[split.vertexCorner] = static_cast<int32_t>(copy);
      if (split.coordCorner >= 0)
        face.texCoordIndices[split.coordCorner] = static_cast<int32_t>(copy);
      VertexUsage& added = table.records[copy];
      added.index = static_cast<int32_t>(copy);
      added.useCount = 1;
      added.firstUse = useBase + g;
      table.usingFaces[useBase + g] = split.face;
      ++g;
    }
  });
  const size_t all = coords + splits;
  std::vector<UnplacedMaterials> unplacedOfRun(runsOf(all));
  runTasks(pool, unplacedOfRun.size(), [&](size_t run) {
    PlacementLookup lookup;
    const size_t end = std::min(all, (run + 1) * kCoordinatesPerTask);
    for (size_t t = run * kCoordinatesPerTask; t < end; ++t) {
      const VertexUsage& record = table.records[t];
      if (record.useCount == 0) continue;
      const int32_t referenceFace = table.usingFaces[record.firstUse];
      const MaterialData& material =
          faceMaterial(model, mesh.faces[static_cast<size_t>(referenceFace)]);
      moveCoordinate(material, placements, pages, lookup, shifts[referenceFace], mesh.texCoords[t],
                     &unplacedOfRun[run]);
    }
  });
  for (const UnplacedMaterials& run : unplacedOfRun) {
    unplaced.insert(unplaced.end(), run.begin(), run.end());
  }
}

// Every mesh remapped on the pool's threads, the lines of missing placements printed in the
// order one thread prints them.
void remapInParallel(XFileData& model, std::vector<VertexUsageTable>& tables,
                     const TexturePlacementTable& placements,
                     const std::vector<MergedTexture>& pages, WorkerPool* pool) {
  size_t m = 0;
  while (m < model.meshes.size()) {
    if (remapsShared(model.meshes[m], tables[m])) {
      UnplacedMaterials unplaced;
      remapSharedMesh(model, model.meshes[m], tables[m], placements, pages, pool, unplaced);
      for (const MaterialData* material : unplaced) printUnplaced(*material);
      ++m;
      continue;
    }
    size_t end = m;
    while (end < model.meshes.size() && !remapsShared(model.meshes[end], tables[end])) ++end;
    std::vector<UnplacedMaterials> unplaced(end - m);
    runTasks(pool, end - m, [&](size_t i) {
      PlacementLookup lookup;
      remapMesh(model, model.meshes[m + i], tables[m + i], placements, pages, lookup, &unplaced[i]);
    });
    for (const UnplacedMaterials& mesh : unplaced) {
      for (const MaterialData* material : mesh) printUnplaced(*material);
    }
    m = end;
  }
}

}  // namespace

bool remapTextureCoordinates(XFileData& model, std::vector<VertexUsageTable>& tables,
                             const TexturePlacementTable& placements,
                             const std::vector<MergedTexture>& pages, WorkerPool* pool) {
  printText<Text::remapping>();
  bool sized = !pages.empty();
  for (const MergedTexture& merged : pages) sized = sized && merged.width > 0 && merged.height > 0;
  if (!sized) {
    printText<Text::badMergedSize>();
    return false;
  }
  assert(tables.size() == model.meshes.size());
  if (threadCountOf(pool) > 1) {
    remapInParallel(model, tables, placements, pages, pool);
    return true;
  }
  PlacementLookup lastLookup;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    remapMesh(model, model.meshes[m], tables[m], placements, pages, lastLookup, nullptr);
  }
  return true;
}
