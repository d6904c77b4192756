#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../platform/platform.h"
#include "xread.h"

namespace {

// The state of one file's read; nothing of it outlives the read. One reader serves both forms:
// `Scanner` cuts the text or the binary tokens.
template <typename Scanner>
struct FileRead {
  FileRead(XFileData& target, const char* file, const char* end, WorkerPool* workers)
      : model(target), path(file), textEnd(end), pool(workers) {}
  XFileData& model;
  const char* path;  // for the messages
  const char* textEnd;
  WorkerPool* pool;  // reads the large lists of a text in pieces
  ListReading lists = ListReading::inPieces;
  PieceBuffers pieceBuffers;
  const FileView* view = nullptr;  // the mapped text, whose pages behind a list read go back
  Scanner scanner;
  MeshData workingMesh;
  std::vector<MeshFace> faceTable;
  int32_t meshOrdinal = 0;
  int32_t faceTotal = 0;  // the faces the file gives the mesh, before any is fanned
  // Where each face of the file begins in faceTable, and the end behind the last; empty while
  // every face of the mesh is one model face.
  std::vector<int32_t> firstModelFace;
  std::vector<int32_t> corners;  // a face of more than four corners, while it is read
  // Materials defined outside any list, for the lists that refer to them by name; keyed by the
  // name as the file gives it (up to a token's length), not by the 259 bytes the model keeps.
  std::unordered_map<std::string, MaterialData> namedMaterials;
  FrameTransforms frames;
  // The names frames give before their brace, by the serial the brace gets, for the messages.
  std::unordered_map<size_t, std::string> frameNames;
  bool frameNameNext = false;  // the token after "Frame": its name, or its brace
  // What the output cannot hold, named once the file is read.
  size_t framesSeen = 0;
  size_t framesAheadOfFirstMesh = 0;  // holding no mesh: a copied header keeps them
  std::unordered_set<size_t> framesHoldingMeshes;
  bool sawSkinWeights = false;
  bool sawAnimation = false;
  bool sawEffects = false;
  bool droppedFvfData = false;  // texture sets of an FVFData block that no mesh took
  bool headerKept = false;      // a plain text file: an output behind it copies its header
  // The current mesh's FVFData block, settled when the mesh is finished, and where the current
  // mesh's material lists put their materials in the model.
  bool fvfSeen = false;
  uint32_t fvfCode = 0;
  std::vector<uint32_t> fvfData;
  std::vector<int32_t> meshMaterials;
};

// A material read to its end, one cut off by the end of the file, one whose texture file name
// never closes its quote, and one whose texture file name no output could quote.
enum class MaterialRead { kept, cutOff, unclosedName, unquotableName };

bool tokenIs(const ScanState& s, const char* text) {
  return std::strcmp(s.currentToken, text) == 0;
}

bool tokenEmpty(const ScanState& s) {
  return s.currentTokenLength == 0;
}

// Reads the next token as a real; false when the file's tokens have ended.
template <typename Scanner>
bool readReal(Scanner& s, float& value) {
  value = nextReal(s);
  return !tokenEmpty(s);
}

// Reads the next token as an integer; false when the file's tokens have ended.
template <typename Scanner>
bool readInt(Scanner& s, int32_t& value) {
  value = nextInt(s);
  return !tokenEmpty(s);
}

template <typename Scanner>
bool readVector(Scanner& s, Vector3& vector) {
  return readReal(s, vector.x) && readReal(s, vector.y) && readReal(s, vector.z);
}

template <typename Scanner>
bool readTexCoord(Scanner& s, TexCoord2& coord) {
  return readReal(s, coord.u) && readReal(s, coord.v);
}

// How many list entries to make room for: the count as given, but never more than the rest of
// the file could hold, so a count far larger than the file allocates nothing large.
template <typename Scanner>
size_t plausibleCount(const FileRead<Scanner>& read, int32_t count, size_t minBytesPerEntry) {
  if (count <= 0) return 0;
  size_t remaining = static_cast<size_t>(read.textEnd - read.scanner.position);
  return std::min(static_cast<size_t>(count), remaining / minBytesPerEntry);
}

// Lists shorter than this are read one token at a time: handing out pieces costs more.
constexpr int32_t kPieceReadEntries = 8192;

// Whether the next `count` entries are worth reading in pieces: on the pool's threads, or in
// rounds on one thread, where plain text is read faster than token by token.
template <typename Scanner>
bool readsInPieces(const FileRead<Scanner>& read, int32_t count) {
  return std::is_same<Scanner, TokenScanner>::value && count >= kPieceReadEntries &&
         read.lists == ListReading::inPieces;
}

// Touches, on the pool's threads, the room that `size` entries of a list take in its reserve.
template <typename Scanner, typename Entry>
void touchRoom(const FileRead<Scanner>& read, std::vector<Entry>& list, size_t size) {
  if (size > list.size() && size <= list.capacity()) {
    // Nothing lives past the list's end yet: its room is bare storage, which the list fills next.
    char* spare = reinterpret_cast<char*>(list.data() + list.size());
    touchPages(read.pool, spare, (size - list.size()) * sizeof(Entry));
  }
}

// Grows a list to `size` entries where its reserve holds them, on the calling thread alone.
template <typename Entry>
void growInReservedRoom(std::vector<Entry>& list, size_t size) {
  if (size > list.size() && size <= list.capacity()) list.resize(size);
}

// Grows a list to `size` entries, the room they take in its reserve touched on the pool's
// threads first (unless a round made it already), or cuts it back to them. Only the entries read
// are touched: a count far larger than its list reserves more than the list will fill.
template <typename Scanner, typename Entry>
void growInTouchedRoom(const FileRead<Scanner>& read, std::vector<Entry>& list, size_t size) {
  touchRoom(read, list, size);
  list.resize(size);
}

// Reads what it can of a list in pieces; the number of entries read. The text behind them is
// not read again, so a mapped view gives its pages back: each round's while its pieces are handed
// over, on a thread of the pool, and what is left once the list is read.
int32_t readInPieces(FileRead<TokenScanner>& scan, const PlainListShape& shape, int32_t count,
                     PieceSink sink) {
  if (scan.view) {
    const FileView* view = scan.view;
    sink.passed = [view](const char* upTo) { releaseViewBefore(*view, upTo); };
  }
  const size_t entries =
      readPlainEntries(scan.scanner, scan.textEnd, shape, static_cast<size_t>(count), sink,
                       scan.pieceBuffers, scan.pool);
  if (scan.view) releaseViewBefore(*scan.view, scan.scanner.position);
  return static_cast<int32_t>(entries);
}

// The entries of a list of reals read in pieces: one real per member of `Entry`.
void setMember(Vector3& entry, size_t member, float value) {
  (member == 0 ? entry.x : member == 1 ? entry.y : entry.z) = value;
}

void setMember(TexCoord2& entry, size_t member, float value) {
  (member == 0 ? entry.u : entry.v) = value;
}

// Reads what it can of a list of reals in pieces onto `list`; the number of entries read.
template <typename Entry>
int32_t readRealsInPieces(FileRead<TokenScanner>& read, std::vector<Entry>& list, size_t members,
                          int32_t count) {
  const size_t base = list.size();
  PieceSink sink;
  sink.prepare = [&read, &list, base](size_t entries) {
    growInTouchedRoom(read, list, base + entries);
  };
  sink.touchAhead = [&read, &list, base](size_t entries) { touchRoom(read, list, base + entries); };
  sink.prepareAhead = [&list, base](size_t entries) { growInReservedRoom(list, base + entries); };
  sink.reals = [&list, base, members](size_t first, const float* values, size_t n) {
    // A piece may begin and end inside an entry; the whole entries between go member by member.
    size_t k = 0;
    for (; k < n && (first + k) % members != 0; ++k) {
      setMember(list[base + (first + k) / members], (first + k) % members, values[k]);
    }
    for (; k + members <= n; k += members) {
      Entry& entry = list[base + (first + k) / members];
      for (size_t m = 0; m < members; ++m) setMember(entry, m, values[k + m]);
    }
    for (; k < n; ++k) {
      setMember(list[base + (first + k) / members], (first + k) % members, values[k]);
    }
  };
  PlainListShape shape;
  shape.kind = PlainList::reals;
  shape.perEntry = members;
  return readInPieces(read, shape, count, sink);
}

int32_t readEntriesInPieces(FileRead<TokenScanner>& read, std::vector<Vector3>& list,
                            int32_t count) {
  return readRealsInPieces(read, list, 3, count);
}

int32_t readEntriesInPieces(FileRead<TokenScanner>& read, std::vector<TexCoord2>& list,
                            int32_t count) {
  return readRealsInPieces(read, list, 2, count);
}

template <typename Entry>
int32_t readEntriesInPieces(FileRead<BinaryScanner>&, std::vector<Entry>&, int32_t) {
  return 0;
}

// Reads a count and then that many entries onto `list`; false when the file ends first. `total`
// is the count as given.
template <typename Scanner, typename Entry, typename ReadEntry>
bool readList(FileRead<Scanner>& read, std::vector<Entry>& list, size_t minBytesPerEntry,
              ReadEntry readEntry, int32_t& total) {
  if (!readInt(read.scanner, total)) return false;
  const size_t plausible = plausibleCount(read, total, minBytesPerEntry);
  int32_t i = 0;
  if (readsInPieces(read, total)) {
    // An eighth more, for the copies the remapping makes at seams to land without moving all.
    list.reserve(list.size() + plausible + plausible / 8);
    i = readEntriesInPieces(read, list, total);
  } else {
    list.reserve(list.size() + plausible);
  }
  for (; i < total; ++i) {
    Entry entry;
    if (!readEntry(read.scanner, entry)) return false;
    list.push_back(entry);
  }
  return true;
}

// Cuts the next token and compares it with `expected` as expectToken does, except that at the
// end of the file nothing is reported: the truncated list says so with its own one message.
template <typename Scanner>
bool expectUnlessEnd(Scanner& s, const char* expected) {
  nextToken(s);
  if (tokenIs(s, expected)) return true;
  if (!tokenEmpty(s)) reportTokenMismatch(s, expected);
  return false;
}

// After a block keyword: the block may carry a name before its "{".
template <typename Scanner>
void expectBlockOpen(Scanner& s) {
  nextToken(s);
  if (!tokenIs(s, "{") && !tokenEmpty(s)) expectUnlessEnd(s, "{");
}

// Passes over a block whose "{" was just cut, up to its closing brace; false, without a message,
// when the file ends first. Only brace tokens count: a quoted string holding a brace (shader code
// in an effect parameter, say) must not end the skip early or late.
template <typename Scanner>
bool skipInnerBlock(Scanner& s) {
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

template <Text message>
bool fail() {
  printText<message>();
  return false;
}

// Whether every number of an entry is finite: "1e40" read into a float is infinite, and a binary
// file may hold any bits. No reader loads the "inf" or "nan" an output would hold instead.
bool isFiniteEntry(const Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool isFiniteEntry(const TexCoord2& c) {
  return std::isfinite(c.u) && std::isfinite(c.v);
}

bool isFiniteEntry(const ColorRGBA& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

bool allFinite(const float* values, size_t count) {
  return std::all_of(values, values + count, [](float value) { return std::isfinite(value); });
}

// Entries looked through by one task where a large list is looked through on the pool's threads.
constexpr size_t kFiniteCheckEntries = 16384;

// The first entry of `list` from `from` on that holds a number that is not finite, or -1. A large
// list is looked through on the pool's threads, which find the same entry.
template <typename Scanner, typename Entry>
int64_t firstNonFinite(const FileRead<Scanner>& read, const std::vector<Entry>& list, size_t from) {
  const size_t count = list.size() > from ? list.size() - from : 0;
  const size_t tasks = (count + kFiniteCheckEntries - 1) / kFiniteCheckEntries;
  std::vector<int64_t> firstOfTask(tasks, -1);
  auto look = [&](size_t task) {
    const size_t end = std::min(list.size(), from + (task + 1) * kFiniteCheckEntries);
    for (size_t i = from + task * kFiniteCheckEntries; i < end; ++i) {
      if (!isFiniteEntry(list[i])) {
        firstOfTask[task] = static_cast<int64_t>(i);
        return;
      }
    }
  };
  if (tasks > 1 && threadCountOf(read.pool) > 1) {
    runTasks(read.pool, tasks, look);
  } else {
    for (size_t task = 0; task < tasks && (task == 0 || firstOfTask[task - 1] < 0); ++task) {
      look(task);
    }
  }
  for (int64_t first : firstOfTask) {
    if (first >= 0) return first;
  }
  return -1;
}

// Fails the read at a number that is not finite, naming the file, the mesh (or the material or
// frame that holds it), the block and the entry.
template <typename Scanner>
bool failNonFinite(const FileRead<Scanner>& read, const char* owner, const char* block,
                   int64_t entry) {
  printText<Text::nonFiniteEntry>(read.path, owner, block, static_cast<int>(entry));
  return false;
}

template <typename Scanner>
bool failNonFinite(const FileRead<Scanner>& read, const char* owner, const char* block) {
  printText<Text::nonFiniteValue>(read.path, owner, block);
  return false;
}

// Whether the eleven numbers of a material are finite.
bool isFiniteMaterial(const MaterialData& material) {
  return allFinite(material.faceColor, 4) && std::isfinite(material.power) &&
         allFinite(material.specularColor, 3) && allFinite(material.emissiveColor, 3);
}

enum class FaceRead { read, cutOff, badCornerCount };

// Reads the corners of a face of more than four into read.corners.
template <typename Scanner>
FaceRead readManyCorners(FileRead<Scanner>& read, int32_t count) {
  read.corners.clear();
  for (int32_t c = 0; c < count; ++c) {
    int32_t index = 0;
    if (!readInt(read.scanner, index)) return FaceRead::cutOff;
    read.corners.push_back(index);
  }
  return FaceRead::read;
}

// Reads a face: its corner count, then its corners, into `firstFour` when there are at most four
// and into read.corners when there are more.
template <typename Scanner>
inline FaceRead readFace(FileRead<Scanner>& read, int32_t (&firstFour)[4], int32_t& count) {
  Scanner& s = read.scanner;
  count = nextCount(s);
  if (count == 3 || count == 4) {
    bool whole = readInt(s, firstFour[0]) && readInt(s, firstFour[1]) && readInt(s, firstFour[2]) &&
                 (count == 3 || readInt(s, firstFour[3]));
    return whole ? FaceRead::read : FaceRead::cutOff;
  }
  if (tokenEmpty(s)) return FaceRead::cutOff;
  if (count < 3 || count > kFaceCornerLimit) {
    // A brace where a face should begin ends the list short of its count.
    return tokenIs(s, "}") || tokenIs(s, "{") ? FaceRead::cutOff : FaceRead::badCornerCount;
  }
  return readManyCorners(read, count);
}

template <Text message, typename Scanner>
bool failFace(const FileRead<Scanner>& read, const char* block, int32_t face) {
  if constexpr (message == Text::faceCornerCountInvalid) {
    printText<message>(read.path, read.workingMesh.name, block, static_cast<int>(face));
  } else {
    printText<message>(read.path, read.workingMesh.name, static_cast<int>(face));
  }
  return false;
}

// The model faces that face `face` of the file became: [first, last).
template <typename Scanner>
void modelFacesOf(const FileRead<Scanner>& read, int32_t face, int32_t& first, int32_t& last) {
  if (read.firstModelFace.empty()) {
    first = face;
    last = face + 1;
  } else {
    first = read.firstModelFace[static_cast<size_t>(face)];
    last = read.firstModelFace[static_cast<size_t>(face) + 1];
  }
}

// A face of the file names its texture coordinates by its vertex indices.
void coordinatesFollowVertices(MeshFace& face) {
  std::copy(std::begin(face.vertexIndices), std::end(face.vertexIndices), face.texCoordIndices);
}

// Where corner `c` of triangle `triangle` of a fanned face lies in the face: the fan shares the
// face's first corner.
int32_t fanCorner(int32_t triangle, int32_t c) {
  return c == 0 ? 0 : triangle + c;
}

// Appends the model faces of a face of the file once faces are fanned: the face itself, or a fan
// of triangles, each noted where it begins.
template <typename Scanner>
void addMappedFace(FileRead<Scanner>& read, int32_t fileFace, const MeshFace& given) {
  std::vector<MeshFace>& faces = read.faceTable;
  if (read.firstModelFace.empty()) {
    // The first fan of the mesh: every face before it was one model face.
    for (int32_t f = 0; f < fileFace; ++f) read.firstModelFace.push_back(f);
  }
  read.firstModelFace.push_back(listCount(faces));
  if (given.indexCount <= 4) {
    faces.push_back(given);
    return;
  }
  for (int32_t triangle = 0; triangle + 2 < given.indexCount; ++triangle) {
    MeshFace face;
    face.indexCount = 3;
    for (int32_t c = 0; c < 3; ++c) {
      face.vertexIndices[c] = read.corners[static_cast<size_t>(fanCorner(triangle, c))];
    }
    coordinatesFollowVertices(face);
    faces.push_back(face);
  }
}

// Whether every corner of the face names a vertex of the mesh.
template <typename Scanner>
bool cornersInRange(const FileRead<Scanner>& read, const int32_t (&firstFour)[4], int32_t count) {
  const uint32_t vertexCount = static_cast<uint32_t>(read.workingMesh.vertices.size());
  const int32_t* corners = count <= 4 ? firstFour : read.corners.data();
  for (int32_t c = 0; c < count; ++c) {
    if (!cornerInRange(corners[c], vertexCount)) return false;
  }
  return true;
}

// Reads what it can of a mesh's faces in pieces into read.faceTable: faces of 3 or 4 corners
// that name vertices of the mesh, each one model face; the number of faces read.
int32_t readFacesInPieces(FileRead<TokenScanner>& read, int32_t count) {
  std::vector<MeshFace>& faces = read.faceTable;
  PieceSink sink;
  sink.prepare = [&read, &faces](size_t entries) { growInTouchedRoom(read, faces, entries); };
  sink.touchAhead = [&read, &faces](size_t entries) { touchRoom(read, faces, entries); };
  sink.prepareAhead = [&faces](size_t entries) { growInReservedRoom(faces, entries); };
  sink.faces = [&faces](size_t first, const uint8_t* counts, const int32_t* corners, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      MeshFace& face = faces[first + k];
      face.indexCount = counts[k];
      std::copy(corners + 4 * k, corners + 4 * k + 4, face.vertexIndices);
      coordinatesFollowVertices(face);
    }
  };
  PlainListShape shape;
  shape.kind = PlainList::faces;
  shape.checkCorners = true;
  shape.cornerLimit = static_cast<uint32_t>(read.workingMesh.vertices.size());
  return readInPieces(read, shape, count, sink);
}

// Reads what it can of the faces of a MeshNormals in pieces: each names the normals of one model
// face's corners.
int32_t readNormalFacesInPieces(FileRead<TokenScanner>& read, int32_t count) {
  std::vector<MeshFace>& faces = read.faceTable;
  PieceSink sink;
  sink.faces = [&faces](size_t first, const uint8_t*, const int32_t* corners, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      std::copy(corners + 4 * k, corners + 4 * k + 4, faces[first + k].normalIndices);
    }
  };
  PlainListShape shape;
  shape.kind = PlainList::faces;
  return readInPieces(read, shape, count, sink);
}

// Reads what it can of a material list's face indices in pieces, one per model face.
int32_t readMaterialIndicesInPieces(FileRead<TokenScanner>& read, int32_t count) {
  std::vector<MeshFace>& faces = read.faceTable;
  PieceSink sink;
  sink.integers = [&faces](size_t first, const int32_t* values, size_t n) {
    for (size_t k = 0; k < n; ++k) faces[first + k].materialIndex = values[k];
  };
  PlainListShape shape;
  shape.kind = PlainList::integers;
  return readInPieces(read, shape, count, sink);
}

int32_t readFacesInPieces(FileRead<BinaryScanner>&, int32_t) {
  return 0;
}

int32_t readNormalFacesInPieces(FileRead<BinaryScanner>&, int32_t) {
  return 0;
}

int32_t readMaterialIndicesInPieces(FileRead<BinaryScanner>&, int32_t) {
  return 0;
}

// The number of texture sets an FVF code gives each vertex, and the floats of set `set`
// (the D3DFVF_TEXCOORDSIZEn bits: 0 two, 1 three, 2 four, 3 one).
uint32_t fvfSetCount(uint32_t code) {
  return (code >> 8) & 0xfu;
}

uint32_t fvfSetSize(uint32_t code, uint32_t set) {
  static const uint32_t kSizes[4] = {2, 3, 4, 1};
  return kSizes[(code >> (16 + 2 * set)) & 3u];
}

constexpr uint32_t kMostFvfSets = 8;

template <typename Scanner>
bool failFvfData(const FileRead<Scanner>& read) {
  printText<Text::fvfDataCountMismatch>(read.path, read.workingMesh.name);
  return false;
}

// Takes the coordinates of a mesh that has no MeshTextureCoords from its FVFData block: those of
// a first set of two floats, stored as DWORDs; a mesh of any other first set is passed through.
// False, after its message, when the block's size is not the vertex count's.
template <typename Scanner>
bool takeFvfCoordinates(FileRead<Scanner>& read) {
  MeshData& mesh = read.workingMesh;
  const uint32_t sets = fvfSetCount(read.fvfCode);
  uint64_t perVertex = 0;
  for (uint32_t set = 0; set < sets && set < kMostFvfSets; ++set) {
    perVertex += fvfSetSize(read.fvfCode, set);
  }
  if (sets > kMostFvfSets || read.fvfData.size() != perVertex * mesh.vertices.size()) {
    return failFvfData(read);
  }
  if (sets == 0) return true;
  if (fvfSetSize(read.fvfCode, 0) != 2) {
    mesh.passedThrough = true;
    mesh.fvfCode = read.fvfCode;
    mesh.fvfData = std::move(read.fvfData);
    printErrorText<Text::meshPassedThrough>(read.path, mesh.name);
    return true;
  }
  mesh.texCoords.resize(mesh.vertices.size());
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    const uint32_t* bits = read.fvfData.data() + v * perVertex;
    std::memcpy(&mesh.texCoords[v].u, bits, sizeof(float));
    std::memcpy(&mesh.texCoords[v].v, bits + 1, sizeof(float));
  }
  mesh.texCoordsPerNormal = false;
  const int64_t bad = firstNonFinite(read, mesh.texCoords, 0);
  if (bad >= 0) return failNonFinite(read, mesh.name, "FVFData", bad);
  if (sets > 1) read.droppedFvfData = true;
  return true;
}

// Settles where a finished mesh's coordinates come from: MeshTextureCoords, else its FVFData,
// else, for a mesh whose faces use a texture, (0, 0) at every vertex, where Direct3D samples a
// vertex without coordinates. False, after its message, at a broken FVFData block.
template <typename Scanner>
bool settleCoordinates(FileRead<Scanner>& read) {
  MeshData& mesh = read.workingMesh;
  if (read.fvfSeen) {
    read.fvfSeen = false;
    if (!mesh.texCoords.empty()) {
      // The coordinates the mesh gives as such win; the block's sets go with it.
      read.droppedFvfData = true;
    } else if (!takeFvfCoordinates(read)) {
      return false;
    }
    read.fvfData.clear();
  }
  if (mesh.passedThrough) {
    for (int32_t material : read.meshMaterials) {
      read.model.materials[static_cast<size_t>(material)].passedThrough = true;
    }
  } else if (mesh.texCoords.empty() && !mesh.vertices.empty() &&
             meshUsesTexture(read.model, mesh)) {
    mesh.texCoords.assign(mesh.vertices.size(), TexCoord2{});
    mesh.texCoordsPerNormal = false;
    printErrorText<Text::meshWithoutCoordinates>(read.path, mesh.name);
  }
  return true;
}

// Moves the finished mesh into the model; false, after its message, when its coordinates cannot
// be settled.
template <typename Scanner>
bool finishMesh(FileRead<Scanner>& read) {
  MeshData& mesh = read.workingMesh;
  mesh.faces = std::move(read.faceTable);
  read.faceTable = std::vector<MeshFace>();
  if (!settleCoordinates(read)) return false;
  addMesh(read.model, std::move(mesh));
  clearMesh(mesh);
  read.meshMaterials.clear();
  return true;
}

// FVFData: an FVF code, a count, then that many DWORDs, kept for the mesh to settle; false,
// after its message, when the DWORDs end before the count.
template <typename Scanner>
bool readFvfData(FileRead<Scanner>& read) {
  Scanner& s = read.scanner;
  expectBlockOpen(s);
  const uint32_t code = nextDword(s);
  const uint32_t total = nextDword(s);
  if (tokenEmpty(s)) return failFvfData(read);
  read.fvfData.clear();
  read.fvfData.reserve(
      plausibleCount(read, static_cast<int32_t>(std::min<uint32_t>(total, INT32_MAX)), 2));
  for (uint32_t i = 0; i < total; ++i) {
    const uint32_t value = nextDword(s);
    // A brace or the end where a DWORD should be: fewer than the count.
    if (tokenEmpty(s) || tokenIs(s, "{") || tokenIs(s, "}")) return failFvfData(read);
    read.fvfData.push_back(value);
  }
  read.fvfSeen = true;
  read.fvfCode = code;
  return true;
}

template <typename Scanner>
bool readMesh(FileRead<Scanner>& read) {
  Scanner& s = read.scanner;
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
  if (read.meshOrdinal > 1 && !finishMesh(read)) return false;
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

  // A count cut off by the end of the file is a truncated list as well.
  int32_t vertexTotal = 0;
  if (!readList(read, mesh.vertices, 6, readVector<Scanner>, vertexTotal) ||
      listCount(mesh.vertices) != vertexTotal) {
    return fail<Text::vertexCountMismatch>();
  }
  const int64_t badVertex = firstNonFinite(read, mesh.vertices, 0);
  if (badVertex >= 0) return failNonFinite(read, mesh.name, kBlockMesh, badVertex);

  if (!readInt(s, read.faceTotal)) return fail<Text::faceCountMismatch>();
  read.faceTable.clear();
  read.firstModelFace.clear();
  read.faceTable.reserve(plausibleCount(read, read.faceTotal, 8));
  int32_t i = 0;
  if (readsInPieces(read, read.faceTotal)) i = readFacesInPieces(read, read.faceTotal);
  for (; i < read.faceTotal; ++i) {
    MeshFace face;
    FaceRead got = readFace(read, face.vertexIndices, face.indexCount);
    if (got == FaceRead::cutOff) return fail<Text::faceCountMismatch>();
    if (got == FaceRead::badCornerCount) {
      return failFace<Text::faceCornerCountInvalid>(read, kBlockMesh, i);
    }
    if (!cornersInRange(read, face.vertexIndices, face.indexCount)) {
      return failFace<Text::faceIndexOutOfRange>(read, kBlockMesh, i);
    }
    coordinatesFollowVertices(face);
    if (face.indexCount > 4 || !read.firstModelFace.empty()) {
      addMappedFace(read, i, face);
    } else {
      read.faceTable.push_back(face);
    }
  }
  if (!read.firstModelFace.empty()) read.firstModelFace.push_back(listCount(read.faceTable));
  return true;
}

template <typename Scanner>
bool readNormals(FileRead<Scanner>& read) {
  Scanner& s = read.scanner;
  s.pendingBlockName = kBlockMeshNormals;
  expectBlockOpen(s);
  MeshData& mesh = read.workingMesh;
  int32_t normalTotal = 0;
  // The whole list counts: a second normals block in one mesh fails here.
  if (!readList(read, mesh.normals, 6, readVector<Scanner>, normalTotal) ||
      listCount(mesh.normals) != normalTotal) {
    return fail<Text::normalCountMismatch>();
  }
  const int64_t badNormal = firstNonFinite(read, mesh.normals, 0);
  if (badNormal >= 0) return failNonFinite(read, mesh.name, kBlockMeshNormals, badNormal);

  int32_t faceNormalTotal = 0;
  if (!readInt(s, faceNormalTotal) || faceNormalTotal != read.faceTotal) {
    return fail<Text::faceNormalCountMismatch>();
  }
  // While each face of the file is one model face, the faces' normals can be read in pieces.
  const bool oneToOne = read.firstModelFace.empty() && listCount(read.faceTable) == read.faceTotal;
  int32_t i = oneToOne && readsInPieces(read, read.faceTotal)
                  ? readNormalFacesInPieces(read, read.faceTotal)
                  : 0;
  for (; i < read.faceTotal; ++i) {
    int32_t indices[4] = {-1, -1, -1, -1};
    int32_t count = 0;
    FaceRead got = readFace(read, indices, count);
    if (got == FaceRead::cutOff) return fail<Text::faceNormalCountMismatch>();
    if (got == FaceRead::badCornerCount && count >= 0 && count < 3) {
      // A normals face short of corners (readers take such files): its corners are passed over
      // and the face keeps no normals, which the writer then leaves out.
      int32_t ignored = 0;
      for (int32_t c = 0; c < count; ++c) {
        if (!readInt(s, ignored)) return fail<Text::faceNormalCountMismatch>();
      }
      continue;
    }
    if (got == FaceRead::badCornerCount) {
      return failFace<Text::faceCornerCountInvalid>(read, kBlockMeshNormals, i);
    }
    int32_t first = 0;
    int32_t last = 0;
    modelFacesOf(read, i, first, last);
    const int32_t* normals = count <= 4 ? indices : read.corners.data();
    if (last - first == 1) {
      MeshFace& face = read.faceTable[static_cast<size_t>(first)];
      for (int32_t c = 0; c < 4; ++c) face.normalIndices[c] = c < count ? normals[c] : -1;
      continue;
    }
    // A fanned face: each triangle takes the normals of its own corners of the face.
    for (int32_t triangle = 0; triangle < last - first; ++triangle) {
      MeshFace& face = read.faceTable[static_cast<size_t>(first + triangle)];
      for (int32_t c = 0; c < 3; ++c) {
        int32_t corner = fanCorner(triangle, c);
        face.normalIndices[c] = corner < count ? normals[corner] : -1;
      }
    }
  }
  return true;
}

template <typename Scanner>
bool readTexCoords(FileRead<Scanner>& read) {
  Scanner& s = read.scanner;
  s.pendingBlockName = kBlockMeshTextureCoords;
  MeshData& mesh = read.workingMesh;
  const char* innermost = innermostBlock(s);
  if (innermost && std::strcmp(innermost, kBlockMeshNormals) == 0) mesh.texCoordsPerNormal = true;
  expectBlockOpen(s);
  int32_t coordTotal = 0;
  const size_t before = mesh.texCoords.size();
  if (!readList(read, mesh.texCoords, 4, readTexCoord<Scanner>, coordTotal)) {
    return fail<Text::texCoordCountMismatch>();
  }
  const int64_t badCoord = firstNonFinite(read, mesh.texCoords, before);
  if (badCoord >= 0) return failNonFinite(read, mesh.name, kBlockMeshTextureCoords, badCoord);
  return true;
}

// Reads a material from the token after "Material" to its closing "}". Blocks other than the
// texture file name are skipped whole; an unnamed material gets the name "mat<ordinal>".
// `nameAsRead` receives the name as the file gives it, empty for an unnamed material.
template <typename Scanner>
MaterialRead readMaterialBody(Scanner& s, MaterialData& material, int32_t ordinal,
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
      if (quotedTokenSpansLines(s)) return MaterialRead::unclosedName;
      copyModelName(material.textureFileName, s.currentToken);
      if (!isQuotableName(material.textureFileName)) return MaterialRead::unquotableName;
      expectUnlessEnd(s, "}");
    } else if (tokenIs(s, "{")) {
      if (!skipInnerBlock(s)) return MaterialRead::cutOff;
    } else if (keywordEquals(s, "EffectInstance")) {
      sawEffects = true;
    }
    // Any other token names a block whose "{" comes next, or is stray: passed over.
  }
}

