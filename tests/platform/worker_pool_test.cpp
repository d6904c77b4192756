// The chunks a pool's threads work through: every item of a count once, in numbered chunks of
// the size asked for, the last one shorter; in order without a pool or with one thread, and on
// several threads.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/platform.h"

namespace {

struct SeenChunk {
  size_t begin = 0;
  size_t end = 0;
  int calls = 0;
  size_t order = 0;  // how many chunks had run before, counted where one thread runs them all
};

TEST(WorkerPool, ForEachChunkCutsTheCountIntoNumberedChunks) {
  struct Case {
    size_t count;
    size_t chunkSize;
    size_t chunks;
  };
  const Case cases[] = {{0, 4, 0}, {3, 4, 1}, {4, 4, 1}, {9, 4, 3}, {1000, 7, 143}, {5, 1, 5}};
  for (size_t threads : {0, 1, 4}) {
    std::unique_ptr<WorkerPool> pool = threads > 0 ? startWorkerPool(threads) : nullptr;
    const bool oneThread = threadCountOf(pool.get()) == 1;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.count << " in chunks of " << c.chunkSize << " on "
                                        << threads << " threads (0: no pool)");
      ASSERT_EQ(chunkCount(c.count, c.chunkSize), c.chunks);
      // Each chunk writes its own slot only, so the slots need no lock.
      std::vector<SeenChunk> seen(c.chunks);
      size_t ran = 0;
      forEachChunk(pool.get(), c.count, c.chunkSize, [&](size_t chunk, size_t begin, size_t end) {
        ASSERT_LT(chunk, seen.size());
        seen[chunk] = SeenChunk{begin, end, seen[chunk].calls + 1, oneThread ? ran++ : chunk};
      });
      size_t next = 0;
      for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].calls, 1) << "chunk " << k;
        EXPECT_EQ(seen[k].begin, next) << "chunk " << k;
        const size_t expectedEnd = k + 1 < seen.size() ? next + c.chunkSize : c.count;
        EXPECT_EQ(seen[k].end, expectedEnd) << "chunk " << k;
        EXPECT_EQ(seen[k].order, k) << "chunk " << k;
        next = seen[k].end;
      }
      EXPECT_EQ(next, c.count);
    }
  }
}

}  // namespace
