#include <algorithm>
#include <atomic>
#include <cassert>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform.h"

namespace {

// Runs one task of the job and counts it ended; the caller waiting for the last one is woken.
void runTask(WorkerPool& pool, PoolJob& job, size_t task) {
  try {
    (*job.task)(task);
  } catch (...) {
    std::lock_guard<std::mutex> lock(job.failureMutex);
    if (!job.failure) job.failure = std::current_exception();
  }
  if (job.tasksDone.fetch_add(1) + 1 == job.tasks && pool.callerAsleep.load()) {
    std::lock_guard<std::mutex> lock(pool.callerMutex);
    pool.callerWake.notify_all();
  }
}

// Takes and runs the job's tasks until none is left.
void runJobTasks(WorkerPool& pool, PoolJob& job) {
  for (;;) {
    const size_t task = job.nextTask.fetch_add(1, std::memory_order_relaxed);
    if (task >= job.tasks) return;
    runTask(pool, job, task);
  }
}

// Wakes workers `first` and `first + 1` for the job, where it wants them and they sleep; each wakes
// two more once in the job.
void wakeWorkersFrom(WorkerPool& pool, const PoolJob& job, size_t first) {
  for (size_t i = first; i < first + 2 && i < job.workersWanted; ++i) {
    PoolSleeper& sleeper = pool.sleepers[i];
    if (!sleeper.asleep.load()) continue;
    // Taken so that a worker between its look at the serial and its sleep is not missed.
    std::lock_guard<std::mutex> lock(sleeper.mutex);
    sleeper.wake.notify_one();
  }
}

// Waits for a job after the `seen`th; false when the pool stops.
bool waitForJob(WorkerPool& pool, PoolSleeper& sleeper, size_t seen) {
  const auto handedOut = [&] { return pool.stopping.load() || pool.jobSerial.load() != seen; };
  if (!handedOut()) {
    std::unique_lock<std::mutex> lock(sleeper.mutex);
    // Marked before the serial is looked at again: a job handed out after that look sees the
    // mark and wakes this worker.
    sleeper.asleep.store(true);
    sleeper.wake.wait(lock, handedOut);
    sleeper.asleep.store(false);
  }
  return !pool.stopping.load();
}

void workerLoop(WorkerPool& pool, size_t index) {
  size_t seen = 0;
  while (waitForJob(pool, pool.sleepers[index], seen)) {
    seen = pool.jobSerial.load();
    // Counted in before the job is looked at: the caller lets its job go only once no worker is
    // counted, and a worker counted in after that finds no job, or the next one.
    pool.workersInJob.fetch_add(1);
    if (PoolJob* job = pool.job.load()) {
      if (job->nextTask.load(std::memory_order_relaxed) < job->tasks) {
        wakeWorkersFrom(pool, *job, 2 * index + 2);
      }
      runJobTasks(pool, *job);
    }
    pool.workersInJob.fetch_sub(1);
  }
}

}  // namespace

