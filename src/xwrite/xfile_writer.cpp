#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../base/base.h"
#include "../platform/platform.h"
#include "xwrite.h"

namespace {

constexpr size_t kBufferSize = 1 << 20;

// Generous room for one list entry or one header line: a real takes at most 47 bytes, an
// integer 11, a name 259.
constexpr size_t kEntryRoom = 256;
constexpr size_t kHeaderRoom = 1024;
constexpr size_t kMaterialRoom = 4096;

// One large buffer handed to the file whenever it fills; writers ask for room once per entry
// and then write through a plain pointer. A buffer that collects pieces keeps each full buffer
// as the next piece instead, for the pieces to be written in order later.
// Buffers that written pieces hand back, for the next lists to fill: memory already touched.
struct SpareBuffers {
  std::mutex mutex;
  std::vector<std::unique_ptr<char[]>> buffers;
};

std::unique_ptr<char[]> takeBuffer(SpareBuffers* spare) {
  if (spare) {
    std::lock_guard<std::mutex> lock(spare->mutex);
    if (!spare->buffers.empty()) {
      std::unique_ptr<char[]> buffer = std::move(spare->buffers.back());
      spare->buffers.pop_back();
      return buffer;
    }
  }
  return std::unique_ptr<char[]>(new char[kBufferSize]);
}

struct OutputBuffer {
  FILE* stream = nullptr;
  SpareBuffers* spare = nullptr;               // where new buffers come from, when collecting
  std::vector<OutputPiece>* pieces = nullptr;  // where full buffers go, when collecting
  PendingOutput* output = nullptr;             // where the writing thread's pieces go
  std::unique_ptr<char[]> data;
  char* cursor = nullptr;
  bool failed = false;
  int error = 0;  // errno of the first failed write
};

void flushBuffer(OutputBuffer& buffer);

// Writes the pieces the buffer has collected, and its own bytes, to the output.
void writePieces(OutputBuffer& buffer) {
  flushBuffer(buffer);
  if (!buffer.failed && !buffer.pieces->empty() &&
      !writeOutputPieces(*buffer.output, *buffer.pieces)) {
    buffer.failed = true;
  }
  std::lock_guard<std::mutex> lock(buffer.spare->mutex);
  for (OutputPiece& piece : *buffer.pieces) buffer.spare->buffers.push_back(std::move(piece.data));
  buffer.pieces->clear();
}

void flushBuffer(OutputBuffer& buffer) {
  size_t size = static_cast<size_t>(buffer.cursor - buffer.data.get());
  if (buffer.pieces) {
    if (size == 0) return;
    buffer.pieces->push_back(OutputPiece{std::move(buffer.data), size});
    buffer.data = takeBuffer(buffer.spare);
  } else if (size > 0 && std::fwrite(buffer.data.get(), 1, size, buffer.stream) != size) {
    if (!buffer.failed) buffer.error = errno;
    buffer.failed = true;
  }
  buffer.cursor = buffer.data.get();
}

// Where `bytes` more may be written; the caller moves the cursor past what it wrote.
char* room(OutputBuffer& buffer, size_t bytes) {
  assert(bytes <= kBufferSize);
  if (static_cast<size_t>(buffer.data.get() + kBufferSize - buffer.cursor) < bytes) {
    flushBuffer(buffer);
  }
  return buffer.cursor;
}

// Writes a literal. Every line of the appended part ends in CR LF, the bytes a Windows text-mode
// stream writes.
template <size_t N>
char* put(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + (N - 1);
}

char* putName(char* p, const char* name) {
  size_t length = strnlen(name, kModelNameSize);
  std::memcpy(p, name, length);
  return p + length;
}

// The bytes a name written as an identifier cannot hold: they would end it, open a block or a
// string, or start a comment ("#", and "/" where a second one follows) for a reader. Other bytes,
// CP932 and UTF-8 ones among them, stay.
struct IdentifierBreakers {
  bool breaks[256] = {};
  IdentifierBreakers() {
    for (int c = 0; c < 0x20; ++c) breaks[c] = true;
    breaks[0x7f] = true;
    for (unsigned char c : {' ', ',', ';', '"', '{', '}', '#'}) breaks[c] = true;
  }
};

const IdentifierBreakers kIdentifierBreakers;

// A mesh or material name, each byte that would break it as an identifier written as "_".
char* putIdentifier(char* p, const char* name) {
  char* start = p;
  p = putName(p, name);
  for (char* c = start; c != p; ++c) {
    if (c[0] == '/' && c + 1 != p && c[1] == '/') c[1] = c[0] = '_';
    if (kIdentifierBreakers.breaks[static_cast<unsigned char>(*c)]) *c = '_';
  }
  return p;
}

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* putTwoDigits(char* p, uint32_t value) {
  assert(value < 100);
  std::memcpy(p, kDigitPairs + 2 * value, 2);
  return p + 2;
}

char* putInt(char* p, int32_t value) {
  return std::to_chars(p, p + 11, value).ptr;
}

// printf's "%f" of the float widened to double. A finite float is m * 2^e with m below 2^24, so
// its value in millionths, m * 15625 * 2^(e + 6), is either an integer or m * 15625 shifted
// right, whose dropped bits round it exactly, half to even, as printf rounds the binary value.
char* putFixed6(char* p, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  uint32_t biased = (bits >> 23) & 0xffu;
  uint64_t mantissa = bits & 0x7fffffu;
  if (biased == 0xffu) {
    char text[16];
    int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    std::memcpy(p, text, static_cast<size_t>(length));
    return p + length;
  }
  if (biased != 0) mantissa |= 0x800000u;
  int shift = (biased == 0 ? -149 : static_cast<int>(biased) - 150) + 6;
  // Below 2^38 * 2^25 the millionths fit in 64 bits; larger magnitudes take the general path.
  if (shift > 25) {
    return std::to_chars(p, p + 64, static_cast<double>(value), std::chars_format::fixed, 6).ptr;
  }
  uint64_t scaled = mantissa * 15625u;  // below 2^38
  uint64_t millionths = 0;
  if (shift >= 0) {
    millionths = scaled << shift;
  } else if (shift >= -38) {
    // Past 38 dropped bits the value is below half a millionth and rounds to zero.
    int dropped = -shift;
    uint64_t half = uint64_t{1} << (dropped - 1);
    uint64_t rest = scaled & ((half << 1) - 1);
    millionths = scaled >> dropped;
    // Without branches: signs and dropped bits follow no pattern a predictor could learn.
    millionths += (rest > half) | ((rest == half) & (millionths & 1u));
  }
  // A negative value that rounds to zero still prints its sign, as printf does.
  *p = '-';
  p += bits >> 31;
  uint64_t whole = millionths / 1000000u;
  uint32_t fraction = static_cast<uint32_t>(millionths % 1000000u);
  if (whole < 10) {
    *p++ = static_cast<char>('0' + whole);
  } else {
    p = std::to_chars(p, p + 20, whole).ptr;
  }
  *p++ = '.';
  p = putTwoDigits(p, fraction / 10000u);
  p = putTwoDigits(p, fraction / 100u % 100u);
  return putTwoDigits(p, fraction % 100u);
}

// Reals, each followed by its semicolon, as the vertex, coordinate and color lines have them.
char* putReals(char* p, const float* values, int count) {
  for (int i = 0; i < count; ++i) {
    p = putFixed6(p, values[i]);
    *p++ = ';';
  }
  return p;
}

void appendMaterial(OutputBuffer& buffer, const MaterialData& material) {
  char* p = room(buffer, kMaterialRoom);
  p = put(p, "  Material ");
  p = putIdentifier(p, material.name);
  p = put(p, " {\r\n   ");
  p = putReals(p, material.faceColor, 4);
  p = put(p, ";\r\n   ");
  p = putReals(p, &material.power, 1);
  p = put(p, "\r\n");
  for (const float* color : {material.specularColor, material.emissiveColor}) {
    p = put(p, "   ");
    p = putReals(p, color, 3);
    p = put(p, ";\r\n");
  }
  // A material without texture has no file name to give: "null" would be read as one.
  if (!hasNoTexture(material)) {
    p = put(p, "   TextureFilename {\r\n    \"");
    p = putName(p, material.textureFileName);
    p = put(p, "\";\r\n   }\r\n");
  }
  buffer.cursor = put(p, "  }\r\n");
}

// How one mesh is written: where it stands, and what it keeps.
struct MeshWriting {
  MeshPlacement placement;
  WriteOptions options;
};

// Lists shorter than this are formatted on the writing thread; longer ones, where the buffer
// collects pieces, in runs on the pool's threads: a share of the list per thread, within these.
constexpr size_t kListOnThreadsEntries = 65536;
constexpr size_t kLeastEntriesPerRun = 8192;
constexpr size_t kMostEntriesPerRun = 32768;
// Runs formatted ahead of the one being written, per thread: enough that no thread waits for the
// writing, few enough that the buffers they fill are taken again, not touched anew.
constexpr size_t kRunsAheadPerThread = 2;

// Appends entries [0, count) of a list, `appendRange` formatting [first, last) into a buffer: in
// runs on the pool's threads, each into buffers of its own, written in order as each run is
// done while the later runs are formatted; or at once on this thread.
template <typename AppendRange>
void appendList(OutputBuffer& buffer, size_t count, const MeshWriting& how,
                AppendRange appendRange) {
  const size_t threads = threadCountOf(how.options.pool);
  if (!buffer.pieces || count < kListOnThreadsEntries || threads <= 1) {
    appendRange(buffer, 0, count);
    return;
  }
  // What stands before the list goes first.
  writePieces(buffer);
  const size_t entriesPerRun =
      chunkSizeFor(how.options.pool, count, kLeastEntriesPerRun, kMostEntriesPerRun);
  std::vector<std::vector<OutputPiece>> piecesOfRun(chunkCount(count, entriesPerRun));
  forEachChunkInOrder(
      how.options.pool, count, entriesPerRun, threads * kRunsAheadPerThread,
      [&](size_t run, size_t first, size_t last) {
        OutputBuffer own;
        own.spare = buffer.spare;
        own.pieces = &piecesOfRun[run];
        own.data = takeBuffer(own.spare);
        own.cursor = own.data.get();
        appendRange(own, first, last);
        const size_t size = static_cast<size_t>(own.cursor - own.data.get());
        if (size > 0) {
          own.pieces->push_back(OutputPiece{std::move(own.data), size});
        } else {
          std::lock_guard<std::mutex> lock(own.spare->mutex);
          own.spare->buffers.push_back(std::move(own.data));
        }
      },
      [&](size_t run) {
        for (OutputPiece& piece : piecesOfRun[run]) buffer.pieces->push_back(std::move(piece));
        piecesOfRun[run].clear();
        writePieces(buffer);
      });
}

// Faces [first, last) of a face list as ".x" writes it, with the indices `indices` picks from
// each face.
template <typename Indices>
void appendFaceIndices(OutputBuffer& buffer, const MeshData& mesh, const char* indent,
                       Indices indices, size_t first, size_t last) {
  for (size_t i = first; i < last; ++i) {
    char* p = room(buffer, kEntryRoom);
    if (i > 0) p = put(p, ",\r\n");
    p = putName(p, indent);
    const MeshFace& face = mesh.faces[i];
    p = putInt(p, face.indexCount);
    *p++ = ';';
    const int32_t* corners = indices(face);
    for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
      if (c > 0) *p++ = ',';
      p = putInt(p, corners[c]);
    }
    *p++ = ';';
    buffer.cursor = p;
  }
}

