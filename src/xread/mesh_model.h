// The in-memory model of everything read from ".x" files: meshes, faces and one material list
// shared by the whole model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kModelNameSize = 260;  // names in the model hold at most 259 bytes

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct TexCoord2 {
  float u = 0.0f;
  float v = 0.0f;
};

struct MeshFace {
  int32_t indexCount = 0;      // 3 or 4; 0 when the file's count was neither
  int32_t materialIndex = -1;  // position in XFileData::materials; -1 for none
  int32_t vertexIndices[4] = {-1, -1, -1, -1};
  int32_t normalIndices[4] = {-1, -1, -1, -1};
  int32_t texCoordIndices[4] = {-1, -1, -1, -1};
};

struct MeshData {
  char name[kModelNameSize] = "null";
  int32_t vertexCount = 0;
  int32_t normalCount = 0;
  int32_t texCoordCount = 0;
  int32_t faceCount = 0;
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;
  std::vector<TexCoord2> texCoords;
  std::vector<MeshFace> faces;
  bool texCoordsPerNormal = false;  // texture coordinates follow the normals, not the vertices
};

struct MaterialData {
  char name[kModelNameSize] = "null";
  float faceColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float specularColor[3] = {0.0f, 0.0f, 0.0f};
  float emissiveColor[3] = {0.0f, 0.0f, 0.0f};
  float power = 0.0f;
  char textureFileName[kModelNameSize] = "null";  // "null" marks a material without texture
  bool used = true;
};

struct XFileData {
  int32_t meshCount = 0;
  int32_t materialCount = 0;  // lowered to 1 by the material collapse; entries past it are stale
  std::vector<MeshData> meshes;
  std::vector<MaterialData> materials;
  std::string sourcePath;  // the ".x" file most recently handed to the reader
};

// Appends a mesh, keeps meshCount, returns the new count.
int32_t addMesh(XFileData& model, MeshData mesh);

// Appends a material and keeps materialCount.
void addMaterial(XFileData& model, const MaterialData& material);

// Returns a mesh to the empty state the reader starts each mesh from.
void clearMesh(MeshData& mesh);

// True when the material names no texture.
bool hasNoTexture(const MaterialData& material);

// Copies a text into a fixed model field, cut to fit.
void copyModelName(char (&field)[kModelNameSize], const char* text);

// The material of a face, or a reset material for a face without one.
const MaterialData& faceMaterial(const XFileData& model, const MeshFace& face);