WorkerPool::~WorkerPool() {
  stopping.store(true);
  for (size_t i = 0; i < workers.size(); ++i) {
    std::lock_guard<std::mutex> lock(sleepers[i].mutex);
    sleepers[i].wake.notify_one();
  }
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
    pool.sleepers.reset(new PoolSleeper[pool.threadCount - 1]);
    // The workers start with the stop signals held and keep them so: a signal reaches the thread
    // that writes, and waits while it puts the outputs in place.
    StopSignalsHeld held;
    for (size_t i = 1; i < pool.threadCount; ++i) {
      try {
        pool.workers.emplace_back(workerLoop, std::ref(pool), i - 1);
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

// Hands `job` to the pool's workers: as many as it has tasks for beside the caller's are woken,
// two by the caller, two more by each of them, and so on.
void startJob(WorkerPool& pool, PoolJob& job) {
  // A worker woken late for the job before may be counted in still: it finds this job or none.
  assert(pool.job.load() == nullptr);
  job.workersWanted = std::min(job.tasks - 1, pool.workers.size());
  pool.job.store(&job);
  pool.jobSerial.fetch_add(1);
  wakeWorkersFrom(pool, job, 0);
}

// Waits for the job's last task to end and for every worker to let go of it; the first
// exception a task threw, if any.
std::exception_ptr endJob(WorkerPool& pool, PoolJob& job) {
  const auto done = [&] { return job.tasksDone.load() == job.tasks; };
  if (!done()) {
    std::unique_lock<std::mutex> lock(pool.callerMutex);
    pool.callerAsleep.store(true);
    pool.callerWake.wait(lock, done);
    pool.callerAsleep.store(false);
  }
  pool.job.store(nullptr);
  // Workers counted in may still be looking at the job: each leaves it at once.
  while (pool.workersInJob.load() != 0) std::this_thread::yield();
  return job.failure;
}

}  // namespace

void runTasks(WorkerPool* pool, size_t count, const std::function<void(size_t)>& task) {
  if (!pool || count <= 1 || !workersReady(*pool)) {
    for (size_t i = 0; i < count; ++i) task(i);
    return;
  }
  PoolJob job;
  job.task = &task;
  job.tasks = count;
  startJob(*pool, job);
  runJobTasks(*pool, job);
  if (std::exception_ptr failure = endJob(*pool, job)) std::rethrow_exception(failure);
}

size_t chunkCount(size_t count, size_t chunkSize) {
  assert(chunkSize > 0);
  return count / chunkSize + (count % chunkSize != 0);
}

size_t chunkSizeFor(const WorkerPool* pool, size_t count, size_t least, size_t most) {
  assert(least > 0 && least <= most);
  return std::min(most, std::max(least, chunkCount(count, threadCountOf(pool))));
}

void forEachChunk(WorkerPool* pool, size_t count, size_t chunkSize,
                  const std::function<void(size_t chunk, size_t begin, size_t end)>& fn) {
  runTasks(pool, chunkCount(count, chunkSize), [&](size_t chunk) {
    const size_t begin = chunk * chunkSize;
    fn(chunk, begin, begin + std::min(chunkSize, count - begin));
  });
}

void runTasksBeside(WorkerPool* pool, size_t count, const std::function<void()>& beside,
                    const std::function<void(size_t)>& task) {
  if (!beside) return runTasks(pool, count, task);
  // Task 0 is taken first: the caller takes it while the workers wake.
  runTasks(pool, count + 1, [&](size_t k) {
    if (k == 0) return beside();
    task(k - 1);
  });
}

void forEachChunkBeside(WorkerPool* pool, size_t count, size_t chunkSize,
                        const std::function<void()>& beside,
                        const std::function<void(size_t chunk, size_t begin, size_t end)>& fn) {
  runTasksBeside(pool, chunkCount(count, chunkSize), beside, [&](size_t chunk) {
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
  PoolJob job;
  job.task = &task;
  job.tasks = chunks;
  startJob(*pool, job);
  // The caller takes the chunks in order; while the next is not made it makes one itself, but
  // only one inside the window, which it never has to wait for.
  for (size_t next = 0; next < chunks; ++next) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (made[next] || failure) break;
      }
      size_t free = job.nextTask.load(std::memory_order_relaxed);
      bool claimed = false;
      while (!claimed && free < chunks && free < next + window) {
        claimed = job.nextTask.compare_exchange_weak(free, free + 1, std::memory_order_relaxed);
      }
      if (claimed) {
        runTask(*pool, job, free);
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
  runJobTasks(*pool, job);
  endJob(*pool, job);
  if (failure) std::rethrow_exception(failure);
}

void touchPages(WorkerPool* pool, void* start, size_t bytes) {
  // One thread has no one to share the work with: the pages are touched as they are filled.
  if (threadCountOf(pool) <= 1) return;
  constexpr size_t kPage = 4096;
  // Fewer pages a task than this and the threads' faults queue on the same locks.
  constexpr size_t kLeastPagesPerTask = 64;
  constexpr size_t kMostPagesPerTask = 512;
  const size_t pages = chunkCount(bytes, kPage);
  const size_t pagesPerTask = chunkSizeFor(pool, pages, kLeastPagesPerTask, kMostPagesPerTask);
  char* first = static_cast<char*>(start);
  forEachChunk(pool, pages, pagesPerTask, [&](size_t, size_t begin, size_t end) {
    for (size_t page = begin; page < end; ++page) {
      static_cast<volatile char*>(first)[std::min(bytes - 1, page * kPage)] = 0;
    }
  });
}
