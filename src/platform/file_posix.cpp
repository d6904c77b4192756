#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform.h"
#include "platform_internal.h"

namespace {

// Windows ignores trailing spaces in a path; dropped paths rely on that.
std::string withoutTrailingSpaces(const char* path) {
  std::string trimmed = path;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  return trimmed;
}

}  // namespace

FileReadStatus readFileStart(const char* path, size_t maxBytes, FileBytes& bytes,
                             size_t& fileSize) {
  std::string openPath = withoutTrailingSpaces(path);
  if (openPath.empty()) return FileReadStatus::cannotOpen;
  // Non-blocking, so that opening a FIFO cannot hang; only regular files are read.
  int fd = open(openPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileReadStatus::cannotOpen;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return FileReadStatus::cannotOpen;
  }
  fileSize = static_cast<size_t>(info.st_size);
  size_t size = fileSize < maxBytes ? fileSize : maxBytes;
  std::unique_ptr<char[]> data(new (std::nothrow) char[size + 1]);
  if (!data) {
    close(fd);
    return FileReadStatus::noMemory;
  }
  data[size] = '\0';
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, data.get() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  if (done != size) return FileReadStatus::shortRead;
  bytes.data = std::move(data);
  bytes.size = size;
  return FileReadStatus::ok;
}

// A mapped file: the file's pages, then at least one page of zeros behind them.
struct MappedFile {
  char* start = nullptr;
  size_t length = 0;    // the whole reservation
  size_t slot = 0;      // its place among the watched mappings
  size_t released = 0;  // the bytes from the start whose pages were given back
};

namespace {

// The mappings a SIGBUS may come from: a file cut short under its mapping faults where its pages
// were. Kept where the signal handler can read them without a lock.
struct WatchedMapping {
  std::atomic<uintptr_t> start{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<int> shrank{0};
};
constexpr size_t kWatchedMappings = 16;
WatchedMapping watchedMappings[kWatchedMappings];
struct sigaction previousBusAction;

size_t pageSize() {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

// Puts zero pages where the file's pages went, from the faulting page to the mapping's end, so
// that the read goes on and finds the zero that ends a text; a fault of any other memory is
// left to the handler that was there before.
void zeroShrunkPages(int signal, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (WatchedMapping& watched : watchedMappings) {
    const uintptr_t start = watched.start.load();
    const uintptr_t end = watched.end.load();
    if (start == 0 || address < start || address >= end) continue;
    const uintptr_t page = address & ~(static_cast<uintptr_t>(pageSize()) - 1);
    void* replaced = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (replaced != MAP_FAILED) {
      watched.shrank.store(1);
      return;
    }
  }
  if (previousBusAction.sa_flags & SA_SIGINFO) {
    previousBusAction.sa_sigaction(signal, info, context);
    return;
  }
  if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(signal);
    return;
  }
  // Not ours: the fault ends the process, as it would have.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
}

void installBusHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction zeroing {};
    zeroing.sa_sigaction = zeroShrunkPages;
    zeroing.sa_flags = SA_SIGINFO;
    sigemptyset(&zeroing.sa_mask);
    sigaction(SIGBUS, &zeroing, &previousBusAction);
  });
}

bool watchMapping(MappedFile& mapping, size_t fileLength) {
  installBusHandler();
  for (size_t i = 0; i < kWatchedMappings; ++i) {
    uintptr_t free = 0;
    WatchedMapping& watched = watchedMappings[i];
    if (!watched.start.compare_exchange_strong(free, ~uintptr_t{0})) continue;
    watched.shrank = 0;
    watched.end = reinterpret_cast<uintptr_t>(mapping.start) + fileLength;
    watched.start = reinterpret_cast<uintptr_t>(mapping.start);
    mapping.slot = i;
    return true;
  }
  return false;
}

}  // namespace

