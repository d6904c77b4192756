#include "mesh_model.h"

#include <cassert>
#include <cstring>

void addMesh(XFileData& model, MeshData mesh) {
  model.meshes.push_back(std::move(mesh));
}

void addMaterial(XFileData& model, const MaterialData& material) {
  model.materials.push_back(material);
}

void clearMesh(MeshData& mesh) {
  mesh = MeshData{};
  mesh.name[0] = '\0';
}

bool hasNoTexture(const MaterialData& material) {
  return std::strcmp(material.textureFileName, "null") == 0;
}

void copyModelName(char (&field)[kModelNameSize], const char* text) {
  size_t length = std::strlen(text);
  if (length > kModelNameSize - 1) length = kModelNameSize - 1;
  std::memcpy(field, text, length);
  field[length] = '\0';
}

const MaterialData& faceMaterial(const XFileData& model, const MeshFace& face) {
  static const MaterialData noMaterial;
  if (face.materialIndex < 0 || static_cast<size_t>(face.materialIndex) >= model.materials.size()) {
    return noMaterial;
  }
  return model.materials[static_cast<size_t>(face.materialIndex)];
}
