#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "../driver/driver.h"
#include "xread.h"

namespace {

// The state of one file's read; nothing of it outlives the read.
struct FileRead {
  XFileData& model;
  const char* textEnd;
  MeshData workingMesh;
  std::vector<MeshFace> faceTable;
  int32_t meshOrdinal = 0;
  int32_t faceTotal = 0;
  // Materials defined outside any list, for the lists that refer to them by name; keyed by the
  // name as the file gives it (up to a token's length), not by the 259 bytes the model keeps.
  std::unordered_map<std::string, MaterialData> namedMaterials;
};

enum class MaterialRead { kept, cutOff };

bool tokenIs(const char* text) {
  return std::strcmp(tokenScanner.currentToken, text) == 0;
}

bool tokenEmpty() {
  return tokenScanner.currentTokenLength == 0;
}

// Reads the next token as a real; false when the text has ended.
bool readReal(float& value) {
  value = nextReal();
  return !tokenEmpty();
}

// Reads the next token as an integer; false when the text has ended.
bool readInt(int32_t& value) {
  value = nextInt();
  return !tokenEmpty();
}

bool readVector(Vector3& vector) {
  return readReal(vector.x) && readReal(vector.y) && readReal(vector.z);
}

// How many list entries to make room for: the count as given, but never more than the rest of
// the text could hold, so a count far larger than the file allocates nothing large.
size_t plausibleCount(const FileRead& read, int32_t count, size_t minBytesPerEntry) {
  if (count <= 0) return 0;
  size_t remaining = static_cast<size_t>(read.textEnd - tokenScanner.position);
  return std::min(static_cast<size_t>(count), remaining / minBytesPerEntry);
}

// Cuts the next token and compares it with `expected` as expectToken does, except that at the
// end of the text nothing is reported: the truncated list says so with its own one message.
bool expectUnlessEnd(const char* expected) {
  nextToken();
  if (tokenIs(expected)) return true;
  if (!tokenEmpty()) reportTokenMismatch(expected);
  return false;
}

// After a block keyword: the block may carry a name before its "{".
void expectBlockOpen() {
  nextToken();
  if (!tokenIs("{") && !tokenEmpty()) expectUnlessEnd("{");
}

// Passes over a block whose "{" was just cut, up to its closing brace; false, without a message,
// when the text ends first. Only brace tokens count: a quoted string holding a brace (shader code
// in an effect parameter, say) must not end the skip early or late.
bool skipInnerBlock() {
  int depth = 1;
  while (depth > 0) {
    nextToken();
    if (tokenEmpty()) return false;
    if (tokenIs("{")) {
      ++depth;
    } else if (tokenIs("}")) {
      --depth;
    }
  }
  return true;
}

bool fail(const char* message) {
  consolePrint("%s", consoleText(message));
  return false;
}

// Reads a face's indices after its "3" or "4"; false when the text ends inside them.
bool readFaceIndices(int32_t (&indices)[4], int32_t& count) {
  count = 0;
  nextToken();
  if (tokenEmpty()) return false;
  // The token is "3" or "4" exactly.
  const char* token = tokenScanner.currentToken;
  bool oneByte = tokenScanner.currentTokenLength == 1;
  int32_t corners = oneByte && token[0] == '3' ? 3 : oneByte && token[0] == '4' ? 4 : 0;
  for (int32_t c = 0; c < corners; ++c) {
    if (!readInt(indices[c])) return false;
  }
  count = corners;
  return true;
}

void finishMesh(FileRead& read) {
  MeshData& mesh = read.workingMesh;
  mesh.faces = std::move(read.faceTable);
  mesh.faceCount = static_cast<int32_t>(mesh.faces.size());
  addMesh(read.model, std::move(mesh));
  clearMesh(mesh);
  read.faceTable = std::vector<MeshFace>();
}

bool readMesh(FileRead& read) {
  tokenScanner.pendingBlockName = kBlockMesh;
  nextToken();
  char name[kModelNameSize];
  if (tokenIs("{")) {
    std::snprintf(name, sizeof name, "%s%d", "obj", read.meshOrdinal + 1);
  } else {
    copyModelName(name, tokenScanner.currentToken);
    if (!tokenEmpty()) expectUnlessEnd("{");
  }
  ++read.meshOrdinal;
  if (read.meshOrdinal > 1) finishMesh(read);
  MeshData& mesh = read.workingMesh;
  copyModelName(mesh.name, name);

  // A count cut off by the end of the text is a truncated list as well.
  int32_t vertexTotal = 0;
  if (!readInt(vertexTotal)) return fail("Error : 頂点数が一致していません\n");
  mesh.vertices.reserve(mesh.vertices.size() + plausibleCount(read, vertexTotal, 6));
  for (int32_t i = 0; i < vertexTotal; ++i) {
    Vector3 vertex;
    if (!readVector(vertex)) return fail("Error : 頂点数が一致していません\n");
    mesh.vertices.push_back(vertex);
  }
  mesh.vertexCount = static_cast<int32_t>(mesh.vertices.size());
  if (mesh.vertexCount != vertexTotal) return fail("Error : 頂点数が一致していません\n");

  if (!readInt(read.faceTotal)) return fail("Error : 面数が一致していません\n");
  read.faceTable.clear();
  read.faceTable.reserve(plausibleCount(read, read.faceTotal, 8));
  for (int32_t i = 0; i < read.faceTotal; ++i) {
    MeshFace face;
    if (!readFaceIndices(face.vertexIndices, face.indexCount)) {
      return fail("Error : 面数が一致していません\n");
    }
    std::copy(std::begin(face.vertexIndices), std::end(face.vertexIndices), face.texCoordIndices);
    read.faceTable.push_back(face);
  }
  return true;
}

bool readNormals(FileRead& read) {
  tokenScanner.pendingBlockName = kBlockMeshNormals;
  expectBlockOpen();
  MeshData& mesh = read.workingMesh;
  int32_t normalTotal = 0;
  if (!readInt(normalTotal)) return fail("Error : 法線数が一致していません\n");
  mesh.normals.reserve(mesh.normals.size() + plausibleCount(read, normalTotal, 6));
  for (int32_t i = 0; i < normalTotal; ++i) {
    Vector3 normal;
    if (!readVector(normal)) return fail("Error : 法線数が一致していません\n");
    mesh.normals.push_back(normal);
  }
  mesh.normalCount = static_cast<int32_t>(mesh.normals.size());
  // The whole list counts: a second normals block in one mesh fails here.
  if (mesh.normalCount != normalTotal) return fail("Error : 法線数が一致していません\n");

  int32_t faceNormalTotal = 0;
  if (!readInt(faceNormalTotal) || faceNormalTotal != read.faceTotal) {
    return fail("Error : 面数と法線インデックス数が一致していません\n");
  }
  for (MeshFace& face : read.faceTable) {
    int32_t indices[4] = {-1, -1, -1, -1};
    int32_t count = 0;
    if (!readFaceIndices(indices, count)) {
      return fail("Error : 面数と法線インデックス数が一致していません\n");
    }
    if (count > 0) std::copy(std::begin(indices), std::end(indices), face.normalIndices);
  }
  return true;
}

bool readTexCoords(FileRead& read) {
  tokenScanner.pendingBlockName = kBlockMeshTextureCoords;
  MeshData& mesh = read.workingMesh;
  const char* innermost = innermostBlock();
  if (innermost && std::strcmp(innermost, kBlockMeshNormals) == 0) mesh.texCoordsPerNormal = true;
  expectBlockOpen();
  int32_t coordTotal = 0;
  if (!readInt(coordTotal)) return fail("Error : テクスチャ座標数が一致していません\n");
  mesh.texCoords.reserve(mesh.texCoords.size() + plausibleCount(read, coordTotal, 4));
  for (int32_t i = 0; i < coordTotal; ++i) {
    TexCoord2 coord;
    if (!readReal(coord.u) || !readReal(coord.v)) {
      return fail("Error : テクスチャ座標数が一致していません\n");
    }
    mesh.texCoords.push_back(coord);
  }
  mesh.texCoordCount = static_cast<int32_t>(mesh.texCoords.size());
  return true;
}

// Reads a material from the token after "Material" to its closing "}". Blocks other than the
// texture file name are skipped whole; an unnamed material gets the name "mat<ordinal>".
// `nameAsRead` receives the name as the file gives it, empty for an unnamed material.
MaterialRead readMaterialBody(MaterialData& material, int32_t ordinal, std::string& nameAsRead) {
  material = MaterialData{};
  nameAsRead.clear();
  nextToken();
  if (tokenIs("{")) {
    std::snprintf(material.name, sizeof material.name, "%s%d", "mat", ordinal);
  } else {
    if (tokenEmpty()) return MaterialRead::cutOff;
    nameAsRead = tokenScanner.currentToken;
    copyModelName(material.name, tokenScanner.currentToken);
    expectUnlessEnd("{");
  }
  float* reals[11] = {&material.faceColor[0],
                      &material.faceColor[1],
                      &material.faceColor[2],
                      &material.faceColor[3],
                      &material.power,
                      &material.specularColor[0],
                      &material.specularColor[1],
                      &material.specularColor[2],
                      &material.emissiveColor[0],
                      &material.emissiveColor[1],
                      &material.emissiveColor[2]};
  for (float* real : reals) {
    if (!readReal(*real)) return MaterialRead::cutOff;
  }
  for (;;) {
    nextToken();
    if (tokenEmpty()) return MaterialRead::cutOff;
    if (tokenIs("}")) return MaterialRead::kept;
    if (keywordEquals("TextureFileName")) {
      expectBlockOpen();
      nextToken();
      if (tokenEmpty()) return MaterialRead::cutOff;
      // An empty file name leaves no token: this "}" closes the texture block.
      if (tokenIs("}")) continue;
      copyModelName(material.textureFileName, tokenScanner.currentToken);
      expectUnlessEnd("}");
    } else if (tokenIs("{")) {
      if (!skipInnerBlock()) return MaterialRead::cutOff;
    }
    // Any other token names a block whose "{" comes next, or is stray: passed over.
  }
}

bool readMaterialList(FileRead& read) {
  tokenScanner.pendingBlockName = kBlockMeshMaterialList;
  expectBlockOpen();
  int32_t materialTotal = 0;
  if (!readInt(materialTotal)) return fail("Error : マテリアル数が一致していません\n");
  int32_t indexTotal = 0;
  if (!readInt(indexTotal) || indexTotal != read.faceTotal) {
    return fail("Error : 面数とマテリアルリスト数が一致しません\n");
  }
  for (MeshFace& face : read.faceTable) {
    if (!readInt(face.materialIndex)) {
      return fail("Error : 面数とマテリアルリスト数が一致しません\n");
    }
  }
  // Where each of this list's materials landed in the model; -1 for one that was dropped.
  std::vector<int32_t> landedAt;
  for (int32_t k = 1; k <= materialTotal; ++k) {
    nextToken();
    if (tokenEmpty()) return fail("Error : マテリアル数が一致していません\n");
    if (tokenIs("{")) {
      nextToken();
      if (tokenEmpty()) return fail("Error : マテリアル数が一致していません\n");
      std::string name = tokenScanner.currentToken;
      if (!expectUnlessEnd("}") && tokenEmpty()) {
        return fail("Error : マテリアル数が一致していません\n");
      }
      auto found = read.namedMaterials.find(name);
      if (found == read.namedMaterials.end()) {
        consolePrint("Error : マテリアルが見つかりません [%s]\n", name.c_str());
        landedAt.push_back(-1);
      } else {
        landedAt.push_back(static_cast<int32_t>(read.model.materials.size()));
        addMaterial(read.model, found->second);
      }
      continue;
    }
    if (!tokenIs("Material")) reportTokenMismatch("Material");
    MaterialData material;
    std::string nameAsRead;
    if (readMaterialBody(material, k, nameAsRead) == MaterialRead::cutOff) {
      return fail("Error : マテリアル数が一致していません\n");
    }
    landedAt.push_back(static_cast<int32_t>(read.model.materials.size()));
    // A material named inside a list may be referred to by the lists of later meshes.
    if (!nameAsRead.empty()) read.namedMaterials[nameAsRead] = material;
    addMaterial(read.model, material);
  }
  // Faces name their list's materials from 0; the model needs positions in its one list.
  for (MeshFace& face : read.faceTable) {
    int32_t local = face.materialIndex;
    bool known = local >= 0 && static_cast<size_t>(local) < landedAt.size();
    face.materialIndex = known ? landedAt[static_cast<size_t>(local)] : -1;
  }
  return true;
}

void readNamedMaterial(FileRead& read) {
  MaterialData material;
  std::string nameAsRead;
  if (readMaterialBody(material, 1, nameAsRead) == MaterialRead::kept && !nameAsRead.empty()) {
    read.namedMaterials[nameAsRead] = material;
  }
}

}  // namespace