// Names the file and the texture file name, its control bytes shown as \xNN so that they cannot
// break the message's line.
template <typename Scanner>
bool failUnquotableName(const FileRead<Scanner>& read, const MaterialData& material) {
  std::string shown;
  for (const char* c = material.textureFileName; *c; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += *c;
    }
  }
  printText<Text::textureNameUnwritable>(read.path, shown.c_str());
  return false;
}

// Faces a task gives their model materials where the pool's threads share a large mesh.
constexpr size_t kFacesPerMaterialTask = 65536;

template <typename Scanner>
bool readMaterialList(FileRead<Scanner>& read) {
  Scanner& s = read.scanner;
  s.pendingBlockName = kBlockMeshMaterialList;
  expectBlockOpen(s);
  int32_t materialTotal = 0;
  if (!readInt(s, materialTotal)) return fail<Text::materialCountMismatch>();
  int32_t indexTotal = 0;
  if (!readInt(s, indexTotal)) return fail<Text::faceMaterialCountMismatch>();
  // One index for many faces is a short form that common readers take: that material for every
  // face.
  if (indexTotal == 1 && read.faceTotal > 1) {
    int32_t index = 0;
    if (!readInt(s, index)) return fail<Text::faceMaterialCountMismatch>();
    for (MeshFace& face : read.faceTable) face.materialIndex = index;
  } else if (indexTotal != read.faceTotal) {
    return fail<Text::faceMaterialCountMismatch>();
  } else if (read.firstModelFace.empty()) {
    const int32_t faces = listCount(read.faceTable);
    int32_t i = readsInPieces(read, faces) ? readMaterialIndicesInPieces(read, faces) : 0;
    for (; i < faces; ++i) {
      MeshFace& face = read.faceTable[static_cast<size_t>(i)];
      if (!readInt(s, face.materialIndex)) return fail<Text::faceMaterialCountMismatch>();
    }
  } else {
    // One index per face of the file, for every triangle of its fan.
    for (int32_t i = 0; i < read.faceTotal; ++i) {
      int32_t index = 0;
      if (!readInt(s, index)) return fail<Text::faceMaterialCountMismatch>();
      int32_t first = 0;
      int32_t last = 0;
      modelFacesOf(read, i, first, last);
      for (int32_t f = first; f < last; ++f) {
        read.faceTable[static_cast<size_t>(f)].materialIndex = index;
      }
    }
  }
  // Where each of this list's materials landed in the model; -1 for one that was dropped.
  std::vector<int32_t> landedAt;
  for (int32_t k = 1; k <= materialTotal; ++k) {
    nextToken(s);
    if (tokenEmpty(s)) return fail<Text::materialCountMismatch>();
    if (tokenIs(s, "{")) {
      nextToken(s);
      if (tokenEmpty(s)) return fail<Text::materialCountMismatch>();
      std::string name = s.currentToken;
      if (!expectUnlessEnd(s, "}") && tokenEmpty(s)) {
        return fail<Text::materialCountMismatch>();
      }
      auto found = read.namedMaterials.find(name);
      if (found == read.namedMaterials.end()) {
        printText<Text::materialNotFound>(name.c_str());
        landedAt.push_back(-1);
      } else {
        landedAt.push_back(listCount(read.model.materials));
        read.meshMaterials.push_back(landedAt.back());
        addMaterial(read.model, found->second);
      }
      continue;
    }
    if (!tokenIs(s, "Material")) reportTokenMismatch(s, "Material");
    MaterialData material;
    std::string nameAsRead;
    MaterialRead got = readMaterialBody(s, material, k, nameAsRead, read.sawEffects);
    if (got == MaterialRead::cutOff) return fail<Text::materialCountMismatch>();
    if (got == MaterialRead::unclosedName) {
      printText<Text::textureNameUnclosed>(read.path, read.workingMesh.name);
      return false;
    }
    if (got == MaterialRead::unquotableName) return failUnquotableName(read, material);
    if (!isFiniteMaterial(material)) {
      return failNonFinite(read, read.workingMesh.name, kBlockMeshMaterialList, k - 1);
    }
    landedAt.push_back(listCount(read.model.materials));
    read.meshMaterials.push_back(landedAt.back());
    // A material named inside a list may be referred to by the lists of later meshes.
    if (!nameAsRead.empty()) read.namedMaterials[nameAsRead] = material;
    addMaterial(read.model, material);
  }
  // Faces name their list's materials from 0; the model needs positions in its one list. Each
  // face's new index depends on its own old one only, so a large list is moved on the threads.
  std::vector<MeshFace>& faces = read.faceTable;
  forEachChunk(read.pool, faces.size(), kFacesPerMaterialTask,
               [&](size_t, size_t begin, size_t end) {
                 for (size_t i = begin; i < end; ++i) {
                   const int32_t local = faces[i].materialIndex;
                   const bool known = local >= 0 && static_cast<size_t>(local) < landedAt.size();
                   faces[i].materialIndex = known ? landedAt[static_cast<size_t>(local)] : -1;
                 }
               });
  return true;
}

