/*
 * Points every face at the first material, which takes the merged image's name, and writes the
 * model out, reporting success on the console.
 */
#include <cstdio>
#include <string>

#include "../platform/platform.h"
#include "../xwrite/xwrite.h"
#include "remap.h"

void collapseMaterials(XFileData& model, const std::string& mergedImageName) {
  if (model.materials.empty()) return;
  copyModelName(model.materials[0].textureFileName, mergedImageName.c_str());
  model.materialCount = 1;
  for (MeshData& mesh : model.meshes) {
    for (MeshFace& face : mesh.faces) face.materialIndex = 0;
  }
}

bool writeMergedOutput(const XFileData& model, const std::string* givenPath, bool pause,
                       std::string& outputPath) {
  // Set before the write, so the caller has the path even when writing fails.
  outputPath = givenPath ? *givenPath : model.sourcePath + "_m.x";
  if (!writeXFile(model, outputPath)) return false;
  consolePrint("完了しました。\n");
  if (pause) waitForKey();
  return true;
}