void appendNormals(OutputBuffer& buffer, const MeshData& mesh, const MeshWriting& how) {
  char* p = room(buffer, kHeaderRoom);
  p = put(p, " MeshNormals {\r\n  ");
  p = putInt(p, listCount(mesh.normals));
  buffer.cursor = put(p, ";\r\n");
  appendList(buffer, mesh.normals.size(), how, [&](OutputBuffer& out, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      char* q = room(out, kEntryRoom);
      if (i > 0) q = put(q, ",\r\n");
      q = put(q, "  ");
      const Vector3 normal = placedNormal(mesh.normals[i], how.placement);
      const float xyz[3] = {normal.x, normal.y, normal.z};
      out.cursor = putReals(q, xyz, 3);
    }
  });
  p = room(buffer, kHeaderRoom);
  p = put(p, ";\r\n  ");
  p = putInt(p, listCount(mesh.faces));
  buffer.cursor = put(p, ";\r\n");
  appendList(buffer, mesh.faces.size(), how, [&](OutputBuffer& out, size_t first, size_t last) {
    appendFaceIndices(
        out, mesh, "  ", [](const MeshFace& face) { return face.normalIndices; }, first, last);
  });
  p = room(buffer, kHeaderRoom);
  buffer.cursor = put(p, ";\r\n }\r\n");
}

