#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../base/base.h"
#include "platform.h"
#include "platform_internal.h"

namespace {

// The console is a process-wide facility: its encoding and the converted fixed texts are kept
// for the process, as the system's own console code page is.
struct ConsoleState {
  std::atomic<bool> encodingChosen{false};
  TextEncoding encoding = TextEncoding::cp932;
  Language language = Language::japanese;
  std::vector<std::string> cp932Texts = std::vector<std::string>(static_cast<size_t>(Text::count));
  std::vector<std::atomic<bool>> converted =
      std::vector<std::atomic<bool>>(static_cast<size_t>(Text::count));
  int outputError = 0;     // the errno of the first failed write to standard output
  std::mutex conversions;  // the encoding's choice and the texts converted to it
};

// The held output of this thread, while a HeldOutputScope stands.
thread_local HeldOutput* heldOutput = nullptr;

ConsoleState& consoleState() {
  static ConsoleState state;
  return state;
}

}  // namespace

TextEncoding consoleEncoding() {
  ConsoleState& state = consoleState();
  if (!state.encodingChosen.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(state.conversions);
    if (!state.encodingChosen.load(std::memory_order_relaxed)) {
      state.encoding = defaultConsoleEncoding();
      state.encodingChosen.store(true, std::memory_order_release);
    }
  }
  return state.encoding;
}

void setConsoleEncoding(TextEncoding encoding) {
  ConsoleState& state = consoleState();
  std::lock_guard<std::mutex> lock(state.conversions);
  state.encoding = encoding;
  state.encodingChosen.store(true, std::memory_order_release);
}

Language consoleLanguage() {
  return consoleState().language;
}

void setConsoleLanguage(Language language) {
  consoleState().language = language;
}

const char* consoleText(Text key) {
  ConsoleState& state = consoleState();
  // The English texts are ASCII: the same bytes in either encoding.
  if (state.language == Language::english) return textIn(key, Language::english);
  if (consoleEncoding() == TextEncoding::utf8) return textOf(key);
  // Threads reading ahead print too (held back): each text is converted once, under the lock.
  const size_t at = static_cast<size_t>(key);
  if (!state.converted[at].load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(state.conversions);
    if (!state.converted[at].load(std::memory_order_relaxed)) {
      state.cp932Texts[at] = utf8ToCp932(textOf(key));
      state.converted[at].store(true, std::memory_order_release);
    }
  }
  return state.cp932Texts[at].c_str();
}

HeldOutputScope::HeldOutputScope(HeldOutput& held) : previous(heldOutput) {
  heldOutput = &held;
}

HeldOutputScope::~HeldOutputScope() {
  heldOutput = previous;
}

HeldOutput* heldOutputOfThisThread() {
  return heldOutput;
}

void printHeldOutput(const HeldOutput& held) {
  assert(heldOutput == nullptr);
  for (const HeldOutput::Piece& piece : held.pieces) {
    clearProgress();
    if (piece.toStandardError) {
      std::fflush(stdout);
      std::fputs(piece.text.c_str(), stderr);
    } else if (std::fputs(piece.text.c_str(), stdout) == EOF) {
      noteStandardOutputError(errno);
    }
  }
}

void printTextOfOneName(TextOfOneName text, const char* name) {
  if (heldOutput) {
    const char* format = consoleText(text.key);
    const int length = std::snprintf(nullptr, 0, format, name);
    std::string filled(static_cast<size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(filled.data(), filled.size() + 1, format, name);
    heldOutput->pieces.push_back({false, std::move(filled)});
    return;
  }
  clearProgress();
  if (std::fprintf(stdout, consoleText(text.key), name) < 0) noteStandardOutputError(errno);
}

void noteStandardOutputError(int error) {
  ConsoleState& state = consoleState();
  if (state.outputError == 0) state.outputError = error != 0 ? error : EIO;
}

void watchStandardOutput() {
  ignoreBrokenPipes();
  std::clearerr(stdout);
  consoleState().outputError = 0;
}

bool standardOutputWritten(std::string& cause) {
  errno = 0;
  if (std::fflush(stdout) != 0) noteStandardOutputError(errno);
  if (std::ferror(stdout)) noteStandardOutputError(EIO);
  const int error = consoleState().outputError;
  if (error == 0) return true;
  cause = systemErrorText(error);
  return false;
}
