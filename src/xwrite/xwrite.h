// Writing the model as a new ".x" text file behind the header its reader kept of its last input
// file, or behind a text header of its own when that file is binary or compressed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../platform/platform.h"
#include "../xread/mesh_model.h"

// What the output holds beyond the meshes' positions, faces, materials and coordinates, and
// whether its meshes become one.
struct WriteOptions {
  bool keepNormals = false;    // each mesh's MeshNormals
  bool keepColors = false;     // each mesh's MeshVertexColors
  bool mergeMeshes = false;    // every mesh not passed through as one, placed under the frames
  WorkerPool* pool = nullptr;  // formats the large lists on its threads, to the same bytes
  // Where the buffers the lists were formatted in go once the file is written, for the caller to
  // release when it likes (a run that ends its process then releases nothing); released at once
  // where this is null.
  std::vector<std::unique_ptr<char[]>>* spentBuffers = nullptr;
};

// Where one mesh stands in the output: under the output's frames, its positions and normals
// moved there from its own frames' where the two differ.
struct MeshPlacement {
  bool moved = false;
  Transform toOutput;      // its frames' transform times the inverse of the output's
  Transform normalMatrix;  // how its normals follow
};

// A position of a mesh as the output writes it.
Vector3 placedPosition(const Vector3& position, const MeshPlacement& placement);

// A normal of a mesh as the output writes it.
Vector3 placedNormal(const Vector3& normal, const MeshPlacement& placement);

// Whether every corner of every face names one of the mesh's normals: a list that names others
// is one that readers refuse, so such a mesh is written without normals.
bool normalsAreWhole(const MeshData& mesh);

// Whether the output merges meshes: asked to, with more than one mesh and one to merge.
bool mergesMeshes(const XFileData& model, const WriteOptions& options);

// The model's meshes, but for those passed through, as one mesh in the output's space: named
// like the first, each placed by its placement, their vertices, coordinates (0, 0 for a mesh
// without them), faces (re-indexed, each keeping its material) concatenated; their normals and
// vertex colours where `options` keeps them and every mesh has them, else (with a note on
// standard error naming a mesh without them) none. Each mesh passed through is named in a note:
// it keeps its own mesh. False, after its message, when the merged lists would hold more
// entries than a count can give.
bool mergeMeshes(const XFileData& model, const std::vector<MeshPlacement>& placements,
                 const WriteOptions& options, MeshData& merged);

// Writes the model behind `model.header` to `outputPath` through a temporary file; false, after
// its message, when the meshes cannot be placed under the header's frames or merged, or the output
// cannot be written whole. Each mesh stands under the frames that enclose the source's first mesh:
// one from other frames has its positions (and normals) moved so that it lands where its own frames
// put it. A header that copies no text (a binary or compressed source, or none) gives only the text
// header "xof 0303txt 0032" and no frame, so every mesh carries its own frames' transforms. Merging
// meshes, the merged mesh takes the place of its first, the meshes passed through keeping theirs.
bool writeXFile(const XFileData& model, const std::string& outputPath,
                const WriteOptions& options = WriteOptions{});

// Writes as writeXFile does, but leaves the complete output in `held`, not yet in its place, so
// that other files can be put in theirs first; false, after its message, as writeXFile.
bool writeHeldXFile(const XFileData& model, const std::string& outputPath,
                    const WriteOptions& options, PendingOutput& held);

// Puts a held output in its place; false, after the failure lines, when it cannot.
bool finishHeldXFile(PendingOutput& held, const std::string& outputPath);

// Appends a float as printf's "%f" prints it widened to double.
void appendFixed6(std::string& out, float value);

// Writes a float at `out` as appendFixed6 does (at most 64 bytes); returns the end.
char* writeFixed6(char* out, float value);
