#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../platform/platform.h"
#include "xread.h"

namespace {

// The state of one file's read; nothing of it outlives the read.
struct FileRead {
  FileRead(XFileData& target, const char* end) : model(target), textEnd(end) {}
  XFileData& model;
  const char* textEnd;
  TokenScanner scanner;
  MeshData workingMesh;
  std::vector<MeshFace> faceTable;
  int32_t meshOrdinal = 0;
  int32_t faceTotal = 0;
  // Materials defined outside any list, for the lists that refer to them by name; keyed by the
  // name as the file gives it (up to a token's length), not by the 259 bytes the model keeps.
  std::unordered_map<std::string, MaterialData> namedMaterials;
  FrameTransforms frames;
  // What the output cannot hold, named once the file is read.
  size_t framesSeen = 0;
  size_t framesAheadOfFirstMesh = 0;  // holding no mesh: a copied header keeps them
  std::unordered_set<size_t> framesHoldingMeshes;
  bool sawSkinWeights = false;
  bool sawAnimation = false;
  bool sawEffects = false;
};

enum class MaterialRead { kept, cutOff };

bool tokenIs(const TokenScanner& s, const char* text) {
  return std::strcmp(s.currentToken, text) == 0;
}

bool tokenEmpty(const TokenScanner& s) {
  return s.currentTokenLength == 0;
}

// Reads the next token as a real; false when the text has ended.
bool readReal(TokenScanner& s, float& value) {
  value = nextReal(s);
  return !tokenEmpty(s);
}

// Reads the next token as an integer; false when the text has ended.
bool readInt(TokenScanner& s, int32_t& value) {
  value = nextInt(s);
  return !tokenEmpty(s);
}

bool readVector(TokenScanner& s, Vector3& vector) {
  return readReal(s, vector.x) && readReal(s, vector.y) && readReal(s, vector.z);
}

bool readTexCoord(TokenScanner& s, TexCoord2& coord) {
  return readReal(s, coord.u) && readReal(s, coord.v);
}

// How many list entries to make room for: the count as given, but never more than the rest of
// the text could hold, so a count far larger than the file allocates nothing large.
size_t plausibleCount(const FileRead& read, int32_t count, size_t minBytesPerEntry) {
  if (count <= 0) return 0;
  size_t remaining = static_cast<size_t>(read.textEnd - read.scanner.position);
  return std::min(static_cast<size_t>(count), remaining / minBytesPerEntry);
}

// Reads a count and then that many entries onto `list`; false when the text ends first. `total`
// is the count as given.
template <typename Entry, typename ReadEntry>
bool readList(FileRead& read, std::vector<Entry>& list, size_t minBytesPerEntry,
              ReadEntry readEntry, int32_t& total) {
  if (!readInt(read.scanner, total)) return false;
  list.reserve(list.size() + plausibleCount(read, total, minBytesPerEntry));
  for (int32_t i = 0; i < total; ++i) {
    Entry entry;
    if (!readEntry(read.scanner, entry)) return false;
    list.push_back(entry);
  }
  return true;
}

// Cuts the next token and compares it with `expected` as expectToken does, except that at the
// end of the text nothing is reported: the truncated list says so with its own one message.
bool expectUnlessEnd(TokenScanner& s, const char* expected) {
  nextToken(s);
  if (tokenIs(s, expected)) return true;
  if (!tokenEmpty(s)) reportTokenMismatch(s, expected);
  return false;
}

// After a block keyword: the block may carry a name before its "{".
void expectBlockOpen(TokenScanner& s) {
  nextToken(s);
  if (!tokenIs(s, "{") && !tokenEmpty(s)) expectUnlessEnd(s, "{");
}

// Passes over a block whose "{" was just cut, up to its closing brace; false, without a message,
// when the text ends first. Only brace tokens count: a quoted string holding a brace (shader code
// in an effect parameter, say) must not end the skip early or late.
bool skipInnerBlock(TokenScanner& s) {
  int depth = 1;
  while (depth > 0) {
    nextToken(s);
    if (tokenEmpty(s)) return false;
    if (tokenIs(s, "{")) {
      ++depth;
    } else if (tokenIs(s, "}")) {
      --depth;
    }
  }
  return true;
}

bool fail(Text message) {
  printText(message);
  return false;
}

// Reads a face's indices after its "3" or "4"; false when the text ends inside them.
bool readFaceIndices(TokenScanner& s, int32_t (&indices)[4], int32_t& count) {
  count = 0;
  nextToken(s);
  if (tokenEmpty(s)) return false;
  // The token is "3" or "4" exactly.
  const char* token = s.currentToken;
  bool oneByte = s.currentTokenLength == 1;
  int32_t corners = oneByte && token[0] == '3' ? 3 : oneByte && token[0] == '4' ? 4 : 0;
  for (int32_t c = 0; c < corners; ++c) {
    if (!readInt(s, indices[c])) return false;
  }
  count = corners;
  return true;
}

void finishMesh(FileRead& read) {
  MeshData& mesh = read.workingMesh;
  mesh.faces = std::move(read.faceTable);
  addMesh(read.model, std::move(mesh));
  clearMesh(mesh);
  read.faceTable = std::vector<MeshFace>();
}

bool readMesh(FileRead& read) {
  TokenScanner& s = read.scanner;
  s.pendingBlockName = kBlockMesh;
  nextToken(s);
  char name[kModelNameSize];
  if (tokenIs(s, "{")) {
    std::snprintf(name, sizeof name, "%s%d", "obj", read.meshOrdinal + 1);
  } else {
    copyModelName(name, s.currentToken);
    if (!tokenEmpty(s)) expectUnlessEnd(s, "{");
  }
  ++read.meshOrdinal;
  if (read.meshOrdinal > 1) finishMesh(read);
  MeshData& mesh = read.workingMesh;
  copyModelName(mesh.name, name);
  // The mesh's brace is not open yet: the blocks open now are the ones that enclose it.
  mesh.frameTransform = enclosingTransform(s, read.frames);
  size_t enclosing = 0;
  for (const OpenBlock& block : s.openBlocks) {
    if (block.name != kBlockFrame) continue;
    read.framesHoldingMeshes.insert(block.serial);
    ++enclosing;
  }
  // Frames opened before the first mesh hold a mesh only if they enclose it.
  if (read.meshOrdinal == 1) read.framesAheadOfFirstMesh = read.framesSeen - enclosing;

  // A count cut off by the end of the text is a truncated list as well.
  int32_t vertexTotal = 0;
  if (!readList(read, mesh.vertices, 6, readVector, vertexTotal) ||
      listCount(mesh.vertices) != vertexTotal) {
    return fail(Text::vertexCountMismatch);
  }

  if (!readInt(s, read.faceTotal)) return fail(Text::faceCountMismatch);
  read.faceTable.clear();
  read.faceTable.reserve(plausibleCount(read, read.faceTotal, 8));
  for (int32_t i = 0; i < read.faceTotal; ++i) {
    MeshFace face;
    if (!readFaceIndices(s, face.vertexIndices, face.indexCount)) {
      return fail(Text::faceCountMismatch);
    }
    std::copy(std::begin(face.vertexIndices), std::end(face.vertexIndices), face.texCoordIndices);
    read.faceTable.push_back(face);
  }
  return true;
}

bool readNormals(FileRead& read) {
  TokenScanner& s = read.scanner;
  s.pendingBlockName = kBlockMeshNormals;
  expectBlockOpen(s);
  MeshData& mesh = read.workingMesh;
  int32_t normalTotal = 0;
  // The whole list counts: a second normals block in one mesh fails here.
  if (!readList(read, mesh.normals, 6, readVector, normalTotal) ||
      listCount(mesh.normals) != normalTotal) {
    return fail(Text::normalCountMismatch);
  }

  int32_t faceNormalTotal = 0;
  if (!readInt(s, faceNormalTotal) || faceNormalTotal != read.faceTotal) {
    return fail(Text::faceNormalCountMismatch);
  }
  for (MeshFace& face : read.faceTable) {
    int32_t indices[4] = {-1, -1, -1, -1};
    int32_t count = 0;
    if (!readFaceIndices(s, indices, count)) {
      return fail(Text::faceNormalCountMismatch);
    }
    if (count > 0) std::copy(std::begin(indices), std::end(indices), face.normalIndices);
  }
  return true;
}

bool readTexCoords(FileRead& read) {
  TokenScanner& s = read.scanner;
  s.pendingBlockName = kBlockMeshTextureCoords;
  MeshData& mesh = read.workingMesh;
  const char* innermost = innermostBlock(s);
  if (innermost && std::strcmp(innermost, kBlockMeshNormals) == 0) mesh.texCoordsPerNormal = true;
  expectBlockOpen(s);
  int32_t coordTotal = 0;
  if (!readList(read, mesh.texCoords, 4, readTexCoord, coordTotal)) {
    return fail(Text::texCoordCountMismatch);
  }
  return true;
}

// Reads a material from the token after "Material" to its closing "}". Blocks other than the
// texture file name are skipped whole; an unnamed material gets the name "mat<ordinal>".
// `nameAsRead` receives the name as the file gives it, empty for an unnamed material.
MaterialRead readMaterialBody(TokenScanner& s, MaterialData& material, int32_t ordinal,
                              std::string& nameAsRead, bool& sawEffects) {
  material = MaterialData{};
  nameAsRead.clear();
  nextToken(s);
  if (tokenIs(s, "{")) {
    std::snprintf(material.name, sizeof material.name, "%s%d", "mat", ordinal);
  } else {
    if (tokenEmpty(s)) return MaterialRead::cutOff;
    nameAsRead = s.currentToken;
    copyModelName(material.name, s.currentToken);
    expectUnlessEnd(s, "{");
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
    if (!readReal(s, *real)) return MaterialRead::cutOff;
  }
  for (;;) {
    nextToken(s);
    if (tokenEmpty(s)) return MaterialRead::cutOff;
    if (tokenIs(s, "}")) return MaterialRead::kept;
    if (keywordEquals(s, "TextureFileName")) {
      expectBlockOpen(s);
      nextToken(s);
      if (tokenEmpty(s)) return MaterialRead::cutOff;
      // An empty file name leaves no token: this "}" closes the texture block.
      if (tokenIs(s, "}")) continue;
      copyModelName(material.textureFileName, s.currentToken);
      expectUnlessEnd(s, "}");
    } else if (tokenIs(s, "{")) {
      if (!skipInnerBlock(s)) return MaterialRead::cutOff;
    } else if (keywordEquals(s, "EffectInstance")) {
      sawEffects = true;
    }
    // Any other token names a block whose "{" comes next, or is stray: passed over.
  }
}

bool readMaterialList(FileRead& read) {
  TokenScanner& s = read.scanner;
  s.pendingBlockName = kBlockMeshMaterialList;
  expectBlockOpen(s);
  int32_t materialTotal = 0;
  if (!readInt(s, materialTotal)) return fail(Text::materialCountMismatch);
  int32_t indexTotal = 0;
  if (!readInt(s, indexTotal)) return fail(Text::faceMaterialCountMismatch);
  // One index for many faces is a short form that common readers take: that material for every
  // face.
  if (indexTotal == 1 && read.faceTotal > 1) {
    int32_t index = 0;
    if (!readInt(s, index)) return fail(Text::faceMaterialCountMismatch);
    for (MeshFace& face : read.faceTable) face.materialIndex = index;
  } else if (indexTotal != read.faceTotal) {
    return fail(Text::faceMaterialCountMismatch);
  } else {
    for (MeshFace& face : read.faceTable) {
      if (!readInt(s, face.materialIndex)) return fail(Text::faceMaterialCountMismatch);
    }
  }
  // Where each of this list's materials landed in the model; -1 for one that was dropped.
  std::vector<int32_t> landedAt;
  for (int32_t k = 1; k <= materialTotal; ++k) {
    nextToken(s);
    if (tokenEmpty(s)) return fail(Text::materialCountMismatch);
    if (tokenIs(s, "{")) {
      nextToken(s);
      if (tokenEmpty(s)) return fail(Text::materialCountMismatch);
      std::string name = s.currentToken;
      if (!expectUnlessEnd(s, "}") && tokenEmpty(s)) {
        return fail(Text::materialCountMismatch);
      }
      auto found = read.namedMaterials.find(name);
      if (found == read.namedMaterials.end()) {
        printText(Text::materialNotFound, name.c_str());
        landedAt.push_back(-1);
      } else {
        landedAt.push_back(listCount(read.model.materials));
        addMaterial(read.model, found->second);
      }
      continue;
    }
    if (!tokenIs(s, "Material")) reportTokenMismatch(s, "Material");
    MaterialData material;
    std::string nameAsRead;
    if (readMaterialBody(s, material, k, nameAsRead, read.sawEffects) == MaterialRead::cutOff) {
      return fail(Text::materialCountMismatch);
    }
    landedAt.push_back(listCount(read.model.materials));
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

// MeshVertexColors: a count, then entries of a vertex index and four reals. Colours of indices
// past the mesh's vertices are passed over; a list cut off by the end of the text keeps what
// was read, as the colours are kept only when asked for.
void readVertexColors(FileRead& read) {
  TokenScanner& s = read.scanner;
  expectBlockOpen(s);
  int32_t total = 0;
  if (!readInt(s, total)) return;
  MeshData& mesh = read.workingMesh;
  mesh.vertexColors.assign(mesh.vertices.size(), ColorRGBA{});
  mesh.vertexColored.assign(mesh.vertices.size(), 0);
  for (int32_t i = 0; i < total; ++i) {
    int32_t index = 0;
    ColorRGBA color;
    if (!readInt(s, index) || !readReal(s, color.r) || !readReal(s, color.g) ||
        !readReal(s, color.b) || !readReal(s, color.a)) {
      return;
    }
    if (index < 0 || static_cast<size_t>(index) >= mesh.vertexColors.size()) continue;
    mesh.vertexColors[static_cast<size_t>(index)] = color;
    mesh.vertexColored[static_cast<size_t>(index)] = 1;
  }
}

// What the file holds that the output cannot, kept for the run to name once every file is read.
void noteDroppedContent(const FileRead& read, const char* path) {
  DroppedContent dropped;
  dropped.path = path;
  dropped.skinWeights = read.sawSkinWeights;
  dropped.animation = read.sawAnimation;
  dropped.effects = read.sawEffects;
  size_t holding = read.framesHoldingMeshes.size();
  dropped.framesWithoutMeshes = read.framesSeen > holding ? read.framesSeen - holding : 0;
  // Without any mesh the whole file is the header a later write copies.
  dropped.framesAheadOfFirstMesh =
      read.meshOrdinal == 0 ? dropped.framesWithoutMeshes : read.framesAheadOfFirstMesh;
  if (dropped.skinWeights || dropped.animation || dropped.effects ||
      dropped.framesWithoutMeshes > 0) {
    read.model.dropped.push_back(std::move(dropped));
  }
}

void readNamedMaterial(FileRead& read) {
  MaterialData material;
  std::string nameAsRead;
  if (readMaterialBody(read.scanner, material, 1, nameAsRead, read.sawEffects) ==
          MaterialRead::kept &&
      !nameAsRead.empty()) {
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
  FileBytes bytes;
  if (!loadWholeFile(path, bytes)) return false;
  if (isBinaryXFile(bytes)) {
    return fail(Text::notTextXFile);
  }
  FileRead read(model, bytes.data.get() + bytes.size);
  TokenScanner& s = read.scanner;
  startScan(s, bytes.data.get());
  while (*s.position != '\0') {
    nextToken(s);
    bool ok = true;
    if (keywordEquals(s, "template")) {
      skipBlock(s);
    } else if (keywordEquals(s, "Mesh")) {
      ok = readMesh(read);
    } else if (keywordEquals(s, "MeshNormals")) {
      ok = readNormals(read);
    } else if (keywordEquals(s, "MeshTextureCoords")) {
      ok = readTexCoords(read);
    } else if (keywordEquals(s, "MeshMaterialList")) {
      ok = readMaterialList(read);
    } else if (keywordEquals(s, "Material")) {
      readNamedMaterial(read);
    } else if (keywordEquals(s, "Frame")) {
      expectFrameBlock(s);
      ++read.framesSeen;
    } else if (keywordEquals(s, "FrameTransformMatrix")) {
      readFrameTransform(s, read.frames);
    } else if (keywordEquals(s, "MeshVertexColors")) {
      if (read.meshOrdinal >= 1) readVertexColors(read);
    } else if (keywordEquals(s, "SkinWeights") || keywordEquals(s, "XSkinMeshHeader")) {
      read.sawSkinWeights = true;
    } else if (keywordEquals(s, "AnimationSet") || keywordEquals(s, "Animation")) {
      read.sawAnimation = true;
    }
    if (!ok) return false;
  }
  if (read.meshOrdinal >= 1) finishMesh(read);
  noteDroppedContent(read, path);
  return true;
}

void printDroppedContent(const XFileData& model) {
  for (size_t i = 0; i < model.dropped.size(); ++i) {
    const DroppedContent& dropped = model.dropped[i];
    size_t frames = dropped.framesWithoutMeshes;
    // The output keeps the text ahead of its source's first mesh, and the frames in it.
    if (i + 1 == model.dropped.size() && dropped.path == model.sourcePath) {
      frames -= dropped.framesAheadOfFirstMesh;
    }
    std::string kinds;
    auto add = [&kinds](const std::string& kind) {
      if (!kinds.empty()) kinds += ", ";
      kinds += kind;
    };
    if (dropped.skinWeights) add(consoleText(Text::droppedSkinWeights));
    if (dropped.animation) add(consoleText(Text::droppedAnimation));
    if (dropped.effects) add(consoleText(Text::droppedEffects));
    if (frames > 0) {
      char count[64];
      std::snprintf(count, sizeof count, consoleText(Text::droppedFrames),
                    static_cast<unsigned long long>(frames));
      add(count);
    }
    if (!kinds.empty()) printErrorText(Text::droppedContent, dropped.path.c_str(), kinds.c_str());
  }
}