bool mapWholeFile(const char* path, FileView& view) {
  std::string openPath = withoutTrailingSpaces(path);
  if (openPath.empty()) return false;
  int fd = open(openPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    close(fd);
    return false;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  const size_t page = pageSize();
  // The bytes past the file's end in its last page read as zeros; a file that fills its last
  // page gets one more page of zeros, so that a zero always follows the text.
  const size_t fileLength = (size + page - 1) / page * page;
  const size_t length = (size + 1 + page - 1) / page * page;
  void* reserved = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) {
    close(fd);
    return false;
  }
  void* mapped = mmap(reserved, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) {
    munmap(reserved, length);
    return false;
  }
  auto mapping = std::unique_ptr<MappedFile, MappedFileRelease>(new MappedFile);
  mapping->start = static_cast<char*>(reserved);
  mapping->length = length;
  mapping->slot = kWatchedMappings;
  if (!watchMapping(*mapping, fileLength)) return false;
  view.data = mapping->start;
  view.size = size;
  view.mapping = std::move(mapping);
  return true;
}

void releaseMappedBefore(MappedFile& mapping, const char* upTo) {
  const size_t page = pageSize();
  // A page short of the point, for a look back at the byte before it.
  const size_t offset = static_cast<size_t>(upTo - mapping.start);
  const size_t end = offset > page ? (offset - page) / page * page : 0;
  if (end <= mapping.released) return;
  madvise(mapping.start + mapping.released, end - mapping.released, MADV_DONTNEED);
  mapping.released = end;
}

bool mappingShrank(const MappedFile& mapping) {
  return mapping.slot < kWatchedMappings && watchedMappings[mapping.slot].shrank.load() != 0;
}

void MappedFileRelease::operator()(MappedFile* mapping) const {
  // Unwatched first: the address range may be mapped again for something else.
  if (mapping->slot < kWatchedMappings) {
    WatchedMapping& watched = watchedMappings[mapping->slot];
    watched.start = 0;
    watched.end = 0;
  }
  if (mapping->start) munmap(mapping->start, mapping->length);
  delete mapping;
}

namespace {

// A short name of its own in the target's folder: one derived from the target's name would not
// fit where the target's name is already as long as the folder allows.
constexpr char kTemporaryName[] = ".quorvix-XXXXXX";

// The temporary files a stop signal must remove before the process ends, where the handler finds
// them without a lock or an allocation: a table of paths, null where free, that doubles when it
// is full. It changes only with the stop signals held on the changing thread, and the pool's
// threads hold them always, so the handler never meets a change half made.
std::atomic<char**> pendingPaths{nullptr};
std::atomic<size_t> pendingCapacity{0};
std::vector<size_t> freeEntries;  // room for every entry, so that freeing one never allocates
size_t watchedCount = 0;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];

void removePendingAndRaise(int signal) {
  const size_t capacity = pendingCapacity.load();
  char** paths = pendingPaths.load();
  for (size_t entry = 0; entry < capacity; ++entry) {
    if (paths[entry]) unlink(paths[entry]);
  }
  // End the way the signal ends a process, so that the caller sees it.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  raise(signal);
}

// Room for one more entry; false when the memory for it cannot be had.
bool growPendingTable() {
  const size_t capacity = pendingCapacity.load();
  const size_t grown = capacity == 0 ? 64 : 2 * capacity;
  char** paths = new (std::nothrow) char*[grown]();
  if (!paths) return false;
  try {
    freeEntries.reserve(grown);
  } catch (const std::bad_alloc&) {
    delete[] paths;
    return false;
  }
  char** old = pendingPaths.load();
  if (old) std::copy(old, old + capacity, paths);
  // The larger table before its size: the handler reads the size first.
  pendingPaths.store(paths);
  pendingCapacity.store(grown);
  delete[] old;
  for (size_t entry = grown; entry-- > capacity;) freeEntries.push_back(entry);
  return true;
}

// Notes a temporary file for the handler, with the stop signals held; the entry it took, or
// kNotWatched when there was no memory for it.
size_t watchForSignals(const std::string& temporaryPath) {
  if (freeEntries.empty() && !growPendingTable()) return PendingOutput::kNotWatched;
  char* path = strdup(temporaryPath.c_str());
  if (!path) return PendingOutput::kNotWatched;
  const size_t entry = freeEntries.back();
  freeEntries.pop_back();
  pendingPaths.load()[entry] = path;
  if (watchedCount++ > 0) return entry;
  struct sigaction cleaning {};
  cleaning.sa_handler = removePendingAndRaise;
  sigemptyset(&cleaning.sa_mask);
  for (size_t i = 0; i < 3; ++i) {
    sigaction(kCleanedSignals[i], nullptr, &previousActions[i]);
    // A signal the run was started to ignore (nohup, a background job) stays ignored.
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    sigaction(kCleanedSignals[i], &cleaning, nullptr);
  }
  return entry;
}

