#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "../base/base.h"
#include "platform.h"
#include "platform_internal.h"

namespace {

// The console is a process-wide facility: its encoding and the converted fixed texts are kept
// for the process, as the system's own console code page is.
struct ConsoleState {
  bool encodingChosen = false;
  TextEncoding encoding = TextEncoding::cp932;
  Language language = Language::japanese;
  std::vector<std::string> cp932Texts = std::vector<std::string>(static_cast<size_t>(Text::count));
  std::vector<bool> converted = std::vector<bool>(static_cast<size_t>(Text::count), false);
  int outputError = 0;  // the errno of the first failed write to standard output
};

ConsoleState& consoleState() {
  static ConsoleState state;
  return state;
}

}  // namespace

TextEncoding consoleEncoding() {
  ConsoleState& state = consoleState();
  if (!state.encodingChosen) {
    state.encoding = defaultConsoleEncoding();
    state.encodingChosen = true;
  }
  return state.encoding;
}

void setConsoleEncoding(TextEncoding encoding) {
  ConsoleState& state = consoleState();
  state.encoding = encoding;
  state.encodingChosen = true;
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
  size_t at = static_cast<size_t>(key);
  if (!state.converted[at]) {
    state.cp932Texts[at] = utf8ToCp932(textOf(key));
    state.converted[at] = true;
  }
  return state.cp932Texts[at].c_str();
}

void printTextOfOneName(TextOfOneName text, const char* name) {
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
