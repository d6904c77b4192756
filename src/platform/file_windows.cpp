#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "platform_internal.h"

namespace {

// A short name of its own in the target's folder, as on POSIX: its six characters are drawn by
// uniqueName, and the file is made only where no file of that name is.
constexpr char kTemporaryName[] = ".quorvix-XXXXXX";
constexpr size_t kUniqueLength = 6;

// The prefix that lifts MAX_PATH from a path, the longer one for a UNC path.
constexpr size_t kLongPrefixLength = sizeof "\\\\?\\UNC\\" - 1;

// A path of the run's bytes (the ANSI code page) as the wide functions take it, whatever its
// length: a short one as it stands (a device's name among them), a longer one made absolute
// behind the prefix that lifts MAX_PATH.
std::wstring systemOutputPath(const std::string& path) {
  const int size = static_cast<int>(path.size());
  const int count = MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), size, wide.data(), count);
  if (wide.size() < MAX_PATH || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const DWORD room = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (room == 0) return wide;
  std::wstring full(room, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), room, full.data(), nullptr);
  if (length == 0 || length >= room) return wide;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Six characters for a fresh temporary name, different for each call in a process and, with
// the process's identity and the clock mixed in, between processes.
std::string uniqueName() {
  static volatile LONG calls = 0;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  uint64_t state = (uint64_t{GetCurrentProcessId()} << 32) ^ static_cast<uint64_t>(now.QuadPart) ^
                   (static_cast<uint64_t>(InterlockedIncrement(&calls)) * 0x9E3779B97F4A7C15u);
  // Names are told apart without regard to case: lower-case letters and digits only.
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(kUniqueLength, 'a');
  for (char& c : name) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    c = kDigits[(state >> 33) % (sizeof kDigits - 1)];
  }
  return name;
}

// A fresh name beside the target, of kTemporaryName's length.
std::string temporaryNameBeside(const std::string& targetPath) {
  std::string name = folderOfPath(targetPath) + kTemporaryName;
  name.replace(name.size() - kUniqueLength, kUniqueLength, uniqueName());
  return name;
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
    return FileReadStatus::noMemory;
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

// A mapped file, with the handle that keeps other programs from writing it while it is read.
struct MappedFile {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE section = nullptr;
  void* view = nullptr;
};

bool mapWholeFile(const char* path, FileView& view) {
  // The sharing rules of the read: others may read the file, none may write it meanwhile.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_READONLY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  auto mapping = std::unique_ptr<MappedFile, MappedFileRelease>(new MappedFile);
  mapping->file = file;
  LARGE_INTEGER size;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  // A file that fills its last page has no zero behind it in a view, and one of 4 GiB or more
  // is refused whole by the read: both are left to the read.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart <= 0 ||
      size.QuadPart >= (LONGLONG{1} << 32) || size.QuadPart % system.dwPageSize == 0) {
    return false;
  }
  mapping->section = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping->section) return false;
  mapping->view = MapViewOfFile(mapping->section, FILE_MAP_READ, 0, 0, 0);
  if (!mapping->view) return false;
  view.data = static_cast<const char*>(mapping->view);
  view.size = static_cast<size_t>(size.QuadPart);
  view.mapping = std::move(mapping);
  return true;
}

void releaseMappedBefore(MappedFile&, const char*) {
  // The system trims a process's working set by itself.
}

bool mappingShrank(const MappedFile&) {
  // No program may write the file while its handle is open, so it cannot be cut short.
  return false;
}

void MappedFileRelease::operator()(MappedFile* mapping) const {
  if (mapping->view) UnmapViewOfFile(mapping->view);
  if (mapping->section) CloseHandle(mapping->section);
  if (mapping->file != INVALID_HANDLE_VALUE) CloseHandle(mapping->file);
  delete mapping;
}

