#include <cassert>
#include <cstdint>
#include <vector>

#include "../base/base.h"
#include "../platform/platform.h"
#include "xwrite.h"

namespace {

// The meshes that merge: every one but those passed through, whose FVFData belongs to their own
// vertices alone.
std::vector<size_t> meshesToMerge(const XFileData& model) {
  std::vector<size_t> members;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    if (!model.meshes[m].passedThrough) members.push_back(m);
  }
  return members;
}

// The first member without what `has` asks for, or null where every member has it; null too
// where no member has it, as nothing is then left out.
template <typename Has>
const MeshData* firstWithout(const XFileData& model, const std::vector<size_t>& members, Has has) {
  const MeshData* without = nullptr;
  bool someHave = false;
  for (size_t m : members) {
    const MeshData& mesh = model.meshes[m];
    if (has(mesh)) {
      someHave = true;
    } else if (!without) {
      without = &mesh;
    }
  }
  return someHave ? without : nullptr;
}

// The lengths of the members' lists together.
struct MergedCounts {
  uint64_t vertices = 0;
  uint64_t faces = 0;
  uint64_t normals = 0;

  // Whether they fit the 32-bit counts the format writes.
  bool fit() const {
    const uint64_t limit = INT32_MAX;
    return vertices <= limit && faces <= limit && normals <= limit;
  }
};

MergedCounts countsOf(const XFileData& model, const std::vector<size_t>& members) {
  MergedCounts counts;
  for (size_t m : members) {
    counts.vertices += model.meshes[m].vertices.size();
    counts.faces += model.meshes[m].faces.size();
    counts.normals += model.meshes[m].normals.size();
  }
  return counts;
}

}  // namespace

bool mergesMeshes(const XFileData& model, const WriteOptions& options) {
  return options.mergeMeshes && model.meshes.size() > 1 && !meshesToMerge(model).empty();
}

bool mergeMeshes(const XFileData& model, const std::vector<MeshPlacement>& placements,
                 const WriteOptions& options, MeshData& merged) {
  assert(placements.size() == model.meshes.size());
  const std::vector<size_t> members = meshesToMerge(model);
  for (const MeshData& mesh : model.meshes) {
    if (mesh.passedThrough) printErrorText<Text::meshNotMerged>(mesh.name);
  }
  const MergedCounts counts = countsOf(model, members);
  if (!counts.fit()) {
    printText<Text::meshesTooLargeToMerge>();
    return false;
  }
  bool normals = false;
  bool colors = false;
  if (options.keepNormals) {
    const MeshData* without = firstWithout(model, members, normalsAreWhole);
    if (without) printErrorText<Text::mergedWithoutNormals>(without->name);
    normals = !without && !members.empty() && normalsAreWhole(model.meshes[members[0]]);
  }
  if (options.keepColors) {
    auto hasColors = [](const MeshData& mesh) { return !mesh.vertexColors.empty(); };
    const MeshData* without = firstWithout(model, members, hasColors);
    if (without) printErrorText<Text::mergedWithoutColors>(without->name);
    colors = !without && !members.empty() && hasColors(model.meshes[members[0]]);
  }

  merged = MeshData{};
  if (!members.empty()) copyModelName(merged.name, model.meshes[members[0]].name);
  // Each list at its final length at once: no list grows past it on the way.
  merged.vertices.reserve(counts.vertices);
  merged.texCoords.reserve(counts.vertices);
  merged.faces.reserve(counts.faces);
  if (normals) merged.normals.reserve(counts.normals);
  if (colors) {
    merged.vertexColors.reserve(counts.vertices);
    merged.vertexColored.reserve(counts.vertices);
  }
  for (size_t m : members) {
    const MeshData& mesh = model.meshes[m];
    const MeshPlacement& placement = placements[m];
    const int32_t vertexBase = listCount(merged.vertices);
    const int32_t normalBase = listCount(merged.normals);
    for (const Vector3& vertex : mesh.vertices) {
      merged.vertices.push_back(placedPosition(vertex, placement));
    }
    // After the remapping a mesh's coordinates pair with its vertices, or it has none: (0, 0)
    // then, and the lists of a model not remapped are cut or filled to pair alike.
    merged.texCoords.insert(merged.texCoords.end(), mesh.texCoords.begin(), mesh.texCoords.end());
    merged.texCoords.resize(merged.vertices.size());
    if (normals) {
      for (const Vector3& normal : mesh.normals) {
        merged.normals.push_back(placedNormal(normal, placement));
      }
    }
    if (colors) {
      merged.vertexColors.insert(merged.vertexColors.end(), mesh.vertexColors.begin(),
                                 mesh.vertexColors.end());
      merged.vertexColored.insert(merged.vertexColored.end(), mesh.vertexColored.begin(),
                                  mesh.vertexColored.end());
      merged.vertexColors.resize(merged.vertices.size());
      merged.vertexColored.resize(merged.vertices.size(), 0);
    }
    for (const MeshFace& face : mesh.faces) {
      MeshFace moved = face;
      for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
        moved.vertexIndices[c] += vertexBase;
        moved.texCoordIndices[c] = moved.vertexIndices[c];
        moved.normalIndices[c] = normals ? face.normalIndices[c] + normalBase : -1;
      }
      merged.faces.push_back(moved);
    }
  }
  return true;
}
