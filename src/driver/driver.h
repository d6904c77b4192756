// The program entry, the command line and the run sequence around the merge: choosing the
// output path, writing it, the completion line, the pause and the exit status.
#pragma once

#include <string>
#include <vector>

#include "../pipeline/pipeline.h"
#include "../xwrite/xwrite.h"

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
  bool looseNames = false;  // match texture names loosely where the exact rule finds nothing
  WriteOptions keep;        // what the output keeps beyond positions and coordinates
  bool packGiven = false;
  PackRequest pack;  // with --pack: where the atlas goes and how it is laid out
  bool depfileGiven = false;
  std::string depfilePath;  // a make rule of what the run wrote and what it read
  size_t threads = 0;       // the threads the run works on; 0 for every core of the machine
  bool showHelp = false;
  bool showVersion = false;
};

// Reads the options and paths; false, after its message and the usage line, on a bad option.
bool parseCommandLine(int argc, char** argv, CommandLine& commandLine);

// Prints the help text.
void printHelp();

// The merge's state for the run the command line asks for.
RunState runStateFor(const CommandLine& commandLine);

// Writes "<last input>_m.x", or the path given on the command line, and the dependency file when
// asked for; true when both were written whole, after which the completion line is printed and,
// unless told not to, a key awaited.
bool writeMergedOutput(RunState& run, const CommandLine& commandLine);

// One make rule: every target depends on every prerequisite, paths escaped as make reads them.
std::string makeRule(const std::vector<std::string>& targets,
                     const std::vector<std::string>& prerequisites);

// How a run ends: back in its caller with everything it made released, or, for the program
// itself, by ending the process once its output is flushed, leaving the model for the system to
// take back whole rather than releasing it piece by piece.
enum class RunEnd { returns, endsProcess };

// One whole run: 0 when it completed, -1 when it ended early.
int runSequence(const CommandLine& commandLine, RunEnd end = RunEnd::returns);

// The process entry: runs the sequence, pauses after an early end, gives the exit status
// (0 completed, 1 ended early, 2 a bad command line).
int programEntry(int argc, char** argv, RunEnd end = RunEnd::returns);
