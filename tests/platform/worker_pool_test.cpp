// The chunks a pool's threads work through: every item of a count once, in numbered chunks of
// the size asked for, the last one shorter; in order without a pool or with one thread, and on
// several threads. Chunks taken in order as they are made, within a window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

struct SeenChunk {
  size_t begin = 0;
  size_t end = 0;
  int calls = 0;
  size_t order = 0;  // how many chunks had run before, counted where one thread runs them all
};

// forEachChunk, and forEachChunkBeside with its one more task, which runs once (first, where one
// thread runs everything).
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
      for (const bool beside : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << c.count << " in chunks of " << c.chunkSize << " on " << threads
                     << " threads (0: no pool)" << (beside ? ", a task beside" : ""));
        ASSERT_EQ(chunkCount(c.count, c.chunkSize), c.chunks);
        // Each chunk writes its own slot only, so the slots need no lock.
        std::vector<SeenChunk> seen(c.chunks);
        size_t ran = 0;
        const auto chunkRan = [&](size_t chunk, size_t begin, size_t end) {
          ASSERT_LT(chunk, seen.size());
          seen[chunk] = SeenChunk{begin, end, seen[chunk].calls + 1, oneThread ? ran++ : chunk};
        };
        if (beside) {
          std::atomic<int> besideCalls{0};
          size_t chunksBefore = 0;
          forEachChunkBeside(
              pool.get(), c.count, c.chunkSize,
              [&] {
                ++besideCalls;
                chunksBefore = ran;
              },
              chunkRan);
          EXPECT_EQ(besideCalls.load(), 1);
          if (oneThread) {
            EXPECT_EQ(chunksBefore, 0u);
          }
        } else {
          forEachChunk(pool.get(), c.count, c.chunkSize, chunkRan);
        }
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
}

// A run hands out many short jobs one after another, some after a pause long enough for the
// workers to fall asleep: every task of every job runs once, while its job runs (a late worker
// running a task of a job that ended would write into a list no longer there), and an exception
// comes back from the job that threw it.
TEST(WorkerPool, JobsInQuickSuccessionRunEachTaskOnceWithinTheirJob) {
  std::unique_ptr<WorkerPool> pool = startWorkerPool(6);
  std::vector<std::vector<int>> runsByJob;
  for (size_t job = 0; job < 3000; ++job) {
    const size_t tasks = 2 + job % 37;
    auto runs = std::make_unique<std::atomic<int>[]>(tasks);
    for (size_t t = 0; t < tasks; ++t) runs[t] = 0;
    const bool throws = job % 500 == 7;
    auto run = [&](size_t t) {
      runs[t].fetch_add(1);
      if (throws && t == 1) throw std::runtime_error("task 1");
    };
    if (throws) {
      EXPECT_THROW(runTasks(pool.get(), tasks, run), std::runtime_error) << job;
    } else {
      runTasks(pool.get(), tasks, run);
    }
    std::vector<int> seen(tasks);
    for (size_t t = 0; t < tasks; ++t) seen[t] = runs[t].load();
    runsByJob.push_back(seen);
    // Now and then the workers are left long enough to sleep.
    if (job % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (size_t job = 0; job < runsByJob.size(); ++job) {
    for (size_t t = 0; t < runsByJob[job].size(); ++t) {
      ASSERT_EQ(runsByJob[job][t], 1) << "job " << job << " task " << t;
    }
  }
}

// Chunks are taken in order, each after it is made, with never more than the window made and not
// yet taken; whatever the thread count.
TEST(WorkerPool, ForEachChunkInOrderTakesEachChunkInOrderWithinTheWindow) {
  for (size_t threads : {0, 1, 2, 8}) {
    std::unique_ptr<WorkerPool> pool = threads > 0 ? startWorkerPool(threads) : nullptr;
    for (size_t window : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads (0: no pool), window " << window);
      const size_t count = 1000;
      const size_t chunkSize = 7;
      std::vector<std::atomic<int>> made(chunkCount(count, chunkSize));
      std::atomic<size_t> taken{0};
      std::atomic<size_t> widest{0};
      std::vector<size_t> order;
      forEachChunkInOrder(
          pool.get(), count, chunkSize, window,
          [&](size_t chunk, size_t begin, size_t end) {
            EXPECT_EQ(begin, chunk * chunkSize);
            EXPECT_EQ(end, std::min(count, begin + chunkSize));
            const size_t ahead = chunk + 1 - taken.load();
            if (ahead > widest.load()) widest = ahead;
            ++made[chunk];
          },
          [&](size_t chunk) {
            EXPECT_EQ(made[chunk].load(), 1);
            order.push_back(chunk);
            ++taken;
          });
      ASSERT_EQ(order.size(), made.size());
      for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k);
      EXPECT_LE(widest.load(), window);
    }
  }
}

// A failure of either side stops the work and comes back to the caller, which can use the pool
// again.
TEST(WorkerPool, ForEachChunkInOrderThrowsWhatMakeOrTakeThrew) {
  for (size_t threads : {1, 4}) {
    std::unique_ptr<WorkerPool> pool = startWorkerPool(threads);
    for (bool inTake : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << threads << " threads, thrown by " << (inTake ? "take" : "make"));
      std::atomic<size_t> takenAfter{0};
      std::mutex mutex;
      EXPECT_THROW(forEachChunkInOrder(
                       pool.get(), 100, 1, 4,
                       [&](size_t chunk, size_t, size_t) {
                         if (!inTake && chunk == 10) throw std::runtime_error("make");
                       },
                       [&](size_t chunk) {
                         if (inTake && chunk == 10) throw std::runtime_error("take");
                         if (chunk > 10) ++takenAfter;
                       }),
                   std::runtime_error);
      EXPECT_EQ(takenAfter.load(), 0u);
      size_t ran = 0;
      forEachChunk(pool.get(), 10, 1, [&](size_t, size_t, size_t) {
        std::lock_guard<std::mutex> lock(mutex);
        ++ran;
      });
      EXPECT_EQ(ran, 10u);
    }
  }
}

}  // namespace