namespace {

// The temporary files an interrupted or closed console must remove before the process ends. The
// system runs the control handler on a thread of its own, so the table and the stop-signal hold
// share one lock: the handler waits for a hold to end, then removes what is pending and keeps
// the lock, so that nothing new is made before the process ends.
struct PendingFiles {
  CRITICAL_SECTION lock;
  std::vector<std::wstring> paths;  // as the system takes them; empty where free
  std::vector<size_t> freeEntries;
  PendingFiles() { InitializeCriticalSection(&lock); }
};

PendingFiles& pendingFiles() {
  static PendingFiles files;
  return files;
}

volatile LONG stopEventCame = 0;
thread_local int holdDepth = 0;

BOOL WINAPI removePending(DWORD) {
  InterlockedExchange(&stopEventCame, 1);
  PendingFiles& files = pendingFiles();
  EnterCriticalSection(&files.lock);
  for (const std::wstring& path : files.paths) {
    if (!path.empty()) DeleteFileW(path.c_str());
  }
  // Not handled: the system's own handler then ends the process as it would have.
  return FALSE;
}

void watchConsoleEvents() {
  static const bool installed = SetConsoleCtrlHandler(removePending, TRUE) != 0;
  (void)installed;
}

size_t watchForSignals(const std::string& temporaryPath) {
  watchConsoleEvents();
  PendingFiles& files = pendingFiles();
  StopSignalsHeld held;
  try {
    if (files.freeEntries.empty()) {
      // Room for every entry to be freed, so that freeing one never allocates.
      if (files.freeEntries.capacity() <= files.paths.size()) {
        files.freeEntries.reserve(2 * files.paths.size() + 16);
      }
      files.paths.emplace_back();
      files.freeEntries.push_back(files.paths.size() - 1);
    }
    const size_t entry = files.freeEntries.back();
    files.paths[entry] = systemOutputPath(temporaryPath);
    files.freeEntries.pop_back();
    return entry;
  } catch (const std::bad_alloc&) {
    return PendingOutput::kNotWatched;
  }
}

void stopWatching(size_t entry) {
  if (entry == PendingOutput::kNotWatched) return;
  PendingFiles& files = pendingFiles();
  StopSignalsHeld held;
  files.paths[entry].clear();
  // Room for it was kept when the entry was made.
  files.freeEntries.push_back(entry);
}

std::string lastErrorText() {
  DWORD error = GetLastError();
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length > 0 && text ? std::string(text, length) : std::to_string(error);
  if (text) LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) {
    words.pop_back();
  }
  return words;
}

bool failWithLastError(PendingOutput& output) {
  if (output.failure.empty()) output.failure = lastErrorText();
  return false;
}

}  // namespace

const size_t kWrittenPathLimit = 32767 - 1 - kLongPrefixLength - (sizeof kTemporaryName - 1);

bool beginOutputFile(const char* targetPath, PendingOutput& output) {
  output = PendingOutput{};
  if (std::strlen(targetPath) > kWrittenPathLimit) return failOutput(output, ENAMETOOLONG);
  output.targetPath = targetPath;
  const std::wstring target = systemOutputPath(output.targetPath);
  // A folder is refused before anything is written, as the rename over it would be.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return failOutput(output, EISDIR);
  }
  // NUL, CON and the other devices are written to as they are: a rename cannot replace them.
  HANDLE existing = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    bool device = GetFileType(existing) != FILE_TYPE_DISK;
    CloseHandle(existing);
    if (device) {
      output.stream = _wfopen(target.c_str(), L"wb");
      if (!output.stream) return failOutput(output, errno);
      output.direct = true;
      return true;
    }
  }
  // In the target's folder, so that the final rename stays on one volume and replaces in place.
  // Deleting is shared, so that an interrupted run can remove the file while it is open.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = temporaryNameBeside(output.targetPath);
    HANDLE file = INVALID_HANDLE_VALUE;
    {
      // No event may end the process between the file's making and its note for the cleanup.
      StopSignalsHeld held;
      file = CreateFileW(systemOutputPath(temporary).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) output.watchEntry = watchForSignals(temporary);
    }
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return failWithLastError(output);
    }
    output.temporaryPath = std::move(temporary);
    // Binary: the writer already puts CR LF where it wants them; text mode would double the CR.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    if (descriptor < 0) CloseHandle(file);
    output.stream = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
    if (!output.stream && descriptor >= 0) _close(descriptor);
    if (!output.stream || output.watchEntry == PendingOutput::kNotWatched) {
      const int error = output.stream ? ENOMEM : errno;
      discardOutputFile(output);
      return failOutput(output, error);
    }
    return true;
  }
  return failOutput(output, EEXIST);
}

