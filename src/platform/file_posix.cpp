#include <fcntl.h>
#include <signal.h>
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
#include <cstring>
#include <mutex>
#include <new>
#include <string>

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
    return FileReadStatus::shortRead;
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

// The one output that may be pending when a signal ends the process: its temporary file's
// path, ready before the write starts, so that the handler only has to unlink it.
// The outputs that may be pending when a signal ends the process (a model and its atlas pages):
// their temporary files' paths, ready before each write starts, so that the handler only has to
// unlink them.
constexpr size_t kWatchedOutputs = 64;
char pendingPaths[kWatchedOutputs][4096];
volatile sig_atomic_t pendingSet[kWatchedOutputs] = {};
size_t watchedCount = 0;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];

void removePendingAndRaise(int signal) {
  for (size_t slot = 0; slot < kWatchedOutputs; ++slot) {
    if (pendingSet[slot]) unlink(pendingPaths[slot]);
    pendingSet[slot] = 0;
  }
  // End the way the signal ends a process, so that the caller sees it.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  raise(signal);
}

// Notes a temporary file for the handler; the slot it took, or -1 when none was free.
int watchForSignals(const std::string& temporaryPath) {
  if (temporaryPath.size() >= sizeof pendingPaths[0]) return -1;
  int slot = -1;
  for (size_t i = 0; i < kWatchedOutputs && slot < 0; ++i) {
    if (!pendingSet[i]) slot = static_cast<int>(i);
  }
  if (slot < 0) return -1;
  std::memcpy(pendingPaths[slot], temporaryPath.c_str(), temporaryPath.size() + 1);
  pendingSet[slot] = 1;
  if (watchedCount++ > 0) return slot;
  struct sigaction cleaning {};
  cleaning.sa_handler = removePendingAndRaise;
  sigemptyset(&cleaning.sa_mask);
  for (size_t i = 0; i < 3; ++i) {
    sigaction(kCleanedSignals[i], nullptr, &previousActions[i]);
    // A signal the run was started to ignore (nohup, a background job) stays ignored.
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    sigaction(kCleanedSignals[i], &cleaning, nullptr);
  }
  return slot;
}

// Holds the cleaned signals back while the temporary file is made and its path recorded, so
// that none can end the process in between and leave the file behind.
sigset_t holdSignals() {
  sigset_t held;
  sigset_t previous;
  sigemptyset(&held);
  for (int signal : kCleanedSignals) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &previous);
  return previous;
}

void stopWatching(int slot) {
  if (slot < 0 || !pendingSet[slot]) return;
  pendingSet[slot] = 0;
  if (--watchedCount > 0) return;
  for (size_t i = 0; i < 3; ++i) sigaction(kCleanedSignals[i], &previousActions[i], nullptr);
}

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

bool beginOutputFile(const char* targetPath, PendingOutput& output) {
  output = PendingOutput{};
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
  // A short name of its own in the target's folder: one derived from the target's name would
  // not fit where the target's name is already as long as the folder allows.
  std::string pattern = folderOfPath(output.targetPath) + ".quorvix-XXXXXX";
  sigset_t previous = holdSignals();
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    int error = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return failOutput(output, error);
  }
  output.watchSlot = watchForSignals(pattern);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  FILE* stream = fdopen(fd, "wb");
  if (!stream) {
    int error = errno;
    close(fd);
    unlink(pattern.c_str());
    stopWatching(output.watchSlot);
    output.watchSlot = -1;
    return failOutput(output, error);
  }
  output.stream = stream;
  output.temporaryPath = pattern;
  return true;
}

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

void removeFile(const std::string& path) {
  unlink(path.c_str());
}

void endOutputWatch(PendingOutput& output) {
  stopWatching(output.watchSlot);
  output.watchSlot = -1;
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

std::filesystem::path systemPath(const std::string& bytes) {
  return std::filesystem::path(bytes);
}
