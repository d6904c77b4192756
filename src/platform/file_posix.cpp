#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

bool beginOutputFile(const char* targetPath, PendingOutput& output) {
  output = PendingOutput{};
  // A short name of its own in the target's folder: one derived from the target's name would
  // not fit where the target's name is already as long as the folder allows.
  std::string pattern = targetPath;
  size_t slash = pattern.rfind('/');
  pattern.erase(slash == std::string::npos ? 0 : slash + 1);
  pattern += ".quorvix-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  FILE* stream = fdopen(fd, "wb");
  if (!stream) {
    close(fd);
    unlink(pattern.c_str());
    return false;
  }
  output.stream = stream;
  output.temporaryPath = pattern;
  output.targetPath = targetPath;
  return true;
}

bool settleOutputFile(FILE* stream) {
  // A plain create would have given the permissions the umask allows, not mkstemp's private ones.
  mode_t mask = umask(0);
  umask(mask);
  bool settled = fchmod(fileno(stream), 0666 & ~mask) == 0;
  // Some file systems report a failed write only when the data reaches the disk.
  settled = fsync(fileno(stream)) == 0 && settled;
  return settled;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const std::string& path) {
  unlink(path.c_str());
}

std::filesystem::path systemPath(const std::string& bytes) {
  return std::filesystem::path(bytes);
}
