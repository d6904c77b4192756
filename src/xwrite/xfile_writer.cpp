#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "../driver/driver.h"
#include "../xread/xread.h"
#include "xwrite.h"

namespace {

constexpr size_t kFlushThreshold = 1 << 20;

// Collects the appended text and hands it to the file in large pieces.
struct OutputBuffer {
  FILE* stream;
  std::string pending;
  bool failed = false;

  void flush() {
    if (!pending.empty() &&
        std::fwrite(pending.data(), 1, pending.size(), stream) != pending.size()) {
      failed = true;
    }
    pending.clear();
  }
  void maybeFlush() {
    if (pending.size() >= kFlushThreshold) flush();
  }
};

// Every line of the appended part ends in CR LF, the bytes a Windows text-mode stream writes.
constexpr char kLineEnd[] = "\r\n";

void appendInt(std::string& out, int32_t value) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void appendName(std::string& out, const char* name) {
  out.append(name, strnlen(name, kModelNameSize));
}

void appendMaterial(std::string& out, const MaterialData& material) {
  out += "  Material ";
  appendName(out, material.name);
  out += " {";
  out += kLineEnd;
  out += "   ";
  for (float component : material.faceColor) {
    appendFixed6(out, component);
    out += ';';
  }
  out += ';';
  out += kLineEnd;
  out += "   ";
  appendFixed6(out, material.power);
  out += ';';
  out += kLineEnd;
  for (const float* color : {material.specularColor, material.emissiveColor}) {
    out += "   ";
    for (int i = 0; i < 3; ++i) {
      appendFixed6(out, color[i]);
      out += ';';
    }
    out += ';';
    out += kLineEnd;
  }
  out += "   TextureFilename {";
  out += kLineEnd;
  out += "    \"";
  appendName(out, material.textureFileName);
  out += "\";";
  out += kLineEnd;
  out += "   }";
  out += kLineEnd;
  out += "  }";
  out += kLineEnd;
}

void appendMaterialList(OutputBuffer& buffer, const XFileData& model, const MeshData& mesh,
                        size_t faceTotal) {
  std::string& out = buffer.pending;
  out += " MeshMaterialList {";
  out += kLineEnd;
  out += "  ";
  appendInt(out, model.materialCount);
  out += ';';
  out += kLineEnd;
  out += "  ";
  appendInt(out, mesh.faceCount);
  out += ';';
  out += kLineEnd;
  for (size_t i = 0; i < faceTotal; ++i) {
    if (i > 0) {
      out += ',';
      out += kLineEnd;
    }
    out += "  ";
    appendInt(out, mesh.faces[i].materialIndex);
    buffer.maybeFlush();
  }
  out += ";;";
  out += kLineEnd;
  size_t materialTotal =
      std::min(static_cast<size_t>(std::max(model.materialCount, 0)), model.materials.size());
  for (size_t i = 0; i < materialTotal; ++i) {
    appendMaterial(out, model.materials[i]);
    buffer.maybeFlush();
  }
  out += " }";
  out += kLineEnd;
}

void appendMesh(OutputBuffer& buffer, const XFileData& model, const MeshData& mesh) {
  std::string& out = buffer.pending;
  out += "Mesh ";
  appendName(out, mesh.name);
  out += " {";
  out += kLineEnd;

  size_t vertexTotal =
      std::min(static_cast<size_t>(std::max(mesh.vertexCount, 0)), mesh.vertices.size());
  out += ' ';
  appendInt(out, mesh.vertexCount);
  out += ';';
  out += kLineEnd;
  for (size_t i = 0; i < vertexTotal; ++i) {
    if (i > 0) {
      out += ',';
      out += kLineEnd;
    }
    const Vector3& vertex = mesh.vertices[i];
    out += ' ';
    appendFixed6(out, vertex.x);
    out += ';';
    appendFixed6(out, vertex.y);
    out += ';';
    appendFixed6(out, vertex.z);
    out += ';';
    buffer.maybeFlush();
  }
  out += ';';
  out += kLineEnd;
  out += kLineEnd;

  size_t faceTotal = std::min(static_cast<size_t>(std::max(mesh.faceCount, 0)), mesh.faces.size());
  out += ' ';
  appendInt(out, mesh.faceCount);
  out += ';';
  out += kLineEnd;
  for (size_t i = 0; i < faceTotal; ++i) {
    if (i > 0) {
      out += ',';
      out += kLineEnd;
    }
    const MeshFace& face = mesh.faces[i];
    out += ' ';
    appendInt(out, face.indexCount);
    out += ';';
    for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
      if (c > 0) out += ',';
      appendInt(out, face.vertexIndices[c]);
    }
    out += ';';
    buffer.maybeFlush();
  }
  out += ';';
  out += kLineEnd;
  out += kLineEnd;

