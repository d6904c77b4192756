#include <cstdarg>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "platform.h"
#include "platform_internal.h"

namespace {

// The console is a process-wide facility: its encoding and the converted fixed texts are kept
// for the process, as the system's own console code page is.
struct ConsoleState {
  bool encodingChosen = false;
  TextEncoding encoding = TextEncoding::cp932;
  std::unordered_map<std::string, std::string> cp932Texts;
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

const char* consoleText(const char* utf8Text) {
  if (consoleEncoding() == TextEncoding::utf8) return utf8Text;
  auto& texts = consoleState().cp932Texts;
  auto found = texts.find(utf8Text);
  if (found == texts.end()) found = texts.emplace(utf8Text, utf8ToCp932(utf8Text)).first;
  return found->second.c_str();
}

void consolePrint(const char* utf8Format, ...) {
  va_list arguments;
  va_start(arguments, utf8Format);
  std::vfprintf(stdout, consoleText(utf8Format), arguments);
  va_end(arguments);
}
