// Long lists formatted on several threads and written in pieces give the bytes of one thread,
// and a failed write of pieces leaves the old output as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/test_support.h"
#include "xwrite/xwrite.h"

namespace {

// Every list long enough to be shared, and a mesh that its frames move.
XFileData largeModel(const std::string& source) {
  XFileData model;
  model.sourcePath = source;
  MaterialData material;
  copyModelName(material.textureFileName, "atlas.png");
  addMaterial(model, material);
  MeshData mesh;
  copyModelName(mesh.name, "large");
  // Gives each mesh 70001 vertices and, with the loop below, 69998 faces.
  const int32_t count = 70001;
  for (int32_t i = 0; i < count; ++i) {
    const float f = static_cast<float>(i);
    mesh.vertices.push_back(Vector3{f * 0.001f, std::sin(f), -f});
    mesh.normals.push_back(Vector3{0.0f, std::cos(f), 1.0f});
    mesh.texCoords.push_back(TexCoord2{f / count, 1.0f - f / count});
    mesh.vertexColors.push_back(ColorRGBA{0.5f, f / count, 0.25f, 1.0f});
    // Vertices 0, 3, 6 and so on are flagged as uncoloured although they have a colour entry, so
    // both flag values occur all along the list.
    mesh.vertexColored.push_back(i % 3 == 0 ? 0 : 1);
  }
  // Stopping at i + 3 < count keeps a quad's last corner in range: the final i is 69997, whose
  // corners could reach 70000, the last vertex.
  for (int32_t i = 0; i + 3 < count; ++i) {
    MeshFace face;
    // Every fifth face is a quad and every seventh has material index -1. The two patterns meet
    // only every 35 faces, so the mix of corner counts and materials varies along the list.
    face.indexCount = i % 5 == 0 ? 4 : 3;
    face.materialIndex = i % 7 == 0 ? -1 : 0;
    for (int32_t c = 0; c < face.indexCount; ++c) {
      face.vertexIndices[c] = face.texCoordIndices[c] = face.normalIndices[c] = i + c;
    }
    mesh.faces.push_back(face);
  }
  addMesh(model, mesh);
  // The mesh was added without a move, so its lists are still here to serve the second mesh, which
  // differs only in its name and frame.
  copyModelName(mesh.name, "moved");
  // Entry 12 is the x translation, so this mesh is shifted by 5 along x by its frame.
  mesh.frameTransform.m[12] = 5.0;
  addMesh(model, mesh);
  return model;
}

std::string writtenOn(const XFileData& model, const std::string& path, size_t threads) {
  // Owns the pool for the whole call; options.pool only points at it.
  std::unique_ptr<WorkerPool> pool = startWorkerPool(threads);
  WriteOptions options;
  options.keepNormals = true;
  options.keepColors = true;
  options.pool = pool.get();
  bool ok = false;
  EXPECT_EQ(captureStdout([&] { ok = writeXFile(model, path, options); }), "");
  EXPECT_TRUE(ok);
  return readFile(path);
}

TEST(SharedWriter, GivesTheBytesOfOneThread) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/scene.x",
            "xof 0303txt 0032\nFrame F { FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, "
            "1,2,3,1;; }\n Mesh obj1 {}\n}\n");
  const XFileData model = largeModel(dir + "/scene.x");
  // The reference is read into memory before the same path is written again with 2 and then 7
  // threads.
  const std::string one = writtenOn(model, dir + "/out.x", 1);
  EXPECT_GT(one.size(), size_t{10} << 20);
  for (size_t threads : {2, 7}) {
    EXPECT_EQ(firstDifference(writtenOn(model, dir + "/out.x", threads), one), "")
        << threads << " threads";
  }
}

TEST(SharedWriter, AFailedWriteOfPiecesLeavesTheOldOutput) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/scene.x", "xof 0303txt 0032\nMesh obj1 {}\n");
  const XFileData model = largeModel(dir + "/scene.x");
  const std::string output = dir + "/out.x";
  writeFile(output, "the previous output");
  std::unique_ptr<WorkerPool> pool = startWorkerPool(4);
  WriteOptions options;
  options.pool = pool.get();
  bool ok = true;
  std::string cause;
  const std::string printed = captureStdout([&] {
    cause = captureStderr([&] {
      rlimit saved;
      getrlimit(RLIMIT_FSIZE, &saved);
      rlimit limited = saved;
      // 1 << 20 is 1 MiB, far below the more than 10 MiB this model gives with normals and colours
      // kept, so the limit is met partway through the write.
      limited.rlim_cur = 1 << 20;
      // Must come before the limit is lowered: the signal's default action would end the test
      // process instead of letting the write return an error.
      void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &limited);
      ok = writeXFile(model, output, options);
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, savedHandler);
    });
  });
  EXPECT_FALSE(ok);
  // The failure lines go to standard output and the system's cause to standard error, which is why
  // the two captures are nested and checked apart.
  EXPECT_EQ(printed, writeFailedLines(output));
  EXPECT_EQ(cause, shown<Text::writeFailureCause>(std::strerror(EFBIG)));
  EXPECT_EQ(readFile(output), "the previous output");
}

}  // namespace
