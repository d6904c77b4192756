#include <cerrno>
#include <cstdio>
#include <string>

#include "platform.h"
#include "platform_internal.h"

void noteOutputError(PendingOutput& output, int error) {
  if (output.failure.empty() && error != 0) output.failure = systemErrorText(error);
}

bool failOutput(PendingOutput& output, int error) {
  noteOutputError(output, error);
  return false;
}

bool closeOutputFile(PendingOutput& output) {
  if (!output.stream) return output.closed;
  errno = 0;
  bool written = std::fflush(output.stream) == 0 && !std::ferror(output.stream);
  if (!written) noteOutputError(output, errno);
  if (output.direct) {
    written = std::fclose(output.stream) == 0 && written;
    output.stream = nullptr;
    output.closed = written;
    return written;
  }
  written = settleOutputFile(output) && written;
  if (std::fclose(output.stream) != 0) {
    noteOutputError(output, errno);
    written = false;
  }
  output.stream = nullptr;
  output.closed = written;
  if (!written) {
    removeFile(output.temporaryPath);
    output.temporaryPath.clear();
    endOutputWatch(output);
  }
  return written;
}

bool finishOutputFile(PendingOutput& output) {
  if (!closeOutputFile(output)) return false;
  if (output.direct) return true;
  // Only a file known to be whole replaces the target.
  const bool replaced = replaceFile(output);
  if (!replaced) removeFile(output.temporaryPath);
  output.temporaryPath.clear();
  endOutputWatch(output);
  return replaced;
}

void discardOutputFile(PendingOutput& output) {
  if (output.stream) std::fclose(output.stream);
  output.stream = nullptr;
  if (!output.temporaryPath.empty()) removeFile(output.temporaryPath);
  output.temporaryPath.clear();
  output.closed = false;
  if (!output.direct) endOutputWatch(output);
}
