#include "platform.h"
#include "platform_internal.h"

bool loadFileView(const char* path, FileView& view) {
  view = FileView{};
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
