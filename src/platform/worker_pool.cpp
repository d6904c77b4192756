#include <algorithm>
#include <atomic>
#include <cassert>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform.h"

namespace {

void runJobTasks(WorkerPool& pool) {
  for (;;) {
    size_t task = pool.nextTask.fetch_add(1, std::memory_order_relaxed);
    if (task >= pool.jobTasks) return;
    try {
      (*pool.job)(task);
    } catch (...) {
      std::lock_guard<std::mutex> lock(pool.mutex);
      if (!pool.failure) pool.failure = std::current_exception();
    }
  }
}

void workerLoop(WorkerPool& pool) {
  size_t seenSerial = 0;
  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    pool.wake.wait(lock, [&] { return pool.stopping || pool.jobSerial != seenSerial; });
    if (pool.stopping) return;
    seenSerial = pool.jobSerial;
    ++pool.workersInJob;
    lock.unlock();
    runJobTasks(pool);
    lock.lock();
    if (--pool.workersInJob == 0) pool.finished.notify_all();
  }
}

}  // namespace

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  for (std::thread& worker : workers) worker.join();
}

size_t machineThreadCount() {
  return std::max<size_t>(1, std::thread::hardware_concurrency());
}

std::unique_ptr<WorkerPool> startWorkerPool(size_t threads) {
  auto pool = std::make_unique<WorkerPool>();
  pool->threadCount = std::max<size_t>(1, threads);
  return pool;
}

namespace {

// Starts the workers the first time a job has work for them: a run that never has (small files
// only) starts no thread. False when the pool has no worker.
bool workersReady(WorkerPool& pool) {
  if (!pool.started) {
    pool.started = true;
    pool.workers.reserve(pool.threadCount - 1);
    // The workers start with the stop signals held and keep them so: a signal reaches the thread
    // that writes, and waits while it puts the outputs in place.
    StopSignalsHeld held;
    for (size_t i = 1; i < pool.threadCount; ++i) {
      try {
        pool.workers.emplace_back(workerLoop, std::ref(pool));
      } catch (const std::system_error&) {
        // The system gives no more threads: the pool works with those it has.
        break;
      }
    }
    pool.threadCount = pool.workers.size() + 1;
  }
  return !pool.workers.empty();
}

}  // namespace

size_t threadCountOf(const WorkerPool* pool) {
  return pool ? pool->threadCount : 1;
}

namespace {

// Hands a job of `count` tasks to the pool's workers.
void startJob(WorkerPool& pool, size_t count, const std::function<void(size_t)>& task) {
  {
    // A worker that woke only after the last job ended may still be looking at it.
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.finished.wait(lock, [&] { return pool.workersInJob == 0; });
    pool.job = &task;
    pool.jobTasks = count;
    pool.nextTask.store(0, std::memory_order_relaxed);
    pool.failure = nullptr;
    ++pool.jobSerial;
  }
  pool.wake.notify_all();
}

// Waits for the workers to leave the job; the first exception a task threw, if any.
std::exception_ptr endJob(WorkerPool& pool) {
  // Every task has been taken once the caller's loop ends; the workers still in the job may be
  // running their last.
  std::unique_lock<std::mutex> lock(pool.mutex);
  pool.finished.wait(lock, [&] { return pool.workersInJob == 0; });
  pool.job = nullptr;
  std::exception_ptr failure = pool.failure;
  pool.failure = nullptr;
  return failure;
}

}  // namespace

void runTasks(WorkerPool* pool, size_t count, const std::function<void(size_t)>& task) {
  if (!pool || count <= 1 || !workersReady(*pool)) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  startJob(*pool, count, task);
  runJobTasks(*pool);
  if (std::exception_ptr failure = endJob(*pool)) std::rethrow_exception(failure);
}

size_t chunkCount(size_t count, size_t chunkSize) {
  assert(chunkSize > 0);
  return count / chunkSize + (count % chunkSize != 0);
}

void forEachChunk(WorkerPool* pool, size_t count, size_t chunkSize,
                  const std::function<void(size_t chunk, size_t begin, size_t end)>& fn) {
  runTasks(pool, chunkCount(count, chunkSize), [&](size_t chunk) {
    const size_t begin = chunk * chunkSize;
    fn(chunk, begin, begin + std::min(chunkSize, count - begin));
  });
}

void forEachChunkInOrder(WorkerPool* pool, size_t count, size_t chunkSize, size_t window,
                         const std::function<void(size_t chunk, size_t begin, size_t end)>& make,
                         const std::function<void(size_t chunk)>& take) {
  assert(window > 0);
  const size_t chunks = chunkCount(count, chunkSize);
  auto makeChunk = [&](size_t chunk) {
    const size_t begin = chunk * chunkSize;
    make(chunk, begin, begin + std::min(chunkSize, count - begin));
  };
  if (!pool || chunks <= 1 || !workersReady(*pool)) {
    for (size_t chunk = 0; chunk < chunks; ++chunk) {
      makeChunk(chunk);
      take(chunk);
    }
    return;
  }
  // Which chunks are made, how many are taken, and whether a chunk failed: then no more is made
  // or taken, and the failure is thrown once the workers are out of the job.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> made(chunks, 0);
  size_t taken = 0;
  std::exception_ptr failure;
  const std::function<void(size_t)> task = [&](size_t chunk) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return chunk < taken + window || failure; });
      if (failure) return;
    }
    std::exception_ptr thrown;
    try {
      makeChunk(chunk);
    } catch (...) {
      thrown = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      made[chunk] = 1;
      if (thrown && !failure) failure = thrown;
    }
    changed.notify_all();
  };
  startJob(*pool, chunks, task);
  // The caller takes the chunks in order; while the next is not made it makes one itself, but
  // only one inside the window, which it never has to wait for.
  for (size_t next = 0; next < chunks; ++next) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (made[next] || failure) break;
      }
      size_t free = pool->nextTask.load(std::memory_order_relaxed);
      bool claimed = false;
      while (!claimed && free < chunks && free < next + window) {
        claimed = pool->nextTask.compare_exchange_weak(free, free + 1, std::memory_order_relaxed);
      }
      if (claimed) {
        task(free);
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return made[next] || failure; });
      break;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (failure) break;
    }
    try {
      take(next);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      taken = next + 1;
    }
    changed.notify_all();
  }
  {
    // Workers still waiting for room in the window see the failure and end their tasks.
    std::lock_guard<std::mutex> lock(mutex);
    if (failure) taken = chunks;
  }
  changed.notify_all();
  // What is left of the job: tasks no one took yet are taken here and end at once on a failure.
  runJobTasks(*pool);
  endJob(*pool);
  if (failure) std::rethrow_exception(failure);
}

void touchPages(WorkerPool* pool, void* start, size_t bytes) {
  // One thread has no one to share the work with: the pages are touched as they are filled.
  if (threadCountOf(pool) <= 1) return;
  constexpr size_t kPage = 4096;
  constexpr size_t kPagesPerTask = 512;
  char* first = static_cast<char*>(start);
  forEachChunk(pool, chunkCount(bytes, kPage), kPagesPerTask,
               [&](size_t, size_t begin, size_t end) {
                 for (size_t page = begin; page < end; ++page) {
                   static_cast<volatile char*>(first)[std::min(bytes - 1, page * kPage)] = 0;
                 }
               });
}
