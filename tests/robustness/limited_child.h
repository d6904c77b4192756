// Runs a piece of a test in a forked child under hard limits: an address space that may grow by
// a given number of bytes only, optional caps on file sizes and open files, and an alarm against
// hangs. The
// limits hold in the sanitizer build too: its shadow memory is reserved before the child starts.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

struct ChildLimits {
  size_t extraAddressSpace = size_t{256} << 20;  // beyond what the test process already maps
  rlim_t fileSizeLimit = RLIM_INFINITY;          // writes past it fail with EFBIG
  size_t extraOpenFiles = 0;  // when not 0, opening more than this beyond those open fails
  unsigned seconds = 120;     // a child still running then is a hang
};

struct ChildOutcome {
  bool finished = false;  // the action returned; false when the child crashed or was killed
  bool result = false;    // what the action returned
  std::string printed;    // the child's standard output and error
  std::string how;        // how the child ended, for failure messages
};

namespace limited_child {

inline size_t openFiles() {
  size_t count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder)) ++count;
    closedir(folder);
  }
  return count;  // with "." and "..", and the descriptor of the listing itself: a few to spare
}

inline size_t mappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
  }
  return 0;
}

}  // namespace limited_child

inline ChildOutcome runInLimitedChild(const ChildLimits& limits,
                                      const std::function<bool()>& action) {
  char path[] = "/tmp/quorvix-child-XXXXXX";
  int capture = mkstemp(path);
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    // Standard error too: a crash report then shows in the failure message, not on the console.
    dup2(capture, STDOUT_FILENO);
    dup2(capture, STDERR_FILENO);
    alarm(limits.seconds);
    rlimit space{};
    space.rlim_cur = space.rlim_max = limited_child::mappedBytes() + limits.extraAddressSpace;
    rlimit files{limits.fileSizeLimit, limits.fileSizeLimit};
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_AS, &space) != 0 || setrlimit(RLIMIT_FSIZE, &files) != 0) _exit(90);
    if (limits.extraOpenFiles > 0) {
      const rlim_t most = limited_child::openFiles() + limits.extraOpenFiles;
      rlimit open{most, most};
      if (setrlimit(RLIMIT_NOFILE, &open) != 0) _exit(90);
    }
    bool result = action();
    std::fflush(stdout);
    _exit(result ? 10 : 11);
  }
  close(capture);
  ChildOutcome outcome;
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 10 || WEXITSTATUS(status) == 11)) {
    outcome.finished = true;
    outcome.result = WEXITSTATUS(status) == 10;
  }
  outcome.how = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status));
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  outcome.printed = text.str();
  if (!outcome.finished) outcome.how += ", after printing:\n" + outcome.printed;
  unlink(path);
  return outcome;
}