// MeshVertexColors: a count, then entries of a vertex index and four reals. Colours of indices
// past the mesh's vertices are passed over; a list cut off by the end of the file keeps what
// was read, as the colours are kept only when asked for. False at a colour that is not finite.
template <typename Scanner>
bool readVertexColors(FileRead<Scanner>& read) {
  Scanner& s = read.scanner;
  expectBlockOpen(s);
  int32_t total = 0;
  if (!readInt(s, total)) return true;
  MeshData& mesh = read.workingMesh;
  mesh.vertexColors.assign(mesh.vertices.size(), ColorRGBA{});
  mesh.vertexColored.assign(mesh.vertices.size(), 0);
  for (int32_t i = 0; i < total; ++i) {
    int32_t index = 0;
    ColorRGBA color;
    if (!readInt(s, index) || !readReal(s, color.r) || !readReal(s, color.g) ||
        !readReal(s, color.b) || !readReal(s, color.a)) {
      return true;
    }
    if (!isFiniteEntry(color)) return failNonFinite(read, mesh.name, "MeshVertexColors", i);
    if (index < 0 || static_cast<size_t>(index) >= mesh.vertexColors.size()) continue;
    mesh.vertexColors[static_cast<size_t>(index)] = color;
    mesh.vertexColored[static_cast<size_t>(index)] = 1;
  }
  return true;
}

