/*
 * Carries a set of output files from their temporary names to their targets, so that either all of
 * them are replaced or the earlier files are put back as far as they were kept. closeOutputs comes
 * first, then placeOutputs, which expects each output closed; finishOutputFile runs both for one
 * output. Failures end in discardOutputFile, which the destructor calls too. A separate part drops
 * cached pages on a thread that is joined before its handle goes.
 */
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform.h"
#include "platform_internal.h"

PendingOutput::PendingOutput(PendingOutput&& other) noexcept {
  *this = std::move(other);
}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this == &other) return *this;
  discardOutputFile(*this);
  stream = std::exchange(other.stream, nullptr);
  temporaryPath = std::move(other.temporaryPath);
  // A moved-from string may still hold text, and the source's destructor would then remove the
  // file this output now owns.
  other.temporaryPath.clear();
  targetPath = std::move(other.targetPath);
  direct = other.direct;
  keepsAttributes = other.keepsAttributes;
  mode = other.mode;
  owner = other.owner;
  group = other.group;
  failure = std::move(other.failure);
  watchEntry = std::exchange(other.watchEntry, kNotWatched);
  closed = other.closed;
  earlierPath = std::move(other.earlierPath);
  other.earlierPath.clear();
  madeTarget = other.madeTarget;
  writebackAsked = other.writebackAsked;
  return *this;
}

PendingOutput::~PendingOutput() {
  discardOutputFile(*this);
}

ReplacedFilesDrop& ReplacedFilesDrop::operator=(ReplacedFilesDrop&& other) noexcept {
  // Joined first, because assigning over a std::thread that is still joinable ends the process.
  finishDroppingReplacedFiles(*this);
  thread = std::move(other.thread);
  return *this;
}

ReplacedFilesDrop::~ReplacedFilesDrop() {
  finishDroppingReplacedFiles(*this);
}

ReplacedFilesDrop startDroppingReplacedFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> large;
  for (const std::string& path : paths) {
    if (mayDropCachedPages(path, kLeastDroppedFileBytes)) large.push_back(path);
  }
  ReplacedFilesDrop drop;
  if (large.empty()) return drop;
  // A signal reaches the thread that writes, as with the pool's threads.
  StopSignalsHeld held;
  try {
    // The thread owns its list of paths, so the caller's vector may go while it runs.
    drop.thread = std::thread([large = std::move(large)] {
      for (const std::string& path : large) dropCachedPages(path);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the pages go when the files are replaced.
  }
  return drop;
}

void finishDroppingReplacedFiles(ReplacedFilesDrop& drop) {
  if (drop.thread.joinable()) drop.thread.join();
}

void noteOutputError(PendingOutput& output, int error) {
  // The first failure stays, so errors met while cleaning up don't hide the cause; an error of 0
  // notes nothing.
  if (output.failure.empty() && error != 0) output.failure = systemErrorText(error);
}

bool failOutput(PendingOutput& output, int error) {
  noteOutputError(output, error);
  return false;
}

bool closeOutputFile(PendingOutput& output) {
  // A repeated close does no work and gives the earlier result, which lets finishOutputFile take
  // an output closed before.
  if (!output.stream) return output.closed;
  // Cleared so that a write error remembered by the stream, with no errno from this flush, is
  // noted as EIO and not as some stale error.
  errno = 0;
  bool written = std::fflush(output.stream) == 0 && !std::ferror(output.stream);
  if (!written) noteOutputError(output, errno != 0 ? errno : EIO);
  // A file gets its data on the disk and its permissions first.
  if (!output.direct) written = settleOutputFile(output) && written;
  if (std::fclose(output.stream) != 0) {
    noteOutputError(output, errno);
    written = false;
  }
  // fclose ends the stream even when it fails, so the pointer must go before discardOutputFile
  // could close it again.
  output.stream = nullptr;
  output.closed = written;
  if (!written) discardOutputFile(output);
  return written;
}

bool closeOutputs(const std::vector<PendingOutput*>& outputs, size_t& failed) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (closeOutputFile(*outputs[i])) continue;
    failed = i;
    for (PendingOutput* output : outputs) discardOutputFile(*output);
    return false;
  }
  return true;
}

bool placeOutputs(const std::vector<PendingOutput*>& outputs, size_t& failed) {
  StopSignalsHeld held;
  // Only a rename after it can fail and call for an output's earlier file back.
  for (size_t i = 0; i + 1 < outputs.size(); ++i) {
    if (!outputs[i]->direct) keepEarlierFile(*outputs[i]);
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    PendingOutput& output = *outputs[i];
    assert(output.closed);
    // Only a file known to be whole replaces the target.
    if (output.direct || replaceFile(output)) {
      output.temporaryPath.clear();
      continue;
    }
    failed = i;
    // With three outputs and the second failing, i is 1: output 0 gets its earlier file back,
    // outputs 1 and 2 drop theirs, then all are discarded.
    for (size_t k = i; k-- > 0;) restoreEarlierFile(*outputs[k]);
    for (size_t k = i; k < outputs.size(); ++k) dropEarlierFile(*outputs[k]);
    for (PendingOutput* discarded : outputs) discardOutputFile(*discarded);
    return false;
  }
  for (PendingOutput* output : outputs) {
    dropEarlierFile(*output);
    endOutputWatch(*output);
  }
  return true;
}

bool finishOutputFile(PendingOutput& output) {
  const std::vector<PendingOutput*> one = {&output};
  size_t failed = 0;
  return closeOutputs(one, failed) && placeOutputs(one, failed);
}

void discardOutputFile(PendingOutput& output) {
  if (output.stream) std::fclose(output.stream);
  output.stream = nullptr;
  output.closed = false;
  // Removed before the watch ends, so a signal in between still finds the file noted. After a
  // successful rename the path is empty and the target stays.
  if (!output.temporaryPath.empty()) removeFile(output.temporaryPath);
  output.temporaryPath.clear();
  endOutputWatch(output);
}
