#include <string>

#include "remap.h"

void collapseMaterials(XFileData& model, const std::string& mergedImageName) {
  if (model.materials.empty()) return;
  copyModelName(model.materials[0].textureFileName, mergedImageName.c_str());
  model.materials.resize(1);
  for (MeshData& mesh : model.meshes) {
    for (MeshFace& face : mesh.faces) face.materialIndex = 0;
  }
}
