#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <tuple>

#include "platform.h"
#include "platform_internal.h"

bool loadWholeFile(const char* path, FileBytes& bytes) {
  size_t fileSize = 0;
  switch (readFileStart(path, SIZE_MAX, bytes, fileSize)) {
    case FileReadStatus::ok:
      return true;
    case FileReadStatus::cannotOpen:
      printText<Text::cannotOpenFile>();
      printText<Text::fileName>(path);
      std::fflush(stdout);
      return false;
    case FileReadStatus::shortRead:
      printText<Text::readSizeMismatch>();
      return false;
    case FileReadStatus::noMemory:
      // Not a file to pass over: the run could not go on far without that memory either.
      throw std::bad_alloc();
  }
  return false;
}

std::string folderOfPath(const std::string& path) {
  size_t cut = path.find_last_of(kPathSeparators);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool operator<(const PathKey& first, const PathKey& second) {
  return std::tie(first.exists, first.file, first.place) <
         std::tie(second.exists, second.file, second.place);
}

bool operator==(const PathKey& first, const PathKey& second) {
  return first.exists == second.exists && first.file == second.file && first.place == second.place;
}

bool pathKeyOf(const std::string& path, PathKey& key) {
  key = PathKey{};
  if (identifyFile(path, key.file)) {
    key.exists = true;
    return true;
  }
  // A file that is not there yet: the same place however the path is spelled. Made absolute
  // first, so that a path none of whose parts exist is compared whole.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(systemPath(path), error);
  if (error) return false;
  key.place = std::filesystem::weakly_canonical(absolute, error).lexically_normal();
  return !error;
}

bool namesOneFile(const std::string& first, const std::string& second) {
  PathKey a;
  PathKey b;
  return pathKeyOf(first, a) && pathKeyOf(second, b) && a == b;
}

bool sameFile(const std::string& first, const std::string& second) {
  FileKey a;
  FileKey b;
  return identifyFile(first, a) && identifyFile(second, b) && a == b;
}

bool pathExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(systemPath(path), error);
}