void stopWatching(size_t entry) {
  if (entry == PendingOutput::kNotWatched) return;
  StopSignalsHeld held;
  char** paths = pendingPaths.load();
  if (!paths[entry]) return;
  std::free(paths[entry]);
  paths[entry] = nullptr;
  freeEntries.push_back(entry);
  if (--watchedCount > 0) return;
  for (size_t i = 0; i < 3; ++i) sigaction(kCleanedSignals[i], &previousActions[i], nullptr);
}

// How deep the calling thread's holds go, and its signal mask from before the outermost.
thread_local int holdDepth = 0;
thread_local sigset_t maskBeforeHold;

// The file a path finally names once its symbolic links are followed; a link that names
// nothing yet names the file it would make. False for a loop of links.
bool followLinks(const std::string& path, std::string& final) {
  final = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (lstat(final.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    ssize_t length = readlink(final.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return false;
    target.resize(static_cast<size_t>(length));
    final = target.front() == '/' ? target : folderOfPath(final) + target;
  }
  errno = ELOOP;
  return false;
}

}  // namespace

const size_t kWrittenPathLimit = PATH_MAX - 1 - (sizeof kTemporaryName - 1);

StopSignalsHeld::StopSignalsHeld() {
  if (holdDepth++ > 0) return;
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kCleanedSignals) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, &maskBeforeHold);
}

StopSignalsHeld::~StopSignalsHeld() {
  if (--holdDepth > 0) return;
  // A signal that came meanwhile is delivered here.
  pthread_sigmask(SIG_SETMASK, &maskBeforeHold, nullptr);
}

bool beginOutputFile(const char* targetPath, PendingOutput& output) {
  output = PendingOutput{};
  if (std::strlen(targetPath) > kWrittenPathLimit) return failOutput(output, ENAMETOOLONG);
  if (!followLinks(targetPath, output.targetPath)) return failOutput(output, errno);
  struct stat existing;
  if (stat(output.targetPath.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return failOutput(output, EISDIR);
    if (!S_ISREG(existing.st_mode)) {
      // A device, a FIFO or a socket is written to as it is, as compilers write to /dev/null:
      // renaming a file over it would replace it. Not blocking: a FIFO without a reader is an
      // error, not a wait.
      int fd = open(output.targetPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) return failOutput(output, errno);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      output.stream = fdopen(fd, "wb");
      if (!output.stream) {
        int error = errno;
        close(fd);
        return failOutput(output, error);
      }
      output.direct = true;
      return true;
    }
    // The new file takes the old one's permissions and, where the process may, its owner.
    output.keepsAttributes = true;
    output.mode = existing.st_mode & 07777;
    output.owner = existing.st_uid;
    output.group = existing.st_gid;
  }
  std::string pattern = folderOfPath(output.targetPath) + kTemporaryName;
  {
    // No signal may end the process between the file's making and its note for the cleanup.
    StopSignalsHeld held;
    int fd = mkstemp(pattern.data());
    if (fd < 0) return failOutput(output, errno);
    output.watchEntry = watchForSignals(pattern);
    output.stream = output.watchEntry == PendingOutput::kNotWatched ? nullptr : fdopen(fd, "wb");
    if (!output.stream) {
      int error = output.watchEntry == PendingOutput::kNotWatched ? ENOMEM : errno;
      close(fd);
      unlink(pattern.c_str());
      stopWatching(output.watchEntry);
      output.watchEntry = PendingOutput::kNotWatched;
      return failOutput(output, error);
    }
  }
  output.temporaryPath = std::move(pattern);
  return true;
}

namespace {

// Once this much more is written, the disk is asked to start taking it while the rest is still
// being formatted, so that the close waits only for the last of it.
constexpr uint64_t kWritebackStep = uint64_t{4} << 20;

void startWriteback(PendingOutput& output, int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0 || static_cast<uint64_t>(end) - output.writebackAsked < kWritebackStep) return;
  // Only a hint: where the system cannot start it now, the close writes everything.
  (void)sync_file_range(fd, static_cast<off_t>(output.writebackAsked),
                        end - static_cast<off_t>(output.writebackAsked), SYNC_FILE_RANGE_WRITE);
  output.writebackAsked = static_cast<uint64_t>(end);
#else
  (void)output;
  (void)fd;
#endif
}

}  // namespace