// What the file holds that the output cannot, kept for the run to name once every file is read.
template <typename Scanner>
void noteDroppedContent(const FileRead<Scanner>& read, const char* path) {
  DroppedContent dropped;
  dropped.path = path;
  dropped.headerKept = read.headerKept;
  dropped.skinWeights = read.sawSkinWeights;
  dropped.animation = read.sawAnimation;
  dropped.effects = read.sawEffects;
  dropped.fvfData = read.droppedFvfData;
  size_t holding = read.framesHoldingMeshes.size();
  dropped.framesWithoutMeshes = read.framesSeen > holding ? read.framesSeen - holding : 0;
  // Without any mesh the whole file is the header a later write copies.
  dropped.framesAheadOfFirstMesh =
      read.meshOrdinal == 0 ? dropped.framesWithoutMeshes : read.framesAheadOfFirstMesh;
  if (dropped.skinWeights || dropped.animation || dropped.effects || dropped.fvfData ||
      dropped.framesWithoutMeshes > 0) {
    read.model.dropped.push_back(std::move(dropped));
  }
}

// A material outside any list; false when its texture file name never closes, which the message
// names by the material, as no mesh holds it.
template <typename Scanner>
bool readNamedMaterial(FileRead<Scanner>& read) {
  MaterialData material;
  std::string nameAsRead;
  MaterialRead got = readMaterialBody(read.scanner, material, 1, nameAsRead, read.sawEffects);
  if (got == MaterialRead::unclosedName) {
    printText<Text::textureNameUnclosed>(read.path, material.name);
    return false;
  }
  if (got == MaterialRead::unquotableName) return failUnquotableName(read, material);
  if (got == MaterialRead::kept && !isFiniteMaterial(material)) {
    return failNonFinite(read, material.name, "Material");
  }
  if (got == MaterialRead::kept && !nameAsRead.empty()) read.namedMaterials[nameAsRead] = material;
  return true;
}

