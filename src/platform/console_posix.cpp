#include <iconv.h>
#include <signal.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.h"
#include "platform_internal.h"

namespace {

bool namesUtf8(const char* localeName) {
  std::string lower;
  for (const char* p = localeName; *p; ++p) {
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  }
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace

TextEncoding defaultConsoleEncoding() {
  // The locale's character set decides, as setlocale would read it: LC_ALL, LC_CTYPE, LANG.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return namesUtf8(value) ? TextEncoding::utf8 : TextEncoding::cp932;
  }
  return TextEncoding::cp932;
}

void ignoreBrokenPipes() {
  signal(SIGPIPE, SIG_IGN);
}

std::string utf8ToCp932(const char* utf8Text) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return utf8Text;
  std::string result;
  char* in = const_cast<char*>(utf8Text);
  size_t inLeft = std::strlen(utf8Text);
  char chunk[256];
  while (inLeft > 0) {
    char* out = chunk;
    size_t outLeft = sizeof chunk;
    size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    result.append(chunk, static_cast<size_t>(out - chunk));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) {
      // The fixed texts are all representable; pass an unexpected byte through rather than stop.
      result.push_back(*in);
      ++in;
      --inLeft;
    }
  }
  iconv_close(converter);
  return result;
}

namespace {

// Converts the whole text or nothing: false at the first byte sequence the target cannot hold.
bool convertExactly(const char* to, const char* from, const std::string& text,
                    std::string& converted) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  converted.clear();
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  bool whole = true;
  char chunk[256];
  while (inLeft > 0 && whole) {
    char* out = chunk;
    size_t outLeft = sizeof chunk;
    size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    converted.append(chunk, static_cast<size_t>(out - chunk));
    if (done == static_cast<size_t>(-1) && errno != E2BIG) whole = false;
  }
  iconv_close(converter);
  return whole;
}

}  // namespace

bool cp932ToUtf8(const std::string& cp932, std::string& utf8) {
  return convertExactly("UTF-8", "CP932", cp932, utf8);
}

bool utf8ToCp932Exactly(const std::string& utf8, std::string& cp932) {
  return convertExactly("CP932", "UTF-8", utf8, cp932);
}

ProgressTerminal standardErrorTerminal() {
  if (!isatty(STDERR_FILENO)) return ProgressTerminal::none;
  // A dumb terminal (an editor's shell buffer) shows the carriage return and the escape as text.
  const char* terminal = std::getenv("TERM");
  if (terminal && std::strcmp(terminal, "dumb") == 0) return ProgressTerminal::none;
  return ProgressTerminal::erasing;
}

void waitForKey() {
  printText<Text::pausePrompt>();
  std::fflush(stdout);
  if (isatty(STDIN_FILENO)) {
    // Like the command processor, wait for a fresh key: what is left of lines already typed
    // does not count.
    __fpurge(stdin);
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios raw = saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      char key;
      ssize_t ignored = read(STDIN_FILENO, &key, 1);
      (void)ignored;
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
  } else {
    std::getchar();
  }
  std::putchar('\n');
  std::fflush(stdout);
}
