// Helpers for tests that drive the console: captured standard output, given standard input,
// and files in a fresh folder per test.
#pragma once

#include <functional>
#include <string>

// Runs `action` and returns what it wrote to standard output.
std::string captureStdout(const std::function<void()>& action);

// Runs `action` and returns what it wrote to standard error.
std::string captureStderr(const std::function<void()>& action);

// Makes `input` the rest of standard input.
void provideStdin(const std::string& input);

// A fresh empty folder for the running test.
std::string makeTempDir();

// Writes a file whole.
void writeFile(const std::string& path, const std::string& content);

// Reads a file whole; empty when it cannot be read.
std::string readFile(const std::string& path);

// True when the path exists.
bool fileExists(const std::string& path);

// True when the path is a folder.
bool folderExists(const std::string& path);

// The text with every line feed made CR LF, as the writer ends the lines of its meshes: expected
// text is written with plain line feeds.
std::string crlf(const std::string& text);

// The folder of real exporters' files: $QUORVIX_CORPUS where it is set, else ../shared/corpus
// beside the repository.
std::string corpusFolder();

// Ends the running test as skipped, and says why, where the corpus folder is absent.
#define SKIP_WITHOUT_CORPUS()                                                                   \
  do {                                                                                          \
    if (!folderExists(corpusFolder())) {                                                        \
      GTEST_SKIP() << "the corpus folder " << corpusFolder()                                    \
                   << " is absent; set QUORVIX_CORPUS to a copy of ../shared/corpus to run it"; \
    }                                                                                           \
  } while (false)

// True when the shell finds the program.
bool onPath(const char* tool);

// Runs a shell command and returns its standard output.
std::string runCommand(const std::string& command);

struct XFileData;

// Every field of a model as text, each real as its bits: two models are the same when their
// descriptions are.
std::string describeModel(const XFileData& model);

// Where two texts first differ, with a little of each around it; empty when they are equal.
std::string firstDifference(const std::string& a, const std::string& b);