  // Without any material a list could only hold face indices that name nothing, and readers
  // drop the faces behind such indices; a mesh without a list keeps them all.
  if (model.materialCount > 0) appendMaterialList(buffer, model, mesh, faceTotal);

  size_t coordTotal =
      std::min(static_cast<size_t>(std::max(mesh.texCoordCount, 0)), mesh.texCoords.size());
  out += " MeshTextureCoords {";
  out += kLineEnd;
  out += "  ";
  appendInt(out, mesh.texCoordCount);
  out += ';';
  out += kLineEnd;
  for (size_t i = 0; i < coordTotal; ++i) {
    if (i > 0) {
      out += ',';
      out += kLineEnd;
    }
    out += "  ";
    appendFixed6(out, mesh.texCoords[i].u);
    out += ';';
    appendFixed6(out, mesh.texCoords[i].v);
    out += ';';
    buffer.maybeFlush();
  }
  out += ';';
  out += kLineEnd;
  out += " }";
  out += kLineEnd;
  out += '}';
  out += kLineEnd;
}

// The source's text ahead of its first mesh, and how many of its braces are still open there.
struct SourcePrefix {
  std::string text;
  size_t openBraces = 0;
};

SourcePrefix findSourcePrefix(const char* text) {
  // The writer counts the braces of its own scan only.
  resetBlocks();
  startScan(text);
  bool foundMesh = false;
  while (*tokenScanner.position != '\0') {
    nextToken();
    if (keywordEquals("template")) {
      skipBlock();
    } else if (keywordEquals("Mesh")) {
      foundMesh = true;
      break;
    }
  }
  size_t scanned = static_cast<size_t>(tokenScanner.position - text);
  // Without any mesh the whole text is the prefix.
  size_t length = foundMesh ? scanned - std::strlen("Mesh") : scanned;
  return SourcePrefix{std::string(text, length), tokenScanner.openBlocks.size()};
}

// A binary or compressed header ahead of text meshes would make a file no reader can load.
bool isTextSource(const FileBytes& source) {
  if (source.size < 12 || std::memcmp(source.data.get(), "xof ", 4) != 0) return true;
  const char* format = source.data.get() + 8;
  return std::memcmp(format, "bin ", 4) != 0 && std::memcmp(format, "tzip", 4) != 0 &&
         std::memcmp(format, "bzip", 4) != 0;
}

bool reportWriteFailure(const std::string& outputPath) {
  consolePrint("Error : 出力ファイルの書き込みに失敗しました\n");
  consolePrint("File Name : %s\n", outputPath.c_str());
  return false;
}

}  // namespace

void appendFixed6(std::string& out, float value) {
  double widened = value;
  char digits[64];
  if (!std::isfinite(widened)) {
    int length = std::snprintf(digits, sizeof digits, "%f", widened);
    out.append(digits, static_cast<size_t>(length));
    return;
  }
  // Same bytes as "%f", a good deal faster.
  auto result = std::to_chars(digits, digits + sizeof digits, widened, std::chars_format::fixed, 6);
  assert(result.ec == std::errc());
  out.append(digits, result.ptr);
}

bool writeXFile(const XFileData& model, const std::string& outputPath) {
  SourcePrefix prefix;
  {
    FileBytes source;
    if (!loadWholeFile(model.sourcePath.c_str(), source)) return false;
    if (!isTextSource(source)) {
      consolePrint("Error : テキスト形式以外のXファイルには対応していません\n");
      return false;
    }
    prefix = findSourcePrefix(source.data.get());
  }
  if (outputPath.size() > 1023) return reportWriteFailure(outputPath);
  PendingOutput output;
  if (!beginOutputFile(outputPath.c_str(), output)) return reportWriteFailure(outputPath);
  OutputBuffer buffer{output.stream, std::move(prefix.text)};
  buffer.flush();
  for (int32_t i = 0; i < model.meshCount && static_cast<size_t>(i) < model.meshes.size(); ++i) {
    appendMesh(buffer, model, model.meshes[static_cast<size_t>(i)]);
  }
  // Close the blocks the prefix left open (a Frame around the first mesh, typically).
  for (size_t i = 0; i < prefix.openBraces; ++i) {
    buffer.pending += '}';
    buffer.pending += kLineEnd;
  }
  buffer.flush();
  if (buffer.failed) {
    discardOutputFile(output);
    return reportWriteFailure(outputPath);
  }
  if (!finishOutputFile(output)) return reportWriteFailure(outputPath);
  return true;
}
