// The in-memory model of everything read from ".x" files: meshes, faces and one material list
// shared by the whole model.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "../base/base.h"

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct TexCoord2 {
  float u = 0.0f;
  float v = 0.0f;
};

// A Frame's transform as ".x" files write it: row major, acting on row vectors, so that a vertex
// lands at v * M. Kept in double so that products of the files' float matrices stay exact enough
// to compare.
struct Transform {
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct ColorRGBA {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;
};

struct MeshFace {
  int32_t indexCount = 0;      // 3 or 4: a face of more corners is read as a fan of triangles
  int32_t materialIndex = -1;  // position in XFileData::materials; -1 for none
  int32_t vertexIndices[4] = {-1, -1, -1, -1};
  int32_t normalIndices[4] = {-1, -1, -1, -1};
  int32_t texCoordIndices[4] = {-1, -1, -1, -1};
};

struct MeshData {
  char name[kModelNameSize] = "null";
  std::string sourcePath;  // the ".x" file it was read from, for the messages that name it
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;
  std::vector<TexCoord2> texCoords;
  std::vector<MeshFace> faces;
  bool texCoordsPerNormal = false;  // texture coordinates follow the normals, not the vertices
  Transform frameTransform;  // the product of the enclosing Frames' transforms, innermost first
  // MeshVertexColors, one entry per vertex; empty when the mesh has none. `vertexColored` tells
  // which vertices the file gave a colour.
  std::vector<ColorRGBA> vertexColors;
  std::vector<uint8_t> vertexColored;
  // A mesh whose coordinates are texture sets of its FVFData block other than one of two floats
  // first (a cube map's directions, say), which no 2D atlas can hold: its faces keep their own
  // materials and textures, its coordinates stay out of the remapping, and the block is written
  // back as read, `fvfCode` then the DWORDs.
  bool passedThrough = false;
  uint32_t fvfCode = 0;
  std::vector<uint32_t> fvfData;
};

struct MaterialData {
  char name[kModelNameSize] = "null";
  float faceColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float specularColor[3] = {0.0f, 0.0f, 0.0f};
  float emissiveColor[3] = {0.0f, 0.0f, 0.0f};
  float power = 0.0f;
  char textureFileName[kModelNameSize] = "null";  // "null" marks a material without texture
  bool used = true;
  bool passedThrough = false;  // of a mesh passed through: keeps its own entry and texture
};

// What one file held that the output cannot hold, noted by the reader for the run to name.
struct DroppedContent {
  std::string path;
  bool headerKept = false;  // a plain text file, whose header an output behind it copies
  bool skinWeights = false;
  bool animation = false;
  bool effects = false;
  bool fvfData = false;  // FVFData texture sets beside the coordinates taken
  size_t framesWithoutMeshes = 0;
  // Of those, the ones ahead of the first mesh: an output behind this file's header keeps them.
  size_t framesAheadOfFirstMesh = 0;
};

// What an output copies of the file it is written behind, kept when that file is read so that
// nothing of it is read again: the text ahead of its first mesh, the braces still open there and
// the transform of the frames they open, under which the written meshes stand.
struct SourceHeader {
  std::string path;  // the file it was kept from; empty when none was
  // False for a binary or compressed file, and before any file: the writer then writes a text
  // header of its own, under no frame.
  bool copiesText = false;
  std::string text;
  size_t openBraces = 0;
  Transform transform;
};

struct XFileData {
  std::vector<MeshData> meshes;
  std::vector<MaterialData> materials;
  std::string sourcePath;               // the ".x" file most recently handed to the reader
  std::vector<DroppedContent> dropped;  // one per file read whole that held any
  SourceHeader header;                  // of the last file read whole that gave a mesh
};

// Whether two transforms are the same, number for number.
bool sameTransform(const Transform& a, const Transform& b);

// The product a * b: a vertex moved by a, then by b.
Transform multiply(const Transform& a, const Transform& b);

// The inverse of a transform; false when it has none.
bool invert(const Transform& transform, Transform& inverse);

// A position moved by a transform, with the perspective divide where the last column asks for it.
Vector3 transformPoint(const Vector3& point, const Transform& transform);

// How normals follow the positions a transform moves: its linear part's cofactor matrix, with the
// sign that keeps them pointing out (the inverse transpose up to a positive scale, and defined
// even where the transform flattens).
Transform normalTransform(const Transform& transform);

// A normal moved by a normal transform and made unit length again.
Vector3 transformNormal(const Vector3& normal, const Transform& normalMatrix);

// Appends a mesh, read from the model's `sourcePath`.
void addMesh(XFileData& model, MeshData mesh);

// Appends a material.
void addMaterial(XFileData& model, const MaterialData& material);

// Appends what one file's read put in a model of its own, as if the file had been read into
// `model` itself: its faces' materials move behind the materials already there, its header
// stands when it gave a mesh. `file` is left without meshes, materials or notes, the room of its
// lists kept for the next file read into it.
void appendFileModel(XFileData& model, XFileData& file);

// A list's length as the 32-bit count the format writes and the face indices compare with.
template <typename Entry>
int32_t listCount(const std::vector<Entry>& list) {
  assert(list.size() <= static_cast<size_t>(INT32_MAX));
  return static_cast<int32_t>(list.size());
}

// Returns a mesh to the empty state the reader starts each mesh from.
void clearMesh(MeshData& mesh);

// True when the material names no texture.
bool hasNoTexture(const MaterialData& material);

// Copies a text into a fixed model field, cut to fit.
void copyModelName(char (&field)[kModelNameSize], const char* text);

// Whether a texture file name can stand inside the output's quotes: no double quote and no
// control byte, either of which would end the string or the line for a reader.
bool isQuotableName(const char* name);

// Whether some face of the mesh has a material that names a texture.
bool meshUsesTexture(const XFileData& model, const MeshData& mesh);

// Per material, whether some face names it.
std::vector<bool> usedMaterials(const XFileData& model);

// Sets the flag of the material each of faces [begin, end) of a mesh names in `used`, which holds
// one per material from `firstMaterial` on (others are passed over): the one rule of
// usedMaterials, for a list of faces cut into runs and for the materials of one file as well.
void noteUsedMaterials(const MeshData& mesh, size_t begin, size_t end, size_t firstMaterial,
                       std::vector<char>& used);

// The material of a face, or a reset material for a face without one.
const MaterialData& faceMaterial(const XFileData& model, const MeshFace& face);
