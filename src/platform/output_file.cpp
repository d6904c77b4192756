#include <cstdio>
#include <string>

#include "platform.h"
#include "platform_internal.h"

bool finishOutputFile(PendingOutput& output) {
  if (!output.stream) return false;
  bool written = std::fflush(output.stream) == 0 && !std::ferror(output.stream);
  written = settleOutputFile(output.stream) && written;
  written = std::fclose(output.stream) == 0 && written;
  output.stream = nullptr;
  // Only a file known to be whole replaces the target.
  if (written && replaceFile(output.temporaryPath, output.targetPath)) return true;
  removeFile(output.temporaryPath);
  return false;
}

void discardOutputFile(PendingOutput& output) {
  if (output.stream) std::fclose(output.stream);
  output.stream = nullptr;
  if (!output.temporaryPath.empty()) removeFile(output.temporaryPath);
  output.temporaryPath.clear();
}
