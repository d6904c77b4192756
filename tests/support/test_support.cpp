/*
 * Captures what code prints, feeds it input, handles files and folders, and turns models into text
 * that tests can compare. Output and input both pass through temporary files: a capture points the
 * stream's descriptor at one, runs the action, restores the descriptor and reads the file back.
 * Streams and descriptors belong to the whole process, so captures of one stream must not overlap
 * across threads. Linking this code in also registers a global Google Test environment that sets
 * the console encoding.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "xread/mesh_model.h"

namespace {

// Unit tests read the fixed texts as UTF-8; the end-to-end cases check the CP932 bytes.
struct Utf8Console : ::testing::Environment {
  void SetUp() override { setConsoleEncoding(TextEncoding::utf8); }
};

// The call runs while statics are initialised, so the environment is registered before the tests
// start. Google Test takes ownership of it, so nothing here deletes it.
const auto* const kUtf8Console = ::testing::AddGlobalTestEnvironment(new Utf8Console);

}  // namespace

namespace {

// Swaps the descriptor under the stream, not the FILE itself, so direct writes to the descriptor
// and output of child processes are caught as well. Captures of different streams can be nested,
// since each has its own file and saved descriptor.
std::string captureStream(FILE* stream, int fd, const std::function<void()>& action) {
  // Text already buffered belongs to the real stream; without this flush it would end up in the
  // capture.
  std::fflush(stream);
  char path[] = "/tmp/quorvix-capture-XXXXXX";
  int capture = mkstemp(path);
  int saved = dup(fd);
  dup2(capture, fd);
  action();
  // The action's last output may still be buffered, and must reach the file before the descriptor
  // is switched back.
  std::fflush(stream);
  dup2(saved, fd);
  close(saved);
  close(capture);
  std::string output = readFile(path);
  unlink(path);
  return output;
}

}  // namespace

std::string captureStdout(const std::function<void()>& action) {
  return captureStream(stdout, STDOUT_FILENO, action);
}

std::string captureStderr(const std::function<void()>& action) {
  return captureStream(stderr, STDERR_FILENO, action);
}

void provideStdin(const std::string& input) {
  char path[] = "/tmp/quorvix-stdin-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  writeFile(path, input);
  if (!std::freopen(path, "rb", stdin)) ADD_FAILURE() << "cannot redirect standard input";
  // The open stream keeps the data readable after the name is gone.
  unlink(path);
}

std::string makeTempDir() {
  char path[] = "/tmp/quorvix-test-XXXXXX";
  if (!mkdtemp(path)) ADD_FAILURE() << "cannot make a temporary folder";
  return path;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool folderExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A line feed that already follows a carriage return gains another one, so the input must use
// plain line feeds.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string corpusFolder() {
  const char* fromEnvironment = std::getenv("QUORVIX_CORPUS");
  // A variable that is set but empty counts as unset, and the path built in as a macro is used.
  return fromEnvironment && *fromEnvironment ? fromEnvironment : QUORVIX_CORPUS;
}

namespace {

void describeReal(std::string& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[16];
  std::snprintf(text, sizeof text, "%08x ", bits);
  out += text;
}

void describeInts(std::string& out, const int32_t* values, size_t count) {
  for (size_t i = 0; i < count; ++i) out += std::to_string(values[i]) + " ";
}

}  // namespace

std::string describeModel(const XFileData& model) {
  std::string out = "source " + model.sourcePath + "\n";
  for (const MeshData& mesh : model.meshes) {
    out += std::string("mesh ") + mesh.name + (mesh.texCoordsPerNormal ? " per-normal" : "") + "\n";
    for (double m : mesh.frameTransform.m) out += std::to_string(m) + " ";
    out += "\nvertices ";
    for (const Vector3& v : mesh.vertices) {
      for (float f : {v.x, v.y, v.z}) describeReal(out, f);
    }
    out += "\nnormals ";
    for (const Vector3& n : mesh.normals) {
      for (float f : {n.x, n.y, n.z}) describeReal(out, f);
    }
    out += "\ncoords ";
    for (const TexCoord2& c : mesh.texCoords) {
      for (float f : {c.u, c.v}) describeReal(out, f);
    }
    out += "\nfaces ";
    for (const MeshFace& face : mesh.faces) {
      out += std::to_string(face.indexCount) + "/" + std::to_string(face.materialIndex) + ": ";
      // All four slots are written whatever the index count, so unused slots must agree too.
      describeInts(out, face.vertexIndices, 4);
      describeInts(out, face.normalIndices, 4);
      describeInts(out, face.texCoordIndices, 4);
      out += "| ";
    }
    out += "\ncolors ";
    for (size_t i = 0; i < mesh.vertexColors.size(); ++i) {
      const ColorRGBA& c = mesh.vertexColors[i];
      for (float f : {c.r, c.g, c.b, c.a}) describeReal(out, f);
      out += std::to_string(mesh.vertexColored[i]) + " ";
    }
    if (mesh.passedThrough) {
      out += "\npassed through, FVF " + std::to_string(mesh.fvfCode) + ": ";
      for (uint32_t dword : mesh.fvfData) out += std::to_string(dword) + " ";
    }
    out += "\n";
  }
  for (const MaterialData& material : model.materials) {
    out += std::string("material ") + material.name + " [" + material.textureFileName + "] ";
    for (float f : material.faceColor) describeReal(out, f);
    for (float f : material.specularColor) describeReal(out, f);
    for (float f : material.emissiveColor) describeReal(out, f);
    describeReal(out, material.power);
    out += material.used ? "used" : "unused";
    out += material.passedThrough ? " passed through\n" : "\n";
  }
  for (const DroppedContent& dropped : model.dropped) {
    out += "dropped " + dropped.path + " " + std::to_string(dropped.headerKept) +
           std::to_string(dropped.skinWeights) + std::to_string(dropped.animation) +
           std::to_string(dropped.effects) + " " + std::to_string(dropped.framesWithoutMeshes) +
           " " + std::to_string(dropped.framesAheadOfFirstMesh) + "\n";
  }
  return out;
}

std::string firstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  // Starts up to 80 bytes before the difference: 100 gives 20, while 30 gives 0, as the unsigned
  // subtraction would wrap. If one text is a prefix of the other, the difference lies at the
  // shorter one's end.
  size_t from = at > 80 ? at - 80 : 0;
  return "at byte " + std::to_string(at) + ":\n  " + a.substr(from, 200) + "\n  " +
         b.substr(from, 200);
}

bool onPath(const char* tool) {
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string runCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char chunk[4096];
  // Reading to the end before pclose keeps a command with much output from blocking on a full
  // pipe.
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  pclose(pipe);
  return output;
}