void appendVertexColors(OutputBuffer& buffer, const MeshData& mesh) {
  size_t colored = 0;
  for (uint8_t given : mesh.vertexColored) colored += given;
  char* p = room(buffer, kHeaderRoom);
  p = put(p, " MeshVertexColors {\r\n  ");
  p = putInt(p, static_cast<int32_t>(colored));
  buffer.cursor = put(p, ";\r\n");
  size_t written = 0;
  for (size_t i = 0; i < mesh.vertexColors.size(); ++i) {
    if (!mesh.vertexColored[i]) continue;
    p = room(buffer, kEntryRoom);
    if (written++ > 0) p = put(p, ",\r\n");
    p = put(p, "  ");
    p = putInt(p, static_cast<int32_t>(i));
    *p++ = ';';
    const ColorRGBA& color = mesh.vertexColors[i];
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    p = putReals(p, rgba, 4);
    buffer.cursor = put(p, ";");
  }
  p = room(buffer, kHeaderRoom);
  buffer.cursor = put(p, ";\r\n }\r\n");
}

char* putDword(char* p, uint32_t value) {
  return std::to_chars(p, p + 10, value).ptr;
}

// The FVFData block of a mesh passed through, as read: its code, its count, then its DWORDs, one
// vertex's to a line.
void appendFvfData(OutputBuffer& buffer, const MeshData& mesh) {
  char* p = room(buffer, kHeaderRoom);
  p = put(p, " FVFData {\r\n  ");
  p = putDword(p, mesh.fvfCode);
  p = put(p, ";\r\n  ");
  p = putDword(p, static_cast<uint32_t>(mesh.fvfData.size()));
  buffer.cursor = put(p, ";\r\n");
  // The reader took the block only where its DWORDs are whole vertices' worth.
  const size_t perLine = mesh.vertices.empty() ? 1 : mesh.fvfData.size() / mesh.vertices.size();
  for (size_t i = 0; i < mesh.fvfData.size(); ++i) {
    p = room(buffer, kEntryRoom);
    if (i == 0) {
      p = put(p, "  ");
    } else if (i % perLine == 0) {
      p = put(p, ",\r\n  ");
    } else {
      *p++ = ',';
    }
    buffer.cursor = putDword(p, mesh.fvfData[i]);
  }
  p = room(buffer, kHeaderRoom);
  buffer.cursor = put(p, ";\r\n }\r\n");
}