bool writeOutputPieces(PendingOutput& output, const std::vector<OutputPiece>& pieces) {
  if (std::fflush(output.stream) != 0) {
    noteOutputError(output, errno);
    return false;
  }
  const int fd = fileno(output.stream);
  std::vector<iovec> parts;
  parts.reserve(pieces.size());
  for (const OutputPiece& piece : pieces) {
    if (piece.size > 0) parts.push_back(iovec{piece.data.get(), piece.size});
  }
#ifdef IOV_MAX
  const size_t mostParts = IOV_MAX;
#else
  const size_t mostParts = 16;
#endif
  size_t next = 0;
  while (next < parts.size()) {
    const int count = static_cast<int>(std::min(mostParts, parts.size() - next));
    ssize_t written = writev(fd, parts.data() + next, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      noteOutputError(output, written < 0 ? errno : EIO);
      return false;
    }
    // A partial write leaves the rest of its pieces for the next call.
    size_t done = static_cast<size_t>(written);
    while (next < parts.size() && done >= parts[next].iov_len) done -= parts[next++].iov_len;
    if (done > 0) {
      parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + done;
      parts[next].iov_len -= done;
    }
  }
  startWriteback(output, fd);
  return true;
}

bool settleOutputFile(PendingOutput& output) {
  int fd = fileno(output.stream);
  bool settled = true;
  if (output.keepsAttributes) {
    settled = fchmod(fd, static_cast<mode_t>(output.mode)) == 0;
    // Only a privileged process may give a file away; the permissions are what matter.
    int ignored = fchown(fd, static_cast<uid_t>(output.owner), static_cast<gid_t>(output.group));
    (void)ignored;
  } else {
    // A plain create would have given the permissions the umask allows, not mkstemp's private
    // ones.
    mode_t mask = umask(0);
    umask(mask);
    settled = fchmod(fd, 0666 & ~mask) == 0;
  }
  // Some file systems report a failed write only when the data reaches the disk.
  settled = fsync(fd) == 0 && settled;
  if (!settled) noteOutputError(output, errno);
  return settled;
}

bool replaceFile(PendingOutput& output) {
  if (std::rename(output.temporaryPath.c_str(), output.targetPath.c_str()) == 0) return true;
  noteOutputError(output, errno);
  return false;
}

bool mayDropCachedPages(const std::string& path, uint64_t bytes) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<uint64_t>(info.st_size) >= bytes;
}

void dropCachedPages(const std::string& path) {
  // Not blocking where the path became a FIFO since it was looked at.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  close(fd);
}

void removeFile(const std::string& path) {
  unlink(path.c_str());
}

void endOutputWatch(PendingOutput& output) {
  stopWatching(output.watchEntry);
  output.watchEntry = PendingOutput::kNotWatched;
}

void keepEarlierFile(PendingOutput& output) {
  output.earlierPath.clear();
  output.madeTarget = false;
  struct stat existing;
  if (lstat(output.targetPath.c_str(), &existing) != 0) {
    output.madeTarget = errno == ENOENT;
    return;
  }
  try {
    // A fresh name from mkstemp, given up again for the link: link() makes no name of its own.
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string name = folderOfPath(output.targetPath) + kTemporaryName;
      int fd = mkstemp(name.data());
      if (fd < 0) return;
      close(fd);
      unlink(name.c_str());
      if (link(output.targetPath.c_str(), name.c_str()) == 0) {
        output.earlierPath = std::move(name);
        return;
      }
      if (errno != EEXIST) return;
    }
  } catch (const std::bad_alloc&) {
    // Without the memory for a name the earlier file only cannot come back.
  }
}