// Reads a FrameTransformMatrix; false when its frame's matrix holds a number that is not finite,
// which would carry to every position the frame places.
template <typename Scanner>
bool readFiniteFrameTransform(FileRead<Scanner>& read) {
  Scanner& s = read.scanner;
  const OpenBlock* frame = s.openBlocks.empty() ? nullptr : &s.openBlocks.back();
  if (!frame || frame->name != kBlockFrame) {
    readFrameTransform(s, read.frames);
    return true;
  }
  const size_t serial = frame->serial;
  readFrameTransform(s, read.frames);
  auto found = read.frames.bySerial.find(serial);
  if (found == read.frames.bySerial.end()) return true;
  for (double value : found->second.m) {
    if (std::isfinite(value)) continue;
    auto name = read.frameNames.find(serial);
    return failNonFinite(read, name == read.frameNames.end() ? kBlockFrame : name->second.c_str(),
                         "FrameTransformMatrix");
  }
  return true;
}

// Whether the scan stopped at bytes it could not cut into tokens: only the binary form can.
bool streamBroken(const TokenScanner&) {
  return false;
}

bool streamBroken(const BinaryScanner& scanner) {
  return scanner.broken;
}

// Reads every token of the file; the scan has been started.
template <typename Scanner>
bool readTokens(FileRead<Scanner>& read) {
  Scanner& s = read.scanner;
  while (!scanEnded(s)) {
    nextToken(s);
    if (read.frameNameNext) {
      // Its brace gets the next serial.
      read.frameNameNext = false;
      if (!tokenIs(s, "{")) read.frameNames[s.blocksOpened] = s.currentToken;
    }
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
      ok = readNamedMaterial(read);
    } else if (keywordEquals(s, "Frame")) {
      expectFrameBlock(s);
      ++read.framesSeen;
      read.frameNameNext = true;
      continue;
    } else if (keywordEquals(s, "FrameTransformMatrix")) {
      ok = readFiniteFrameTransform(read);
    } else if (keywordEquals(s, "MeshVertexColors")) {
      if (read.meshOrdinal >= 1) ok = readVertexColors(read);
    } else if (keywordEquals(s, "FVFData")) {
      if (read.meshOrdinal >= 1) ok = readFvfData(read);
    } else if (keywordEquals(s, "SkinWeights") || keywordEquals(s, "XSkinMeshHeader")) {
      read.sawSkinWeights = true;
    } else if (keywordEquals(s, "AnimationSet") || keywordEquals(s, "Animation")) {
      read.sawAnimation = true;
    }
    if (!ok) return false;
  }
  if (streamBroken(s)) return false;
  if (read.meshOrdinal >= 1 && !finishMesh(read)) return false;
  noteDroppedContent(read, read.path);
  return true;
}

