/*
 * Builds models and placement tables from plain arithmetic, so equal arguments give equal data.
 * Materials and placement records share one index, and faces refer to materials by that index or
 * by -1 for none.
 */
#include "support/doubles.h"

#include <cmath>

#include "support/test_support.h"
#include "xread/xread.h"

XFileData largeModel(const std::string& source, int32_t vertices) {
  XFileData model;
  model.sourcePath = source;
  MaterialData material;
  copyModelName(material.textureFileName, "atlas.png");
  addMaterial(model, material);
  MeshData mesh;
  copyModelName(mesh.name, "large");
  const float count = static_cast<float>(vertices);
  for (int32_t i = 0; i < vertices; ++i) {
    const float f = static_cast<float>(i);
    mesh.vertices.push_back(Vector3{f * 0.001f, std::sin(f), -f});
    mesh.normals.push_back(Vector3{0.0f, std::cos(f), 1.0f});
    mesh.texCoords.push_back(TexCoord2{f / count, 1.0f - f / count});
    mesh.vertexColors.push_back(ColorRGBA{0.5f, f / count, 0.25f, 1.0f});
    mesh.vertexColored.push_back(i % 3 == 0 ? 0 : 1);
  }
  // Stops three short of the end because a quad reaches corner i + 3: with 70001 vertices the last
  // i is 69997 and its highest index 70000.
  for (int32_t i = 0; i + 3 < vertices; ++i) {
    MeshFace face;
    // The periods 5 and 7 are coprime, so quads and triangles each occur with and without a
    // material: face 0 is a quad without one, face 5 a quad with material 0.
    face.indexCount = i % 5 == 0 ? 4 : 3;
    face.materialIndex = i % 7 == 0 ? -1 : 0;
    for (int32_t c = 0; c < face.indexCount; ++c) {
      face.vertexIndices[c] = face.texCoordIndices[c] = face.normalIndices[c] = i + c;
    }
    mesh.faces.push_back(face);
  }
  addMesh(model, mesh);
  copyModelName(mesh.name, "moved");
  mesh.frameTransform.m[12] = 5.0;
  addMesh(model, mesh);
  return model;
}

void useHeaderOf(XFileData& model, const std::string& path) {
  const std::string text = readFile(path);
  model.header = sourceHeaderOf(text.c_str(), text.size(), path.c_str());
}

TexturePlacementTable placementTable(const XFileData& model,
                                     const std::function<void(TexturePlacement&)>& place) {
  TexturePlacementTable table;
  table.records.resize(model.materials.size());
  for (size_t m = 0; m < model.materials.size(); ++m) {
    if (hasNoTexture(model.materials[m])) continue;
    TexturePlacement& record = table.records[m];
    record.hasName = true;
    record.name = model.materials[m].textureFileName;
    place(record);
    // emplace keeps an existing entry, so if materials 0 and 2 share a name, it maps to 0.
    table.firstRecordByName.emplace(record.name, m);
  }
  return table;
}