void appendMaterialList(OutputBuffer& buffer, const XFileData& model, const MeshData& mesh,
                        const MeshWriting& how) {
  char* p = room(buffer, kHeaderRoom);
  p = put(p, " MeshMaterialList {\r\n  ");
  p = putInt(p, listCount(model.materials));
  p = put(p, ";\r\n  ");
  p = putInt(p, listCount(mesh.faces));
  p = put(p, ";\r\n");
  buffer.cursor = p;
  appendList(buffer, mesh.faces.size(), how, [&](OutputBuffer& out, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      char* q = room(out, kEntryRoom);
      if (i > 0) q = put(q, ",\r\n");
      q = put(q, "  ");
      out.cursor = putInt(q, mesh.faces[i].materialIndex);
    }
  });
  p = room(buffer, kHeaderRoom);
  buffer.cursor = put(p, ";;\r\n");
  for (const MaterialData& material : model.materials) appendMaterial(buffer, material);
  p = room(buffer, kHeaderRoom);
  buffer.cursor = put(p, " }\r\n");
}

void appendMesh(OutputBuffer& buffer, const XFileData& model, const MeshData& mesh,
                const MeshWriting& how) {
  char* p = room(buffer, kHeaderRoom);
  p = put(p, "Mesh ");
  p = putIdentifier(p, mesh.name);
  p = put(p, " {\r\n ");
  p = putInt(p, listCount(mesh.vertices));
  buffer.cursor = put(p, ";\r\n");
  appendList(buffer, mesh.vertices.size(), how, [&](OutputBuffer& out, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      char* q = room(out, kEntryRoom);
      if (i > 0) q = put(q, ",\r\n");
      *q++ = ' ';
      const Vector3 vertex = placedPosition(mesh.vertices[i], how.placement);
      const float xyz[3] = {vertex.x, vertex.y, vertex.z};
      out.cursor = putReals(q, xyz, 3);
    }
  });

  p = room(buffer, kHeaderRoom);
  p = put(p,
          ";\r\n"
          "\r\n ");
  p = putInt(p, listCount(mesh.faces));
  buffer.cursor = put(p, ";\r\n");
  appendList(buffer, mesh.faces.size(), how, [&](OutputBuffer& out, size_t first, size_t last) {
    appendFaceIndices(
        out, mesh, " ", [](const MeshFace& face) { return face.vertexIndices; }, first, last);
  });
  p = room(buffer, kHeaderRoom);
  buffer.cursor = put(p, ";\r\n\r\n");

  // Without any material a list could only hold face indices that name nothing, and readers
  // drop the faces behind such indices; a mesh without a list keeps them all.
  if (!model.materials.empty()) appendMaterialList(buffer, model, mesh, how);

  // A mesh without coordinates (one no texture covers) is written without them: an empty list
  // beside its vertices is one that readers refuse.
  if (!mesh.texCoords.empty() || mesh.vertices.empty()) {
    p = room(buffer, kHeaderRoom);
    p = put(p, " MeshTextureCoords {\r\n  ");
    p = putInt(p, listCount(mesh.texCoords));
    buffer.cursor = put(p, ";\r\n");
    appendList(buffer, mesh.texCoords.size(), how,
               [&](OutputBuffer& out, size_t first, size_t last) {
                 for (size_t i = first; i < last; ++i) {
                   char* q = room(out, kEntryRoom);
                   if (i > 0) q = put(q, ",\r\n");
                   q = put(q, "  ");
                   const float uv[2] = {mesh.texCoords[i].u, mesh.texCoords[i].v};
                   out.cursor = putReals(q, uv, 2);
                 }
               });
    p = room(buffer, kHeaderRoom);
    buffer.cursor = put(p, ";\r\n }\r\n");
  }
  if (how.options.keepNormals && normalsAreWhole(mesh)) appendNormals(buffer, mesh, how);
  if (how.options.keepColors && !mesh.vertexColors.empty()) appendVertexColors(buffer, mesh);
  if (mesh.passedThrough) appendFvfData(buffer, mesh);
  p = room(buffer, kHeaderRoom);
  buffer.cursor = put(p, "}\r\n");
}

