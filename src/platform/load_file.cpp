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
      consolePrint("Error : 指定されたファイルの読み込みに失敗しました\n");
      consolePrint("File Name : %s\n", path);
      std::fflush(stdout);
      return false;
    case FileReadStatus::shortRead:
      consolePrint("Error : 読み込みサイズとサイズが一致していません\n");
      return false;
  }
  return false;
}
