#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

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
  }
  return false;
}

std::string folderOfPath(const std::string& path) {
  size_t cut = path.find_last_of(kPathSeparators);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

namespace {

// What the system says of two paths: one file, two files, or nothing where either cannot be
// looked at (not there yet, or out of reach).
enum class FileIdentity { same, different, unknown };

FileIdentity compareFiles(const std::string& first, const std::string& second) {
  FileKey a;
  FileKey b;
  if (!identifyFile(first, a) || !identifyFile(second, b)) return FileIdentity::unknown;
  return a == b ? FileIdentity::same : FileIdentity::different;
}

}  // namespace

bool namesOneFile(const std::string& first, const std::string& second) {
  const FileIdentity identity = compareFiles(first, second);
  if (identity != FileIdentity::unknown) return identity == FileIdentity::same;
  // A file that is not there yet: the same place however the path is spelled. Made absolute
  // first, so that a path none of whose parts exist is compared whole.
  std::error_code error;
  auto place = [&error](const std::string& path) {
    std::filesystem::path absolute = std::filesystem::absolute(systemPath(path), error);
    return std::filesystem::weakly_canonical(absolute, error).lexically_normal();
  };
  std::filesystem::path a = place(first);
  if (error) return false;
  std::filesystem::path b = place(second);
  return !error && a == b;
}

bool sameFile(const std::string& first, const std::string& second) {
  return compareFiles(first, second) == FileIdentity::same;
}

bool pathExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(systemPath(path), error);
}