// The header of an output whose source has none to give.
const std::string kOwnHeader = "xof 0303txt 0032\r\n";

// The two lines of a failed write, and on standard error what the system says the cause was.
bool reportWriteFailure(const std::string& outputPath, const std::string& cause) {
  printText<Text::writeFailed>();
  printText<Text::fileName>(outputPath.c_str());
  if (!cause.empty()) printErrorText<Text::writeFailureCause>(cause.c_str());
  return false;
}

// How each mesh is written under the output's frames; false when some mesh must be moved there
// and the output's frames cannot be undone.
bool planMeshes(const XFileData& model, const Transform& outputFrames, const WriteOptions& options,
                std::vector<MeshWriting>& plans) {
  plans.assign(model.meshes.size(), MeshWriting{});
  Transform outputInverse;
  bool invertible = invert(outputFrames, outputInverse);
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    plans[m].options = options;
    MeshPlacement& placement = plans[m].placement;
    const Transform& own = model.meshes[m].frameTransform;
    if (sameTransform(own, outputFrames)) continue;
    if (!invertible) return false;
    placement.moved = true;
    placement.toOutput = multiply(own, outputInverse);
    placement.normalMatrix = normalTransform(placement.toOutput);
  }
  return true;
}

// A mesh the output holds and how it is written.
struct OutputMesh {
  const MeshData* mesh;
  const MeshWriting* how;
};

// The meshes the output holds, in order: the model's own, or, merging, the merged mesh (already
// in the output's space, so written as it stands by `unmoved`) in the place of its first and the
// meshes passed through in theirs. False, after its message, when the meshes cannot be merged.
bool listOutputMeshes(const XFileData& model, const std::vector<MeshWriting>& plans,
                      const MeshWriting& unmoved, MeshData& merged,
                      std::vector<OutputMesh>& meshes) {
  meshes.clear();
  if (!mergesMeshes(model, unmoved.options)) {
    for (size_t m = 0; m < model.meshes.size(); ++m) {
      meshes.push_back(OutputMesh{&model.meshes[m], &plans[m]});
    }
    return true;
  }
  std::vector<MeshPlacement> placements;
  for (const MeshWriting& plan : plans) placements.push_back(plan.placement);
  if (!mergeMeshes(model, placements, unmoved.options, merged)) return false;
  bool mergedListed = false;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    if (model.meshes[m].passedThrough) {
      meshes.push_back(OutputMesh{&model.meshes[m], &plans[m]});
    } else if (!mergedListed) {
      meshes.push_back(OutputMesh{&merged, &unmoved});
      mergedListed = true;
    }
  }
  return true;
}

}  // namespace

