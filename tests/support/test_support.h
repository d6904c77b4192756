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
