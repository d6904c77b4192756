#include <cstdio>
#include <string>

#include "platform.h"
#include "platform_internal.h"

namespace {

// The progress line is the console's, process-wide like the console itself.
struct ProgressState {
  bool asked = false;
  ProgressTerminal terminal = ProgressTerminal::none;
  bool shown = false;
  size_t widest = 0;  // bytes of the widest line shown since the last clear
};

ProgressState& progressState() {
  static ProgressState state;
  return state;
}

ProgressTerminal progressTerminal() {
  ProgressState& state = progressState();
  if (!state.asked) {
    state.terminal = standardErrorTerminal();
    state.asked = true;
  }
  return state.terminal;
}

void writeToStandardError(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool progressLineShown() {
  return progressTerminal() != ProgressTerminal::none;
}

void showProgressLine(const std::string& line) {
  ProgressState& state = progressState();
  if (progressTerminal() == ProgressTerminal::none) return;
  // What went to standard output before comes first on a console showing both.
  std::fflush(stdout);
  std::string bytes = "\r" + line;
  if (state.terminal == ProgressTerminal::erasing) {
    bytes += "\x1b[K";
  } else if (line.size() < state.widest) {
    // A byte of CP932 text is a column: spaces as many as the bytes cover what is left.
    bytes.append(state.widest - line.size(), ' ');
  }
  writeToStandardError(bytes);
  state.shown = true;
  if (line.size() > state.widest) state.widest = line.size();
}

void clearProgress() {
  ProgressState& state = progressState();
  if (!state.shown) return;
  writeToStandardError(state.terminal == ProgressTerminal::erasing
                           ? std::string("\r\x1b[K")
                           : "\r" + std::string(state.widest, ' ') + "\r");
  state.shown = false;
  state.widest = 0;
}
