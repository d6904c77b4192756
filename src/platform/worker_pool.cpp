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
  pool->workers.reserve(pool->threadCount - 1);
  // The workers start with the stop signals held and keep them so: a signal reaches the thread
  // that writes, and waits while it puts the outputs in place.
  StopSignalsHeld held;
  for (size_t i = 1; i < pool->threadCount; ++i) {
    try {
      pool->workers.emplace_back(workerLoop, std::ref(*pool));
    } catch (const std::system_error&) {
      // The system gives no more threads: the pool works with those it has.
      break;
    }
  }
  pool->threadCount = pool->workers.size() + 1;
  return pool;
}

size_t threadCountOf(const WorkerPool* pool) {
  return pool ? pool->threadCount : 1;
}

void runTasks(WorkerPool* pool, size_t count, const std::function<void(size_t)>& task) {
  if (!pool || pool->workers.empty() || count <= 1) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  {
    // A worker that woke only after the last job ended may still be looking at it.
    std::unique_lock<std::mutex> lock(pool->mutex);
    pool->finished.wait(lock, [&] { return pool->workersInJob == 0; });
    pool->job = &task;
    pool->jobTasks = count;
    pool->nextTask.store(0, std::memory_order_relaxed);
    pool->failure = nullptr;
    ++pool->jobSerial;
  }
  pool->wake.notify_all();
  runJobTasks(*pool);
  std::exception_ptr failure;
  {
    // Every task has been taken once the caller's loop ends; the workers still in the job may
    // be running their last.
    std::unique_lock<std::mutex> lock(pool->mutex);
    pool->finished.wait(lock, [&] { return pool->workersInJob == 0; });
    pool->job = nullptr;
    failure = pool->failure;
    pool->failure = nullptr;
  }
  if (failure) std::rethrow_exception(failure);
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