// `headerKept`: an output written behind this file copies its text ahead of the first mesh.
bool readText(XFileData& model, const char* path, const char* text, size_t size, bool headerKept,
              WorkerPool* pool, ListReading lists, const FileView* view = nullptr) {
  FileRead<TokenScanner> read(model, path, text + size, pool);
  read.lists = lists;
  read.headerKept = headerKept;
  read.view = view;
  startScan(read.scanner, text);
  return readTokens(read);
}

bool readBinary(XFileData& model, const char* path, const char* tokens, size_t size, bool doubles) {
  FileRead<BinaryScanner> read(model, path, tokens + size, nullptr);
  startBinaryScan(read.scanner, tokens, size, doubles, path);
  return readTokens(read);
}

constexpr size_t kHeaderSize = 16;

// The float size of a binary header: false when it is neither 32 nor 64.
bool readFloatSize(const FileBytes& bytes, bool& doubles) {
  if (bytes.size < kHeaderSize) return false;
  const char* size = bytes.data.get() + 12;
  doubles = std::memcmp(size, "0064", 4) == 0;
  return doubles || std::memcmp(size, "0032", 4) == 0;
}

}  // namespace

XFileForm xFileFormOf(const FileBytes& bytes) {
  return xFileFormOf(bytes.data.get(), bytes.size);
}

