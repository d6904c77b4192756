#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "../platform/platform.h"
#include "remap.h"

namespace {

// Gives colour entry `to` the colour of vertex `from`, or none where `from` is not among the
// first `known` entries: a copy's colour goes with it, so that a kept colour list stays one
// entry per vertex.
void copyVertexColor(MeshData& mesh, int32_t from, size_t known, size_t to) {
  const bool given = from >= 0 && static_cast<size_t>(from) < known;
  mesh.vertexColors[to] = given ? mesh.vertexColors[static_cast<size_t>(from)] : ColorRGBA{};
  mesh.vertexColored[to] = given ? mesh.vertexColored[static_cast<size_t>(from)] : 0;
}

// Appends a copy of vertex `from` (or `position` where `from` names none), with its colour where
// the mesh has colours.
void appendVertexCopy(MeshData& mesh, int32_t from, const Vector3& position) {
  mesh.vertices.push_back(position);
  if (mesh.vertexColors.empty()) return;
  const size_t known = mesh.vertexColors.size();
  mesh.vertexColors.emplace_back();
  mesh.vertexColored.push_back(0);
  copyVertexColor(mesh, from, known, known);
}

const char* faceTexture(const XFileData& model, const MeshData& mesh, int32_t face) {
  return faceMaterial(model, mesh.faces[static_cast<size_t>(face)]).textureFileName;
}

// The corner of a face that names `index` in one of its index arrays after `earlier` such
// corners, or -1.
int32_t cornerNaming(const MeshFace& face, const int32_t (&indices)[4], int32_t index,
                     int32_t earlier = 0) {
  for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
    if (indices[c] != index) continue;
    if (earlier-- == 0) return c;
  }
  return -1;
}

// A split where vertices and coordinates pair by index: face `face` gets its own copy of vertex
// and coordinate `old`, taking the corners given (-1 where it has none to take).
struct VertexSplit {
  int32_t face = 0;
  int32_t old = 0;
  int32_t vertexCorner = -1;
  int32_t coordCorner = -1;
};

