#include "platform.h"
#include "platform_internal.h"

bool loadFileView(const char* path, FileView& view) {
  view = FileView{};
  size_t fileSize = 0;
  if (readFileStart(path, kLargestReadFileView, view.copy, fileSize) == FileReadStatus::ok &&
      fileSize == view.copy.size) {
    view.data = view.copy.data.get();
    view.size = view.copy.size;
    return true;
  }
  view.copy = FileBytes{};
  if (mapWholeFile(path, view)) return true;
  if (!loadWholeFile(path, view.copy)) return false;
  view.data = view.copy.data.get();
  view.size = view.copy.size;
  return true;
}

bool fileViewShrank(const FileView& view) {
  return view.mapping && mappingShrank(*view.mapping);
}

void releaseViewBefore(const FileView& view, const char* upTo) {
  if (view.mapping) releaseMappedBefore(*view.mapping, upTo);
}
