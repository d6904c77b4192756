#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace {

// Unit tests read the fixed texts as UTF-8; the end-to-end cases check the CP932 bytes.
struct Utf8Console : ::testing::Environment {
  void SetUp() override { setConsoleEncoding(TextEncoding::utf8); }
};

const auto* const kUtf8Console = ::testing::AddGlobalTestEnvironment(new Utf8Console);

}  // namespace

namespace {

std::string captureStream(FILE* stream, int fd, const std::function<void()>& action) {
  std::fflush(stream);
  char path[] = "/tmp/quorvix-capture-XXXXXX";
  int capture = mkstemp(path);
  int saved = dup(fd);
  dup2(capture, fd);
  action();
  std::fflush(stream);
  dup2(saved, fd);
  close(saved);
  close(capture);
  std::string output = readFile(path);
  unlink(path);
  return output;
}

}  // namespace

std::string captureStdout(const std::function<void()>& action) {
  return captureStream(stdout, STDOUT_FILENO, action);
}

std::string captureStderr(const std::function<void()>& action) {
  return captureStream(stderr, STDERR_FILENO, action);
}

void provideStdin(const std::string& input) {
  char path[] = "/tmp/quorvix-stdin-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  writeFile(path, input);
  if (!std::freopen(path, "rb", stdin)) ADD_FAILURE() << "cannot redirect standard input";
  unlink(path);
}

std::string makeTempDir() {
  char path[] = "/tmp/quorvix-test-XXXXXX";
  if (!mkdtemp(path)) ADD_FAILURE() << "cannot make a temporary folder";
  return path;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}
