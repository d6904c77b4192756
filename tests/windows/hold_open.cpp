// Holds a file open the way another program would and runs quorvix.exe (from this program's
// folder) with the given arguments while it is held; returns quorvix's exit status, or 100 when
// the file or the program cannot be opened.
// Usage: quorvix_hold_open read|write FILE [ARGUMENT...]
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "write") != 0)) {
    std::fprintf(stderr, "usage: quorvix_hold_open read|write FILE [ARGUMENT...]\n");
    return 100;
  }
  // Shares everything, so that only the access it holds decides what others may still do.
  DWORD access = std::strcmp(argv[1], "write") == 0 ? GENERIC_WRITE : GENERIC_READ;
  HANDLE held = CreateFileA(argv[2], access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 100;
  }

  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string program(self, length);
  program.erase(program.find_last_of('\\') + 1);
  program += "quorvix.exe";
  // The tests' arguments hold no quotes and no trailing backslash, so plain quoting suffices.
  std::string commandLine = "\"" + program + "\"";
  for (int i = 3; i < argc; ++i) commandLine += std::string(" \"") + argv[i] + "\"";

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot run %s\n", program.c_str());
    CloseHandle(held);
    return 100;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 100;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(held);
  return static_cast<int>(status);
}
