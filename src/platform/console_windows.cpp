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

void waitForKey() {
  // The command processor writes its prompt straight to the console, after what is buffered.
  std::fflush(stdout);
  int ignored = std::system("pause");
  (void)ignored;
}