XFileForm xFileFormOf(const char* data, size_t size) {
  if (size < 12 || std::memcmp(data, "xof ", 4) != 0) return XFileForm::text;
  const char* format = data + 8;
  if (std::memcmp(format, "bin ", 4) == 0) return XFileForm::binary;
  if (std::memcmp(format, "tzip", 4) == 0) return XFileForm::compressedText;
  if (std::memcmp(format, "bzip", 4) == 0) return XFileForm::compressedBinary;
  return XFileForm::text;
}

bool isBinaryXFile(const FileBytes& bytes) {
  return xFileFormOf(bytes) != XFileForm::text;
}

namespace {

// Reads the file in whichever form it has; `header` becomes what an output behind it copies.
// `given`, when there, holds the file's bytes already read.
bool readFileOfAnyForm(XFileData& model, const char* path, WorkerPool* pool, ListReading lists,
                       SourceHeader& header, FileView* given) {
  FileBytes bytes;
  {
    FileView view;
    if (given) {
      view = std::move(*given);
    } else if (!loadFileView(path, view)) {
      return false;
    }
    header = sourceHeaderOf(view.data, view.size, path);
    const XFileForm form = xFileFormOf(view.data, view.size);
    if (form == XFileForm::text) {
      bool read = readText(model, path, view.data, view.size, true, pool, lists, &view);
      if (!fileViewShrank(view)) return read;
      // The pages the file lost read as its end; what was read from them is not the file.
      printText<Text::readSizeMismatch>();
      return false;
    }
    // The other forms are read from a copy, as before.
    if (view.mapping) {
      view = FileView{};
      if (!loadWholeFile(path, bytes)) return false;
    } else {
      bytes = std::move(view.copy);
    }
  }
  const XFileForm form = xFileFormOf(bytes);
  bool doubles = false;
  if (form != XFileForm::compressedText && !readFloatSize(bytes, doubles)) {
    printText<Text::floatSizeUnknown>(path);
    return false;
  }
  if (form == XFileForm::binary) {
    return readBinary(model, path, bytes.data.get() + kHeaderSize, bytes.size - kHeaderSize,
                      doubles);
  }
  FileBytes inflated;
  if (!inflateXFile(bytes, path, inflated)) return false;
  bytes = FileBytes{};
  if (form == XFileForm::compressedText) {
    return readText(model, path, inflated.data.get(), inflated.size, false, pool, lists);
  }
  return readBinary(model, path, inflated.data.get(), inflated.size, doubles);
}

}  // namespace