bool isBinaryXFile(const FileBytes& bytes) {
  if (bytes.size < 12 || std::memcmp(bytes.data.get(), "xof ", 4) != 0) return false;
  const char* format = bytes.data.get() + 8;
  return std::memcmp(format, "bin ", 4) == 0 || std::memcmp(format, "tzip", 4) == 0 ||
         std::memcmp(format, "bzip", 4) == 0;
}

bool readXFile(XFileData& model, const char* path) {
  model.sourcePath = path;
  resetBlocks();
  FileBytes bytes;
  if (!loadWholeFile(path, bytes)) return false;
  if (isBinaryXFile(bytes)) {
    return fail("Error : テキスト形式以外のXファイルには対応していません\n");
  }
  FileRead read{model, bytes.data.get() + bytes.size, MeshData{}, {}, 0, 0, {}};
  startScan(bytes.data.get());
  if (*tokenScanner.position == '\0') return true;
  while (*tokenScanner.position != '\0') {
    nextToken();
    bool ok = true;
    if (keywordEquals("template")) {
      skipBlock();
    } else if (keywordEquals("Mesh")) {
      ok = readMesh(read);
    } else if (keywordEquals("MeshNormals")) {
      ok = readNormals(read);
    } else if (keywordEquals("MeshTextureCoords")) {
      ok = readTexCoords(read);
    } else if (keywordEquals("MeshMaterialList")) {
      ok = readMaterialList(read);
    } else if (keywordEquals("Material")) {
      readNamedMaterial(read);
    }
    if (!ok) return false;
  }
  if (read.meshOrdinal >= 1) finishMesh(read);
  return true;
}