void restoreEarlierFile(PendingOutput& output) {
  if (!output.earlierPath.empty()) {
    std::rename(output.earlierPath.c_str(), output.targetPath.c_str());
  } else if (output.madeTarget) {
    unlink(output.targetPath.c_str());
  }
  output.earlierPath.clear();
  output.madeTarget = false;
}

void dropEarlierFile(PendingOutput& output) {
  if (!output.earlierPath.empty()) unlink(output.earlierPath.c_str());
  output.earlierPath.clear();
  output.madeTarget = false;
}

struct FolderLocks {
  std::vector<int> folders;  // open, each holding its lock
};

void FolderLocksRelease::operator()(FolderLocks* locks) const {
  for (int folder : locks->folders) close(folder);
  delete locks;
}

OutputLocks lockOutputFolders(const std::vector<std::string>& paths) {
  struct Folder {
    dev_t device;
    ino_t inode;
    int descriptor;
    std::string path;
  };
  std::vector<Folder> folders;
  for (const std::string& path : paths) {
    std::string final;
    struct stat info;
    if (!followLinks(path, final)) continue;
    if (stat(final.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) continue;
    std::string folder = folderOfPath(final);
    if (folder.empty()) folder = ".";
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) continue;
    if (fstat(descriptor, &info) != 0 ||
        std::any_of(folders.begin(), folders.end(), [&](const Folder& known) {
          return known.device == info.st_dev && known.inode == info.st_ino;
        })) {
      close(descriptor);
      continue;
    }
    folders.push_back(Folder{info.st_dev, info.st_ino, descriptor, folder});
  }
  std::sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  });
  OutputLocks locks(new FolderLocks);
  bool told = false;
  for (const Folder& folder : folders) {
    locks->folders.push_back(folder.descriptor);
    if (flock(folder.descriptor, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) continue;
    if (!told) printErrorText<Text::waitingForOtherRun>(folder.path.c_str());
    told = true;
    while (flock(folder.descriptor, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  return locks;
}

std::string systemErrorText(int error) {
  return std::strerror(error);
}

bool identifyFile(const std::string& path, FileKey& key) {
  struct stat info;
  if (stat(withoutTrailingSpaces(path.c_str()).c_str(), &info) != 0) return false;
  key.volume = static_cast<uint64_t>(info.st_dev);
  key.file = static_cast<uint64_t>(info.st_ino);
  return true;
}

bool stampFile(const std::string& path, FileStamp& stamp) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct stat info;
  if (stat(withoutTrailingSpaces(path.c_str()).c_str(), &info) != 0) return false;
  constexpr int64_t kNanoseconds = 1000000000;
  stamp.key.volume = static_cast<uint64_t>(info.st_dev);
  stamp.key.file = static_cast<uint64_t>(info.st_ino);
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.written = int64_t{info.st_mtim.tv_sec} * kNanoseconds + info.st_mtim.tv_nsec;
  stamp.changed = int64_t{info.st_ctim.tv_sec} * kNanoseconds + info.st_ctim.tv_nsec;
  stamp.taken = int64_t{now.tv_sec} * kNanoseconds + now.tv_nsec;
  return true;
}

bool stampIsSettled(const FileStamp& stamp) {
  constexpr int64_t kMargin = int64_t{3} * 1000000000;
  // A write after the stamp moves the time of the last write, unless it falls in the same step
  // of the file clock; one that sets that time back moves the change time.
  return stamp.written < stamp.taken - kMargin;
}

void keepFreedMemoryForTheRun() {
#ifdef __GLIBC__
  // Blocks up to this size come from the heap, not from a mapping of their own that is unmapped
  // when freed (each unmapping interrupts every thread of the run); larger ones, the lists of a
  // very large mesh, still get their own.
  constexpr int kLargestFromTheHeap = 512 << 20;
  mallopt(M_MMAP_THRESHOLD, kLargestFromTheHeap);
  // Freed memory at the heap's top stays for the next blocks.
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

std::filesystem::path systemPath(const std::string& bytes) {
  return std::filesystem::path(bytes);
}
