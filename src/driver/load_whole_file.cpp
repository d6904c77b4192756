/*
 * Loads a file through readWholeFile and turns its status into true, or into a printed error and
 * false; a failed open also names the path.
 */
#include <cstdio>

#include "driver.h"

bool loadWholeFile(const char* path, FileBytes& bytes) {
  switch (readWholeFile(path, bytes)) {
    case FileReadStatus::ok:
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
