// The program entry, the command line, the fixed run sequence and the whole-file loading every
// reader uses.
#pragma once

#include <string>
#include <vector>

#include "../platform/platform.h"

// What the command line asks for. Options come before the file paths.
struct CommandLine {
  std::vector<std::string> inputPaths;
  bool atlasGiven = false;
  std::string atlasPath;  // used as it stands, without the prompt
  bool outputGiven = false;
  std::string outputPath;  // instead of "<last input>_m.x"
  bool noPause = false;
  bool check = false;  // warn about what the atlas cannot hold
  bool previewGiven = false;
  std::string previewPath;  // the UV layout picture (SVG); implies the check
  bool showHelp = false;
  bool showVersion = false;
};

// Reads the options and paths; false, after its message and the usage line, on a bad option.
bool parseCommandLine(int argc, char** argv, CommandLine& commandLine);

// Prints the help text.
void printHelp();

// Reads a file whole into `bytes`; prints the tool's file error lines on failure.
bool loadWholeFile(const char* path, FileBytes& bytes);

// Reads at most `maxBytes` from the start of a file, with the same error lines; `whole` tells
// whether that was all of it.
bool loadFileStart(const char* path, size_t maxBytes, FileBytes& bytes, bool& whole);

// One whole run: 0 when it completed, -1 when it ended early.
int runSequence(const CommandLine& commandLine);

// The process entry: runs the sequence, pauses after an early end, gives the exit status
// (0 completed, 1 ended early, 2 a bad command line).
int programEntry(int argc, char** argv);