namespace {

bool readXFileOrView(XFileData& model, const char* path, WorkerPool* pool, FileView* given,
                     ListReading lists) {
  model.sourcePath = path;
  const size_t meshesBefore = model.meshes.size();
  SourceHeader header;
  if (!readFileOfAnyForm(model, path, pool, lists, header, given)) return false;
  // An output holds nothing of a file that gave it no mesh, its header neither.
  if (model.meshes.size() > meshesBefore) model.header = std::move(header);
  return true;
}

}  // namespace

bool readXFile(XFileData& model, const char* path, WorkerPool* pool, ListReading lists) {
  return readXFileOrView(model, path, pool, nullptr, lists);
}

bool readXFileFrom(XFileData& model, const char* path, FileView&& view, WorkerPool* pool) {
  return readXFileOrView(model, path, pool, &view, ListReading::inPieces);
}

void printDroppedContent(const XFileData& model) {
  // The output keeps the text ahead of its header file's first mesh, and the frames in it: the
  // note of that file's latest read counts them out.
  size_t headerNote = model.dropped.size();
  for (size_t i = 0; i < model.dropped.size(); ++i) {
    if (model.dropped[i].path == model.header.path) headerNote = i;
  }
  for (size_t i = 0; i < model.dropped.size(); ++i) {
    const DroppedContent& dropped = model.dropped[i];
    size_t frames = dropped.framesWithoutMeshes;
    if (dropped.headerKept && i == headerNote) frames -= dropped.framesAheadOfFirstMesh;
    std::string kinds;
    auto add = [&kinds](const std::string& kind) {
      if (!kinds.empty()) kinds += ", ";
      kinds += kind;
    };
    if (dropped.skinWeights) add(formatText<Text::droppedSkinWeights>());
    if (dropped.animation) add(formatText<Text::droppedAnimation>());
    if (dropped.effects) add(formatText<Text::droppedEffects>());
    if (dropped.fvfData) add(formatText<Text::droppedFvfData>());
    if (frames > 0) add(formatText<Text::droppedFrames>(static_cast<unsigned long long>(frames)));
    if (!kinds.empty()) printErrorText<Text::droppedContent>(dropped.path.c_str(), kinds.c_str());
  }
}