bool writeOutputPieces(PendingOutput& output, const std::vector<OutputPiece>& pieces) {
  if (std::fflush(output.stream) != 0) {
    noteOutputError(output, errno);
    return false;
  }
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output.stream)));
  for (const OutputPiece& piece : pieces) {
    const char* data = piece.data.get();
    size_t left = piece.size;
    while (left > 0) {
      DWORD chunk = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
        return failWithLastError(output);
      }
      data += written;
      left -= written;
    }
  }
  return true;
}

bool settleOutputFile(PendingOutput& output) {
  // Some file systems report a failed write only when the data reaches the disk.
  if (_commit(_fileno(output.stream)) == 0) return true;
  noteOutputError(output, errno);
  return false;
}

bool replaceFile(PendingOutput& output) {
  if (MoveFileExW(systemOutputPath(output.temporaryPath).c_str(),
                  systemOutputPath(output.targetPath).c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
    return true;
  }
  return failWithLastError(output);
}

bool mayDropCachedPages(const std::string&, uint64_t) {
  // Windows gives no way to drop one file's cached pages.
  return false;
}

void dropCachedPages(const std::string&) {}

void removeFile(const std::string& path) {
  DeleteFileW(systemOutputPath(path).c_str());
}

void endOutputWatch(PendingOutput& output) {
  stopWatching(output.watchEntry);
  output.watchEntry = PendingOutput::kNotWatched;
}

StopSignalsHeld::StopSignalsHeld() {
  watchConsoleEvents();
  ++holdDepth;
  EnterCriticalSection(&pendingFiles().lock);
}

StopSignalsHeld::~StopSignalsHeld() {
  LeaveCriticalSection(&pendingFiles().lock);
  // An event that came meanwhile ends the process now: its handler has the lock.
  if (--holdDepth == 0 && stopEventCame) Sleep(INFINITE);
}

void keepEarlierFile(PendingOutput& output) {
  output.earlierPath.clear();
  output.madeTarget = false;
  try {
    const std::wstring target = systemOutputPath(output.targetPath);
    if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      output.madeTarget = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      return;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string name = temporaryNameBeside(output.targetPath);
      if (CreateHardLinkW(systemOutputPath(name).c_str(), target.c_str(), nullptr)) {
        output.earlierPath = std::move(name);
        return;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
  } catch (const std::bad_alloc&) {
    // Without the memory for a name the earlier file only cannot come back.
  }
}

void restoreEarlierFile(PendingOutput& output) {
  if (!output.earlierPath.empty()) {
    MoveFileExW(systemOutputPath(output.earlierPath).c_str(),
                systemOutputPath(output.targetPath).c_str(), MOVEFILE_REPLACE_EXISTING);
  } else if (output.madeTarget) {
    DeleteFileW(systemOutputPath(output.targetPath).c_str());
  }
  output.earlierPath.clear();
  output.madeTarget = false;
}

void dropEarlierFile(PendingOutput& output) {
  if (!output.earlierPath.empty()) DeleteFileW(systemOutputPath(output.earlierPath).c_str());
  output.earlierPath.clear();
  output.madeTarget = false;
}

std::string systemErrorText(int error) {
  return std::strerror(error);
}

namespace {

bool keyOfHandle(HANDLE file, FileKey& key) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  key.volume = info.dwVolumeSerialNumber;
  key.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// Opens the lock file at `path` and locks it, waiting (said once, through `told`) while another
// run holds it. The run that held it removes it on its way out, so the lock counts only once the
// file locked is still the one at the path; INVALID_HANDLE_VALUE when no lock can be had.
HANDLE lockFileAt(const std::string& path, const std::string& folder, bool& told) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    HANDLE file = CreateFileW(systemOutputPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      // Denied while the run that held it removes it: there is a new one in a moment.
      if (GetLastError() != ERROR_ACCESS_DENIED) return INVALID_HANDLE_VALUE;
      Sleep(1);
      continue;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
      if (GetLastError() != ERROR_LOCK_VIOLATION) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
      }
      if (!told) printErrorText<Text::waitingForOtherRun>(folder.c_str());
      told = true;
      if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
      }
    }
    FileKey held;
    FileKey named;
    if (keyOfHandle(file, held) && identifyFile(path, named) && held == named) return file;
    CloseHandle(file);
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool identifyFile(const std::string& path, FileKey& key) {
  HANDLE file = CreateFileW(systemOutputPath(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = keyOfHandle(file, key);
  CloseHandle(file);
  return known;
}

bool stampFile(const std::string& path, FileStamp& stamp) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  HANDLE file = CreateFileW(systemOutputPath(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!known) return false;
  const auto ticks = [](DWORD high, DWORD low) {
    return static_cast<int64_t>((uint64_t{high} << 32) | low);
  };
  stamp.key.volume = info.dwVolumeSerialNumber;
  stamp.key.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp.written = ticks(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  stamp.changed = 0;
  stamp.taken = ticks(now.dwHighDateTime, now.dwLowDateTime);
  return true;
}

void keepFreedMemoryForTheRun() {}

bool stampIsSettled(const FileStamp& stamp) {
  constexpr int64_t kMargin = int64_t{3} * 10000000;  // in 100 ns ticks
  return stamp.written < stamp.taken - kMargin;
}

struct FolderLocks {
  struct Held {
    HANDLE file;
    std::string path;
    size_t watchEntry;  // an interrupted run removes it too
  };
  std::vector<Held> files;
};

void FolderLocksRelease::operator()(FolderLocks* locks) const {
  for (auto held = locks->files.rbegin(); held != locks->files.rend(); ++held) {
    // Removed while still locked, so that a run waiting for it finds it gone and locks anew.
    DeleteFileW(systemOutputPath(held->path).c_str());
    CloseHandle(held->file);
    stopWatching(held->watchEntry);
  }
  delete locks;
}

OutputLocks lockOutputFolders(const std::vector<std::string>& paths) {
  struct Folder {
    FileKey key;
    std::string path;
  };
  std::vector<Folder> folders;
  for (const std::string& path : paths) {
    // NUL, CON and the other devices are written to as they are.
    HANDLE existing =
        CreateFileW(systemOutputPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
      const bool device = GetFileType(existing) != FILE_TYPE_DISK;
      CloseHandle(existing);
      if (device) continue;
    }
    Folder folder{FileKey{}, folderOfPath(path)};
    const std::string opened =
        folder.path.empty() || folder.path.back() == ':' ? folder.path + "." : folder.path;
    if (!identifyFile(opened, folder.key)) continue;
    if (std::any_of(folders.begin(), folders.end(),
                    [&](const Folder& known) { return known.key == folder.key; })) {
      continue;
    }
    folders.push_back(folder);
  }
  std::sort(folders.begin(), folders.end(),
            [](const Folder& a, const Folder& b) { return a.key < b.key; });
  OutputLocks locks(new FolderLocks);
  bool told = false;
  for (const Folder& folder : folders) {
    const std::string path = folder.path + ".quorvix-lock";
    HANDLE file = lockFileAt(path, folder.path.empty() ? "." : folder.path, told);
    if (file == INVALID_HANDLE_VALUE) continue;
    locks->files.push_back(FolderLocks::Held{file, path, watchForSignals(path)});
  }
  return locks;
}

std::filesystem::path systemPath(const std::string& bytes) {
  int size = static_cast<int>(bytes.size());
  int count = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), count);
  return std::filesystem::path(wide);
}
