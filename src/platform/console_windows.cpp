#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform.h"
#include "platform_internal.h"

// The tool's users read it in a console that shows code page 932; no locale decides here.
TextEncoding defaultConsoleEncoding() {
  return TextEncoding::cp932;
}

void ignoreBrokenPipes() {
  // A write to a closed pipe fails on Windows; no signal ends the process.
}

std::string utf8ToCp932(const char* utf8Text) {
  int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8Text, -1, nullptr, 0);
  if (wideLength <= 0) return utf8Text;
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8Text, -1, wide.data(), wideLength);
  int length = WideCharToMultiByte(932, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return utf8Text;
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(932, 0, wide.c_str(), -1, result.data(), length, nullptr, nullptr);
  result.pop_back();  // the terminator counted by the -1 length
  return result;
}

namespace {

// Converts through UTF-16, the whole text or nothing.
bool convertExactly(UINT to, UINT from, const std::string& text, std::string& converted) {
  converted.clear();
  if (text.empty()) return true;
  int size = static_cast<int>(text.size());
  int wideLength = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wideLength <= 0) return false;
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), wideLength);
  // UTF-8 has a form for every character; CP932 must not stand in a default for a missing one.
  BOOL usedDefault = FALSE;
  BOOL* defaulted = to == CP_UTF8 ? nullptr : &usedDefault;
  DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int length =
      WideCharToMultiByte(to, flags, wide.data(), wideLength, nullptr, 0, nullptr, defaulted);
  if (length <= 0 || usedDefault) return false;
  converted.assign(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(to, flags, wide.data(), wideLength, converted.data(), length, nullptr,
                      defaulted);
  return !usedDefault;
}

}  // namespace

bool cp932ToUtf8(const std::string& cp932, std::string& utf8) {
  return convertExactly(CP_UTF8, 932, cp932, utf8);
}

bool utf8ToCp932Exactly(const std::string& utf8, std::string& cp932) {
  return convertExactly(932, CP_UTF8, utf8, cp932);
}

ProgressTerminal standardErrorTerminal() {
  // Only a console has a mode; a file or a pipe has none. Spaces wipe a line on every console,
  // and the console's mode stays as the command processor set it.
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) return ProgressTerminal::none;
  return ProgressTerminal::overwriting;
}

void waitForKey() {
  // The command processor writes its prompt straight to the console, after what is buffered.
  std::fflush(stdout);
  int ignored = std::system("pause");
  (void)ignored;
}