// Writes the copy a split makes at index `copy` of the mesh's lists and the table's records,
// where they have room for it: the vertex and coordinate of `old`, its colour at `colorAt`
// where the mesh has colours (of `colorsKnown` read ones), and one use, the face's, at `useAt`.
// The face's corners then name the copy.
void placeCopy(MeshData& mesh, VertexUsageTable& table, const VertexSplit& split, size_t copy,
               size_t colorAt, size_t colorsKnown, size_t useAt) {
  const size_t old = static_cast<size_t>(split.old);
  mesh.vertices[copy] = mesh.vertices[old];
  mesh.texCoords[copy] = mesh.texCoords[old];
  if (!mesh.vertexColors.empty()) copyVertexColor(mesh, split.old, colorsKnown, colorAt);
  MeshFace& face = mesh.faces[static_cast<size_t>(split.face)];
  const int32_t index = static_cast<int32_t>(copy);
  if (split.vertexCorner >= 0) face.vertexIndices[split.vertexCorner] = index;
  if (split.coordCorner >= 0) face.texCoordIndices[split.coordCorner] = index;
  VertexUsage& added = table.records[copy];
  added.index = index;
  added.useCount = 1;
  added.firstUse = useAt;
  table.usingFaces[useAt] = split.face;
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

// The placement of the material looked up last, kept because neighbouring coordinates mostly
// share a material.
struct PlacementLookup {
  const MaterialData* material = nullptr;
  const TexturePlacement* placement = nullptr;

  const TexturePlacement* of(const MaterialData& face, const TexturePlacementTable& placements) {
    if (material != &face) {
      material = &face;
      placement = hasNoTexture(face) ? nullptr : findPlacement(placements, face.textureFileName);
    }
    return placement;
  }
};

// Faces without texture are not moved, so they need no shift to agree on. A face moves back by
// whole repeats as far as its frame's tiles hold it.
MeshShifts findMeshShifts(const XFileData& model, const MeshData& mesh,
                          const TexturePlacementTable& placements) {
  MeshShifts shifts;
  // Where every coordinate lies in 0..1 no face moves, and the faces need not be looked at.
  auto inUnit = [](const TexCoord2& c) {
    return c.u >= 0.0f && c.u <= 1.0f && c.v >= 0.0f && c.v <= 1.0f;
  };
  if (std::all_of(mesh.texCoords.begin(), mesh.texCoords.end(), inUnit)) return shifts;
  PlacementLookup lookup;
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    const MeshFace& face = mesh.faces[f];
    const MaterialData& material = faceMaterial(model, face);
    if (hasNoTexture(material)) continue;
    const TexturePlacement* placement = lookup.of(material, placements);
    // A swatch's faces all go to its centre.
    if (placement && placement->swatch) continue;
    FaceRepeats repeats = faceRepeats(mesh, face);
    RepeatShift shift;
    shift.u = shiftInto(repeats.u, placement ? placement->repeatsU : 1);
    shift.v = shiftInto(repeats.v, placement ? placement->repeatsV : 1);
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

// The textured materials a mesh or a run of coordinates found no placement for, each once, in the
// order it met them, for their lines to be printed once the meshes and runs before them have
// printed theirs.
struct UnplacedMaterials {
  std::vector<const MaterialData*> inOrder;
  std::unordered_set<const MaterialData*> met;

  void add(const MaterialData& material) {
    if (met.insert(&material).second) inOrder.push_back(&material);
  }
};

void printUnplaced(const MaterialData& material) {
  printText<Text::placementNotFound>(material.name, material.textureFileName,
                                     material.textureFileName[0]);
}

// Moves a coordinate of a face of `material` back by `shift` and into the material's placement
// by `rule`; a textured material without one goes to `unplaced`. A material without texture
// keeps its own coordinates, as its faces keep their own material.
void moveCoordinate(const MaterialData& material, const TexturePlacementTable& placements,
                    const std::vector<MergedTexture>& pages, CoordinateRule rule,
                    PlacementLookup& last, RepeatShift shift, TexCoord2& coord,
                    UnplacedMaterials& unplaced) {
  const TexturePlacement* placement = last.of(material, placements);
  if (!placement) {
    if (!hasNoTexture(material)) unplaced.add(material);
    return;
  }
  // A texture kept out of the merged texture keeps its own coordinates.
  if (placement->kept) return;
  assert(placement->page < pages.size());
  if (placement->swatch) {
    coord = placeFrameCoordinate(0.5, 0.5, *placement, pages[placement->page], rule);
    return;
  }
  coord = placeFrameCoordinate(shiftedCoordinate(coord.u, shift.u, placement->repeatsU),
                               shiftedCoordinate(coord.v, shift.v, placement->repeatsV), *placement,
                               pages[placement->page], rule);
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
  repeat.measured = true;
  // Inside 0..1 nothing moves, the right edge 1 included.
  if (low >= 0.0 && high <= 1.0) {
    repeat.fits = true;
    repeat.span = high;
    return repeat;
  }
  double k = std::ceil(high) - 1.0;
  if (k > low) {
    repeat.start = std::floor(low);
    repeat.span = high - repeat.start;
    return repeat;
  }
  repeat.fits = true;
  repeat.k = k;
  repeat.start = k;
  repeat.span = high - k;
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

FaceTiles faceTiles(const MeshData& mesh, const MeshFace& face) {
  const FaceRepeats repeats = faceRepeats(mesh, face);
  return FaceTiles{tilesNeeded(repeats.u), tilesNeeded(repeats.v)};
}

int32_t tilesNeeded(const AxisRepeat& repeat) {
  if (!repeat.measured || !(repeat.span < static_cast<double>(INT32_MAX))) return INT32_MAX;
  return std::max(1, static_cast<int32_t>(std::ceil(repeat.span)));
}

double shiftInto(const AxisRepeat& repeat, uint32_t tiles) {
  return repeat.measured && repeat.span <= static_cast<double>(tiles) ? repeat.start : 0.0;
}

double shiftedCoordinate(float value, double k, uint32_t tiles) {
  double widened = static_cast<double>(value);
  double shifted = widened - k;
  // 1 - 1e-20 rounds to 1, which would name the first texel of whatever lies past the frame.
  const double end = static_cast<double>(tiles);
  if (shifted >= end && widened < k + end) shifted = std::nextafter(end, 0.0);
  return shifted;
}

float placeCoordinate(float value, uint32_t size, uint32_t start, uint32_t mergedSize) {
  return placeCoordinate(static_cast<double>(value), size, start, mergedSize);
}

float placeCoordinate(double value, uint32_t size, uint32_t start, uint32_t mergedSize,
                      uint32_t tiles) {
  // Where each tile is whole texels, the quotient is one tile's size times the value, as exact
  // as the product is.
  const double product = static_cast<double>(size) * value;
  int64_t texels = truncateToTexel(tiles == 1 ? product : product / static_cast<double>(tiles));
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

TexCoord2 placeFrameCoordinate(double u, double v, const TexturePlacement& placement,
                               const MergedTexture& merged, CoordinateRule rule) {
  // A tiled frame holds the texture `repeats` times: u and v run over as many repeats, each as
  // wide as the frame over its tiles.
  const double tilesU = static_cast<double>(placement.repeatsU);
  const double tilesV = static_cast<double>(placement.repeatsV);
  if (placement.rotated) {
    return placeRotatedCoordinate(u / tilesU, v / tilesV, placement.packing, merged);
  }
  if (rule == CoordinateRule::snappedToTexels) {
    return TexCoord2{placeCoordinate(u, placement.width, placement.startX,
                                     static_cast<uint32_t>(merged.width), placement.repeatsU),
                     placeCoordinate(v, placement.height, placement.startY,
                                     static_cast<uint32_t>(merged.height), placement.repeatsV)};
  }
  if (placement.packed) {
    const PackedFrame& packing = placement.packing;
    const double x = packing.x - packing.trimX + u * (packing.sourceWidth / tilesU);
    const double y = packing.y - packing.trimY + v * (packing.sourceHeight / tilesV);
    return TexCoord2{static_cast<float>(x / merged.width), static_cast<float>(y / merged.height)};
  }
  // A typed frame's numbers are whole and signed, as they were typed.
  const double x =
      static_cast<int32_t>(placement.startX) + u * (static_cast<int32_t>(placement.width) / tilesU);
  const double y = static_cast<int32_t>(placement.startY) +
                   v * (static_cast<int32_t>(placement.height) / tilesV);
  return TexCoord2{static_cast<float>(x / merged.width), static_cast<float>(y / merged.height)};
}

void splitVertex(MeshData& mesh, VertexUsageTable& table, int32_t t, size_t entry) {
  const VertexUsage record = table.records[static_cast<size_t>(t)];
  assert(entry < static_cast<size_t>(record.useCount));
  const int32_t faceIndex = table.usingFaces[record.firstUse + entry];
  MeshFace& face = mesh.faces[static_cast<size_t>(faceIndex)];
  const int32_t old = record.index;
  if (!mesh.texCoordsPerNormal) {
    VertexSplit split;
    split.face = faceIndex;
    split.old = old;
    split.vertexCorner = cornerNaming(face, face.vertexIndices, old);
    split.coordCorner = cornerNaming(face, face.texCoordIndices, old);
    // Vertices, coordinates and records pair by index: the copy goes behind all three.
    const size_t copy = mesh.vertices.size();
    assert(mesh.texCoords.size() == copy && table.records.size() == copy);
    const size_t colors = mesh.vertexColors.size();
    mesh.vertices.emplace_back();
    mesh.texCoords.emplace_back();
    if (colors > 0) {
      mesh.vertexColors.emplace_back();
      mesh.vertexColored.push_back(0);
    }
    table.records.emplace_back();
    table.usingFaces.push_back(faceIndex);
    placeCopy(mesh, table, split, copy, colors, colors, table.usingFaces.size() - 1);
    return;
  }
  // The written file pairs each corner's vertex with the texture coordinate of the same index,
  // so the corner's vertex, normal and coordinate are copied together and the corner points at
  // all three copies, whose indices agree (the counts were equal before the first split).
  // Corners that are not split but name a vertex other than their normal are paired up once
  // the mesh is remapped (alignCornersWithCoordinates).
  int32_t corner = cornerNaming(face, face.normalIndices, old);
  Vector3 normal = mesh.normals[static_cast<size_t>(old)];
  mesh.normals.push_back(normal);
  const int32_t newPosition = listCount(mesh.normals) - 1;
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

// One mesh being remapped: what the one-thread and the parallel passes over it look at.
struct MeshRemap {
  const XFileData& model;
  MeshData& mesh;
  VertexUsageTable& table;
  const TexturePlacementTable& placements;
  const std::vector<MergedTexture>& pages;
  CoordinateRule rule;
  // Taken before anything moves: a face's shift comes from its coordinates as given.
  MeshShifts shifts;
};

// What a later use of a vertex must agree on with the vertex's reference use (its first) to
// keep sharing the vertex: the texture, and the moves on both axes.
struct ReferenceUse {
  int32_t material = -1;
  const char* texture = nullptr;
  RepeatShift shift;
};

ReferenceUse referenceUseOf(const MeshRemap& remap, int32_t face) {
  ReferenceUse reference;
  reference.material = remap.mesh.faces[static_cast<size_t>(face)].materialIndex;
  reference.texture = faceTexture(remap.model, remap.mesh, face);
  reference.shift = remap.shifts[face];
  return reference;
}

// Whether face `face`, a later use of a vertex, gets its own copy of the vertex.
bool needsOwnCopy(const MeshRemap& remap, const ReferenceUse& reference, int32_t face) {
  // Faces of one material share its texture; only other materials need names compared.
  const bool sameTexture =
      remap.mesh.faces[static_cast<size_t>(face)].materialIndex == reference.material ||
      std::strcmp(faceTexture(remap.model, remap.mesh, face), reference.texture) == 0;
  return !sameTexture || !(remap.shifts[face] == reference.shift);
}

// Sorts out the later uses of record `t`: the faces that keep sharing its vertex close up in
// order behind the reference use, as removing each other entry would leave them, and every
// other one goes to split(entry, face), in order, while the record still holds all its uses. A
// record that no face uses has nothing to sort out.
template <typename Split>
void sortOutUses(MeshRemap& remap, size_t t, Split&& split) {
  VertexUsageTable& table = remap.table;
  // Taken by value: a split may grow the table under it.
  const VertexUsage record = table.records[t];
  if (record.useCount == 0) return;
  const ReferenceUse reference = referenceUseOf(remap, table.usingFaces[record.firstUse]);
  int32_t kept = 1;
  for (int32_t j = 1; j < record.useCount; ++j) {
    const int32_t face = table.usingFaces[record.firstUse + static_cast<size_t>(j)];
    if (needsOwnCopy(remap, reference, face)) {
      split(static_cast<size_t>(j), face);
    } else {
      table.usingFaces[record.firstUse + static_cast<size_t>(kept++)] = face;
    }
  }
  table.records[t].useCount = kept;
}

// Moves coordinate `t` as its reference use says: by that face's shift, into its material's
// placement. A coordinate that no face uses has no texture to move into.
void moveUsedCoordinate(MeshRemap& remap, size_t t, PlacementLookup& last,
                        UnplacedMaterials& unplaced) {
  const VertexUsage& record = remap.table.records[t];
  if (record.useCount == 0) return;
  const int32_t face = remap.table.usingFaces[record.firstUse];
  moveCoordinate(faceMaterial(remap.model, remap.mesh.faces[static_cast<size_t>(face)]),
                 remap.placements, remap.pages, remap.rule, last, remap.shifts[face],
                 remap.mesh.texCoords[t], unplaced);
}

// Remaps one mesh on the calling thread, coordinate by coordinate: its uses sorted out, each
// split appending a copy that this same loop then visits, and the coordinate moved.
void remapMesh(const XFileData& model, MeshData& mesh, VertexUsageTable& table,
               const TexturePlacementTable& placements, const std::vector<MergedTexture>& pages,
               CoordinateRule rule, UnplacedMaterials& unplaced) {
  if (table.coordinatesUnused) {
    // Coordinates that pair with no vertex would make the written mesh unreadable.
    mesh.texCoords.clear();
    return;
  }
  MeshRemap remap{
      model, mesh, table, placements, pages, rule, findMeshShifts(model, mesh, placements)};
  PlacementLookup lookup;
  // The usage table grows with the splits, one record per coordinate.
  assert(table.records.size() == mesh.texCoords.size());
  for (size_t t = 0; t < mesh.texCoords.size(); ++t) {
    sortOutUses(remap, t, [&](size_t entry, int32_t) {
      splitVertex(mesh, table, static_cast<int32_t>(t), entry);
    });
    moveUsedCoordinate(remap, t, lookup, unplaced);
  }
  if (mesh.texCoordsPerNormal) alignCornersWithCoordinates(mesh);
}

// Meshes with at least this many coordinates are remapped by all threads, run by run of
// coordinates; smaller ones each by one thread, side by side.
constexpr size_t kRemapOnThreadsCoordinates = 16384;
constexpr size_t kLeastCoordinatesPerTask = 4096;
constexpr size_t kMostCoordinatesPerTask = 16384;

// The corners naming one coordinate that the splits found so far have taken from one face. A
// face's uses of a coordinate lie side by side, and each split takes the next such corner: the
// one a split on one thread finds, once the face's earlier splits have renamed theirs.
struct TakenCorners {
  int32_t face = -1;
  int32_t vertexCorners = 0;
  int32_t coordCorners = 0;
};

bool remapsOnThreads(const MeshData& mesh, const VertexUsageTable& table, WorkerPool* pool) {
  return threadCountOf(pool) > 1 && !table.coordinatesUnused && !mesh.texCoordsPerNormal &&
         mesh.texCoords.size() >= kRemapOnThreadsCoordinates;
}

// remapMesh on the pool's threads, in three passes over runs of coordinates: which uses split
// (each run keeping its own list), the copies at the indices the runs before them leave (as
// one thread appending them in coordinate order would), and the moves.
void remapMeshOnThreads(const XFileData& model, MeshData& mesh, VertexUsageTable& table,
                        const TexturePlacementTable& placements,
                        const std::vector<MergedTexture>& pages, CoordinateRule rule,
                        WorkerPool* pool, UnplacedMaterials& unplaced) {
  MeshRemap remap{
      model, mesh, table, placements, pages, rule, findMeshShifts(model, mesh, placements)};
  const size_t coords = mesh.texCoords.size();
  assert(table.records.size() == coords && mesh.vertices.size() == coords);
  const size_t perTask =
      chunkSizeFor(pool, coords, kLeastCoordinatesPerTask, kMostCoordinatesPerTask);
  std::vector<std::vector<VertexSplit>> found(chunkCount(coords, perTask));
  forEachChunk(pool, coords, perTask, [&](size_t chunk, size_t begin, size_t end) {
    for (size_t t = begin; t < end; ++t) {
      const int32_t old = static_cast<int32_t>(t);
      TakenCorners taken;
      sortOutUses(remap, t, [&](size_t, int32_t face) {
        if (face != taken.face) taken = TakenCorners{face, 0, 0};
        const MeshFace& user = mesh.faces[static_cast<size_t>(face)];
        VertexSplit split;
        split.face = face;
        split.old = old;
        split.vertexCorner = cornerNaming(user, user.vertexIndices, old, taken.vertexCorners);
        split.coordCorner = cornerNaming(user, user.texCoordIndices, old, taken.coordCorners);
        taken.vertexCorners += split.vertexCorner >= 0;
        taken.coordCorners += split.coordCorner >= 0;
        found[chunk].push_back(split);
      });
    }
  });
  std::vector<size_t> firstSplit(found.size() + 1, 0);
  for (size_t chunk = 0; chunk < found.size(); ++chunk) {
    firstSplit[chunk + 1] = firstSplit[chunk] + found[chunk].size();
  }
  const size_t splits = firstSplit.back();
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
  runTasks(pool, found.size(), [&](size_t chunk) {
    size_t g = firstSplit[chunk];
    for (const VertexSplit& split : found[chunk]) {
      placeCopy(mesh, table, split, coords + g, colorBase + g, colorBase, useBase + g);
      ++g;
    }
  });
  const size_t all = coords + splits;
  std::vector<UnplacedMaterials> unplacedOfChunk(chunkCount(all, perTask));
  forEachChunk(pool, all, perTask, [&](size_t chunk, size_t begin, size_t end) {
    PlacementLookup lookup;
    for (size_t t = begin; t < end; ++t) {
      moveUsedCoordinate(remap, t, lookup, unplacedOfChunk[chunk]);
    }
  });
  for (const UnplacedMaterials& chunk : unplacedOfChunk) {
    for (const MaterialData* material : chunk.inOrder) unplaced.add(*material);
  }
}

// Prints the line of each material in `unplaced` that the run has not printed yet.
void printUnplacedLines(const UnplacedMaterials& unplaced,
                        std::unordered_set<const MaterialData*>& printed) {
  for (const MaterialData* material : unplaced.inOrder) {
    if (printed.insert(material).second) printUnplaced(*material);
  }
}

// Remaps every mesh, a large one on all the pool's threads and runs of others side by side, one
// thread to each; the line of a missing placement comes out once a run, where one thread first
// meets its material.
void remapMeshes(XFileData& model, std::vector<VertexUsageTable>& tables,
                 const TexturePlacementTable& placements, const std::vector<MergedTexture>& pages,
                 CoordinateRule rule, WorkerPool* pool) {
  std::unordered_set<const MaterialData*> printed;
  size_t m = 0;
  while (m < model.meshes.size()) {
    if (remapsOnThreads(model.meshes[m], tables[m], pool)) {
      UnplacedMaterials unplaced;
      remapMeshOnThreads(model, model.meshes[m], tables[m], placements, pages, rule, pool,
                         unplaced);
      printUnplacedLines(unplaced, printed);
      ++m;
      continue;
    }
    size_t end = m;
    while (end < model.meshes.size() && !remapsOnThreads(model.meshes[end], tables[end], pool)) {
      ++end;
    }
    std::vector<UnplacedMaterials> unplaced(end - m);
    runTasks(pool, end - m, [&](size_t i) {
      remapMesh(model, model.meshes[m + i], tables[m + i], placements, pages, rule, unplaced[i]);
    });
    for (const UnplacedMaterials& mesh : unplaced) printUnplacedLines(mesh, printed);
    m = end;
  }
}

}  // namespace

bool remapTextureCoordinates(XFileData& model, std::vector<VertexUsageTable>& tables,
                             const TexturePlacementTable& placements,
                             const std::vector<MergedTexture>& pages, WorkerPool* pool,
                             CoordinateRule rule) {
  printText<Text::remapping>();
  bool sized = !pages.empty();
  for (const MergedTexture& merged : pages) sized = sized && merged.width > 0 && merged.height > 0;
  if (!sized) {
    printText<Text::badMergedSize>();
    return false;
  }
  assert(tables.size() == model.meshes.size());
  remapMeshes(model, tables, placements, pages, rule, pool);
  return true;
}
