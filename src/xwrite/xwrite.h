// Writing the model as a new ".x" text file behind the header its reader kept of its last input
// file, or behind a text header of its own when that file is binary or compressed.
#pragma once

#include <string>

#include "../platform/platform.h"
#include "../xread/mesh_model.h"

// What the output holds beyond the meshes' positions, faces, materials and coordinates.
struct WriteOptions {
  bool keepNormals = false;    // each mesh's MeshNormals
  bool keepColors = false;     // each mesh's MeshVertexColors
  WorkerPool* pool = nullptr;  // formats the large lists on its threads, to the same bytes
};

// Writes the model behind `model.header` to `outputPath` through a temporary file; false, after
// its message, when the meshes cannot be placed under the header's frames, or the output cannot be
// written whole. Each mesh stands under the frames that enclose the source's first mesh: one from
// other frames has its positions (and normals) moved so that it lands where its own frames put
// it. A header that copies no text (a binary or compressed source, or none) gives only the text
// header "xof 0303txt 0032" and no frame, so every mesh carries its own frames' transforms.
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
