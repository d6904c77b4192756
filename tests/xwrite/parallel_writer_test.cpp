// Long lists formatted on several threads and written in pieces give the bytes of one thread,
// and a failed write of pieces leaves the old output as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/doubles.h"
#include "support/messages.h"
#include "support/test_support.h"
#include "xwrite/xwrite.h"

namespace {

std::string writtenOn(const XFileData& model, const std::string& path, size_t threads,
                      bool mergeMeshes = false) {
  // The options hold only a plain pointer to the pool, so this owner has to stay alive until
  // writeXFile has returned.
  std::unique_ptr<WorkerPool> pool = startWorkerPool(threads);
  WriteOptions options;
  options.keepNormals = true;
  options.keepColors = true;
  options.mergeMeshes = mergeMeshes;
  options.pool = pool.get();
  bool ok = false;
  // A successful write must print nothing to standard output.
  EXPECT_EQ(captureStdout([&] { ok = writeXFile(model, path, options); }), "");
  EXPECT_TRUE(ok);
  return readFile(path);
}

TEST(ParallelWriter, GivesTheBytesOfOneThread) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/scene.x",
            "xof 0303txt 0032\nFrame F { FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, "
            "1,2,3,1;; }\n Mesh obj1 {}\n}\n");
  XFileData model = largeModel(dir + "/scene.x");
  useHeaderOf(model, dir + "/scene.x");
  for (bool merged : {false, true}) {
    const std::string one = writtenOn(model, dir + "/out.x", 1, merged);
    // Requires more than 10 MiB (10 << 20 bytes), so the comparison cannot pass on a short or
    // nearly empty output.
    EXPECT_GT(one.size(), size_t{10} << 20);
    for (size_t threads : {2, 7}) {
      // Each run overwrites the same path; the single-threaded bytes are already held in memory,
      // so they remain the reference.
      EXPECT_EQ(firstDifference(writtenOn(model, dir + "/out.x", threads, merged), one), "")
          << threads << " threads" << (merged ? ", merged" : "");
    }
  }
}

TEST(ParallelWriter, AFailedWriteOfPiecesLeavesTheOldOutput) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/scene.x", "xof 0303txt 0032\nMesh obj1 {}\n");
  XFileData model = largeModel(dir + "/scene.x");
  useHeaderOf(model, dir + "/scene.x");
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
      // Only the soft limit drops, to 1 MiB; the hard limit stays, so the old value can be put
      // back. The limit is process-wide and so covers the pool's threads.
      limited.rlim_cur = 1 << 20;
      // By default SIGXFSZ ends the process. Ignored, it lets the oversized write fail with EFBIG,
      // the cause expected below.
      void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &limited);
      ok = writeXFile(model, output, options);
      // Restored as soon as the write returns, so that later file writes in this process are not
      // limited.
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, savedHandler);
    });
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, writeFailedLines(output));
  EXPECT_EQ(cause, shown<Text::writeFailureCause>(std::strerror(EFBIG)));
  EXPECT_EQ(readFile(output), "the previous output");
}

}  // namespace