Vector3 placedPosition(const Vector3& position, const MeshPlacement& placement) {
  return placement.moved ? transformPoint(position, placement.toOutput) : position;
}

Vector3 placedNormal(const Vector3& normal, const MeshPlacement& placement) {
  return placement.moved ? transformNormal(normal, placement.normalMatrix) : normal;
}

bool normalsAreWhole(const MeshData& mesh) {
  if (mesh.normals.empty()) return false;
  for (const MeshFace& face : mesh.faces) {
    for (int32_t c = 0; c < face.indexCount && c < 4; ++c) {
      int32_t index = face.normalIndices[c];
      if (index < 0 || index >= listCount(mesh.normals)) return false;
    }
  }
  return true;
}

char* writeFixed6(char* out, float value) {
  return putFixed6(out, value);
}

void appendFixed6(std::string& out, float value) {
  char digits[64];
  out.append(digits, putFixed6(digits, value));
}

bool writeXFile(const XFileData& model, const std::string& outputPath,
                const WriteOptions& options) {
  PendingOutput output;
  return writeHeldXFile(model, outputPath, options, output) && finishHeldXFile(output, outputPath);
}

bool finishHeldXFile(PendingOutput& held, const std::string& outputPath) {
  if (finishOutputFile(held)) return true;
  return reportWriteFailure(outputPath, held.failure);
}

bool writeHeldXFile(const XFileData& model, const std::string& outputPath,
                    const WriteOptions& options, PendingOutput& output) {
  // Nothing of a binary or compressed source can stand before text meshes: the output has a text
  // header of its own and no frame, and every mesh carries its frames' transforms.
  const SourceHeader& header = model.header;
  const std::string& prefix = header.copiesText ? header.text : kOwnHeader;
  std::vector<MeshWriting> plans;
  if (!planMeshes(model, header.copiesText ? header.transform : Transform{}, options, plans)) {
    printText<Text::framesCannotBeUndone>();
    return false;
  }
  MeshWriting unmoved;
  unmoved.options = options;
  MeshData merged;
  std::vector<OutputMesh> meshes;
  if (!listOutputMeshes(model, plans, unmoved, merged, meshes)) return false;
  if (!beginOutputFile(outputPath.c_str(), output)) {
    return reportWriteFailure(outputPath, output.failure);
  }
  OutputBuffer buffer;
  buffer.stream = output.stream;
  // On several threads the lists are formatted in pieces, written in order once each mesh is.
  std::vector<OutputPiece> pieces;
  SpareBuffers spare;
  if (threadCountOf(options.pool) > 1) {
    buffer.spare = &spare;
    buffer.pieces = &pieces;
    buffer.output = &output;
  }
  buffer.data.reset(new char[kBufferSize]);
  buffer.cursor = buffer.data.get();
  if (!prefix.empty() &&
      std::fwrite(prefix.data(), 1, prefix.size(), output.stream) != prefix.size()) {
    if (!buffer.failed) buffer.error = errno;
    buffer.failed = true;
  }
  for (const OutputMesh& written : meshes) appendMesh(buffer, model, *written.mesh, *written.how);
  // Close the blocks the prefix left open (a Frame around the first mesh, typically).
  const size_t openBraces = header.copiesText ? header.openBraces : 0;
  for (size_t i = 0; i < openBraces; ++i) {
    char* p = room(buffer, kEntryRoom);
    buffer.cursor = put(p, "}\r\n");
  }
  if (buffer.pieces) writePieces(buffer);
  flushBuffer(buffer);
  if (options.spentBuffers) {
    // Giving back a few dozen blocks of a megabyte costs a run's threads more than writing one.
    for (std::unique_ptr<char[]>& spent : spare.buffers) {
      options.spentBuffers->push_back(std::move(spent));
    }
    options.spentBuffers->push_back(std::move(buffer.data));
  }
  if (buffer.failed) {
    noteOutputError(output, buffer.error);
    discardOutputFile(output);
    return reportWriteFailure(outputPath, output.failure);
  }
  return true;
}
