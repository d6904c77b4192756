#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "platform.h"
#include "platform_internal.h"

namespace {

// The folder a temporary file beside `path` goes in, as GetTempFileNameA takes it.
std::string folderOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) return ".";
  // "C:name" lives in drive C's current folder, not in its root.
  if (path[cut] == ':') return path.substr(0, cut + 1) + ".";
  return path.substr(0, cut + 1);
}

}  // namespace

FileReadStatus readFileStart(const char* path, size_t maxBytes, FileBytes& bytes,
                             size_t& fileSize) {
  // The path goes to the system as given, so its own rules apply (trailing spaces are ignored).
  // Read sharing only: a file that another program has open for writing is refused rather than
  // read while it may be changing.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_READONLY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileReadStatus::cannotOpen;
  // A console or a pipe opened by name would wait for input that may never come.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return FileReadStatus::cannotOpen;
  }
  DWORD sizeHigh = 0;
  DWORD size = GetFileSize(file, &sizeHigh);
  // 4 GiB or more cannot be read in one call; such a file is not read in part either.
  if (sizeHigh != 0 || (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)) {
    CloseHandle(file);
    return FileReadStatus::shortRead;
  }
  fileSize = size;
  if (maxBytes < size) size = static_cast<DWORD>(maxBytes);
  std::unique_ptr<char[]> data(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
  if (!data) {
    CloseHandle(file);
    return FileReadStatus::shortRead;
  }
  data[size] = '\0';
  DWORD done = 0;
  // Only the count tells whether the whole file arrived.
  (void)ReadFile(file, data.get(), size, &done, nullptr);
  CloseHandle(file);
  if (done != size) return FileReadStatus::shortRead;
  bytes.data = std::move(data);
  bytes.size = size;
  return FileReadStatus::ok;
}

bool beginOutputFile(const char* targetPath, PendingOutput& output) {
  output = PendingOutput{};
  // In the target's folder, so that the final rename stays on one volume and replaces in place.
  char temporary[MAX_PATH];
  if (GetTempFileNameA(folderOf(targetPath).c_str(), "qvx", 0, temporary) == 0) return false;
  // Binary: the writer already puts CR LF where it wants them; text mode would double the CR.
  FILE* stream = std::fopen(temporary, "wb");
  if (!stream) {
    DeleteFileA(temporary);
    return false;
  }
  output.stream = stream;
  output.temporaryPath = temporary;
  output.targetPath = targetPath;
  return true;
}

bool settleOutputFile(FILE* stream) {
  // Some file systems report a failed write only when the data reaches the disk.
  return _commit(_fileno(stream)) == 0;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void removeFile(const std::string& path) {
  DeleteFileA(path.c_str());
}

std::filesystem::path systemPath(const std::string& bytes) {
  int size = static_cast<int>(bytes.size());
  int count = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), count);
  return std::filesystem::path(wide);
}
