// What the fuzz targets share: a private work folder in memory-backed storage, whole-file writes,
// and the check that a call left nothing behind in the folder but the files it may make.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace fuzz {

// A folder of its own per process, removed with its files at exit. Writes there cost little:
// the writer syncs every file it finishes, which a disk-backed folder would make slow.
inline const std::string& workFolder() {
  static const std::string folder = [] {
    const char* base = std::getenv("QUORVIX_FUZZ_TMP");
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/quorvix-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  return folder;
}

inline std::set<std::string> folderNames() {
  std::set<std::string> names;
  if (DIR* dir = opendir(workFolder().c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.insert(entry->d_name);
      }
    }
    closedir(dir);
  }
  return names;
}

inline void removeFolder() {
  for (const std::string& name : folderNames()) unlink((workFolder() + "/" + name).c_str());
  rmdir(workFolder().c_str());
}

inline std::string pathIn(const char* name) {
  return workFolder() + "/" + name;
}

inline void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

inline std::string readBytes(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
  }
  return bytes;
}

// Aborts, so that the fuzzer keeps the input, when the folder holds a name not in `allowed`:
// a temporary file left behind, or an output where there must be none.
inline void expectOnly(const std::set<std::string>& allowed) {
  for (const std::string& name : folderNames()) {
    if (!allowed.count(name)) {
      std::fprintf(stderr, "left behind in the work folder: %s\n", name.c_str());
      std::abort();
    }
  }
}

// Console output goes nowhere; standard input is at its end unless a target gives it bytes.
inline void quietConsole() {
  if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "r", stdin)) {
    std::abort();
  }
  // Made first, so that the folder's name outlives the handler that removes it.
  workFolder();
  std::atexit(removeFolder);
}

// Makes `bytes` the whole of standard input.
inline void provideStdin(const uint8_t* data, size_t size) {
  const std::string path = pathIn("stdin");
  writeBytes(path, data, size);
  if (!std::freopen(path.c_str(), "rb", stdin)) std::abort();
  unlink(path.c_str());
}

}  // namespace fuzz
