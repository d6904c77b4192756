#include <cstdint>
#include <cstdio>

#include "platform.h"

bool loadWholeFile(const char* path, FileBytes& bytes) {
  bool whole = false;
  return loadFileStart(path, SIZE_MAX, bytes, whole);
}

bool loadFileStart(const char* path, size_t maxBytes, FileBytes& bytes, bool& whole) {
  size_t fileSize = 0;
  switch (readFileStart(path, maxBytes, bytes, fileSize)) {
    case FileReadStatus::ok:
      whole = bytes.size == fileSize;
      return true;
    case FileReadStatus::cannotOpen:
      printText(Text::cannotOpenFile);
      printText(Text::fileName, path);
      std::fflush(stdout);
      return false;
    case FileReadStatus::shortRead:
      printText(Text::readSizeMismatch);
      return false;
  }
  return false;
}
