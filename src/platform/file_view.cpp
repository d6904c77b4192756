#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform.h"
#include "platform_internal.h"

namespace {

// Reads a file of at most kLargestReadFileView bytes whole, silently; false for a larger one or
// one that cannot be read (the caller's load then says why).
bool readSmallFile(const char* path, FileBytes& bytes) {
  size_t fileSize = 0;
  return readFileStart(path, kLargestReadFileView, bytes, fileSize) == FileReadStatus::ok &&
         fileSize == bytes.size;
}

// A view of bytes read into memory.
FileView viewOfCopy(FileBytes&& bytes) {
  FileView view;
  view.copy = std::move(bytes);
  view.data = view.copy.data.get();
  view.size = view.copy.size;
  return view;
}

}  // namespace

bool loadFileView(const char* path, FileView& view) {
  view = FileView{};
  FileBytes bytes;
  if (readSmallFile(path, bytes)) {
    view = viewOfCopy(std::move(bytes));
    return true;
  }
  bytes = FileBytes{};  // the start of a larger file, read for nothing
  if (mapWholeFile(path, view)) return true;
  if (!loadWholeFile(path, bytes)) return false;
  view = viewOfCopy(std::move(bytes));
  return true;
}

bool fileViewShrank(const FileView& view) {
  return view.mapping && mappingShrank(*view.mapping);
}

void releaseViewBefore(const FileView& view, const char* upTo) {
  if (view.mapping) releaseMappedBefore(*view.mapping, upTo);
}

// The files read ahead: one slot per path, filled by the threads a batch of paths at a time, at
// most kReadAheadFiles past the one the caller takes. Each side wakes the other only when it
// waits, so that a run over thousands of small files is not a run over thousands of wake-ups.
struct FilesReadAhead {
  enum class Slot { waiting, read, notRead };
  const std::vector<std::string>* paths = nullptr;
  std::vector<Slot> slots;
  std::vector<FileBytes> bytes;
  std::vector<size_t> sizes;  // of the files read
  ReadAheadWork work;         // what each file read goes to, when there is such work
  size_t nextToRead = 0;
  size_t nextToTake = 0;
  size_t bytesAhead = 0;  // of the files read that the caller has not come to
  size_t readersWaiting = 0;
  size_t callerWaitsFor = SIZE_MAX;
  bool stopping = false;
  std::mutex mutex;
  std::condition_variable room;  // files were taken, or the reading stops
  std::condition_variable done;  // the file the caller waits for was read, or found not readable
  std::vector<std::thread> threads;
};

namespace {

// Enough files ahead that the caller seldom waits, few enough that their bytes (and what the
// work makes of them) stay small; the paths a thread takes at once.
constexpr size_t kReadAheadFiles = 256;
constexpr size_t kReadAheadBytes = size_t{16} << 20;
constexpr size_t kReadAheadBatch = 8;
// The room a sleeping reader is woken for: half the window, so that it wakes seldom.
constexpr size_t kReadAheadWakeRoom = kReadAheadFiles / 2;

// Whether a reader can take a batch now.
bool roomToRead(const FilesReadAhead& ahead) {
  return ahead.nextToRead < ahead.slots.size() &&
         ahead.nextToRead + kReadAheadBatch <= ahead.nextToTake + kReadAheadFiles &&
         ahead.bytesAhead < kReadAheadBytes;
}

// Whether the caller wakes the sleeping readers: room for half a window of files and bytes.
bool roomToWakeReaders(const FilesReadAhead& ahead) {
  return ahead.readersWaiting > 0 && ahead.nextToRead < ahead.slots.size() &&
         ahead.nextToRead + kReadAheadWakeRoom <= ahead.nextToTake + kReadAheadFiles &&
         ahead.bytesAhead <= kReadAheadBytes / 2;
}

void readAheadLoop(FilesReadAhead& ahead) {
  std::unique_lock<std::mutex> lock(ahead.mutex);
  for (;;) {
    ++ahead.readersWaiting;
    ahead.room.wait(lock, [&] { return ahead.stopping || roomToRead(ahead); });
    --ahead.readersWaiting;
    if (ahead.stopping) return;
    const size_t first = ahead.nextToRead;
    const size_t end = std::min(first + kReadAheadBatch, ahead.slots.size());
    ahead.nextToRead = end;
    for (size_t i = first; i < end; ++i) {
      lock.unlock();
      FileBytes bytes;
      bool read = false;
      size_t size = 0;
      try {
        read = readSmallFile((*ahead.paths)[i].c_str(), bytes);
        size = bytes.size;
        if (read && ahead.work) read = ahead.work(i, viewOfCopy(std::move(bytes)));
      } catch (const std::bad_alloc&) {
        read = false;  // the caller's own load meets it again, and says so
      }
      lock.lock();
      if (ahead.stopping) return;
      // Kept unless the caller went past it (it may be waiting for it now).
      if (read && i + 1 >= ahead.nextToTake) ahead.bytes[i] = std::move(bytes);
      ahead.sizes[i] = size;
      // A file the caller waits for is not ahead of it.
      if (read && i >= ahead.nextToTake) ahead.bytesAhead += size;
      ahead.slots[i] = read ? FilesReadAhead::Slot::read : FilesReadAhead::Slot::notRead;
      if (ahead.callerWaitsFor == i) ahead.done.notify_one();
    }
  }
}

}  // namespace

void FilesReadAheadStop::operator()(FilesReadAhead* ahead) const {
  {
    std::lock_guard<std::mutex> lock(ahead->mutex);
    ahead->stopping = true;
  }
  ahead->room.notify_all();
  for (std::thread& thread : ahead->threads) thread.join();
  delete ahead;
}

FilesReadAheadHandle startReadingAhead(const std::vector<std::string>& paths, size_t threads,
                                       ReadAheadWork work) {
  FilesReadAheadHandle ahead(new FilesReadAhead);
  ahead->paths = &paths;
  ahead->work = std::move(work);
  ahead->slots.assign(paths.size(), FilesReadAhead::Slot::waiting);
  ahead->bytes.resize(paths.size());
  ahead->sizes.resize(paths.size());
  for (size_t t = 0; t < std::max<size_t>(threads, 1); ++t) {
    try {
      ahead->threads.emplace_back(readAheadLoop, std::ref(*ahead));
    } catch (const std::system_error&) {
      break;  // fewer threads read ahead; with none, every file is the caller's to load
    }
  }
  return ahead;
}

bool takeReadAhead(FilesReadAhead& ahead, size_t i, FileView& view) {
  std::unique_lock<std::mutex> lock(ahead.mutex);
  assert(i < ahead.slots.size() && i >= ahead.nextToTake);
  if (ahead.threads.empty()) return false;
  // The files skipped are not kept.
  for (size_t k = ahead.nextToTake; k <= i; ++k) {
    if (ahead.slots[k] == FilesReadAhead::Slot::read) ahead.bytesAhead -= ahead.sizes[k];
    if (k < i) ahead.bytes[k] = FileBytes{};
  }
  ahead.nextToTake = i + 1;
  if (roomToWakeReaders(ahead)) ahead.room.notify_all();
  ahead.callerWaitsFor = i;
  ahead.done.wait(lock, [&] { return ahead.slots[i] != FilesReadAhead::Slot::waiting; });
  ahead.callerWaitsFor = SIZE_MAX;
  if (ahead.slots[i] != FilesReadAhead::Slot::read) return false;
  view = viewOfCopy(std::move(ahead.bytes[i]));
  return true;
}
