// The program entry, the command line and the run sequence around the merge: choosing the
// output path, writing it, the completion line, the pause and the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "../pipeline/pipeline.h"
#include "../xwrite/xwrite.h"

// The merge's options as a command line starts them: on every core of the machine.
MergeOptions mergeOptionsOnEveryCore();

// What the command line asks for: the merge's inputs and options, which the run takes as they
// stand, and the driver's own.
struct CommandLine {
  std::vector<std::string> inputPaths;
  bool atlasGiven = false;
  std::string atlasPath;  // used as it stands, without the prompt
  MergeOptions options = mergeOptionsOnEveryCore();
  bool outputGiven = false;
  std::string outputPath;     // instead of "<last input>_m.x"
  bool paddingGiven = false;  // --padding, which DDS pages otherwise take as kDdsLeastPadding
  bool depfileGiven = false;
  std::string depfilePath;  // a make rule of what the run wrote and what it read
  bool noPause = false;
  WriteOptions writing;  // what the output keeps beyond positions and coordinates, and merges
  bool showHelp = false;
  bool showVersion = false;
};

// A field of the command line that an option fills.
template <typename Value>
using CommandLineField = Value& (*)(CommandLine&);

// What an option takes and where it lands, one struct per kind of value.
struct SetsFlag {
  CommandLineField<bool> flag;
};
struct TakesPath {
  CommandLineField<std::string> path;
  CommandLineField<bool> given;
};
struct AddsPath {
  CommandLineField<std::vector<std::string>> paths;  // one more each time the option is given
};
struct TakesNumber {
  void (*store)(CommandLine&, int32_t);  // a whole decimal number from `low` to `high`
  int32_t low;
  int32_t high;
  TextOfOneName refusal;
};
struct Choice {
  const char* word;
  void (*choose)(CommandLine&);
};
struct TakesChoice {
  const Choice* choices;  // one of these words
  size_t count;
  TextOfOneName refusal;
};
struct Part {
  const char* word;
  CommandLineField<bool> flag;
};
struct TakesParts {
  const Part* parts;  // one or more of these words, separated by commas
  size_t count;
  TextOfOneName refusal;
};
struct EndsOptions {};  // every later argument is a file
using OptionAction =
    std::variant<SetsFlag, TakesPath, AddsPath, TakesNumber, TakesChoice, TakesParts, EndsOptions>;

// One option: its names, the name --help gives its value (nullptr for an option without one),
// its description in the help, and what it does. An option read first is read before every
// other, wherever it stands, so that whatever the parse says is said its way.
struct OptionRow {
  const char* longName;
  const char* shortName;  // nullptr where there is none
  const char* valueName;
  Text help;
  OptionAction action;
  bool readFirst = false;
};

// Every option, in the order --help lists them; the parser, the help and the manual page's
// check all read this one table.
const std::vector<OptionRow>& optionTable();

// Whether an option takes the next argument as its value.
bool takesValue(const OptionRow& row);

// The width of the help's option column: names longer than this would push their description out
// of line.
inline constexpr size_t kHelpColumnWidth = 22;

// The names as the help's option column shows them: "-o, --output PATH".
std::string optionColumn(const OptionRow& row);

// Reads the options and paths, options anywhere until "--"; false, after its message and the
// usage line, on a bad option.
bool parseCommandLine(int argc, char** argv, CommandLine& commandLine);

// Prints the help text.
void printHelp();

// The merge's state for the run the command line asks for.
RunState runStateFor(const CommandLine& commandLine);

// How the writing of a run's files ended.
enum class WriteResult {
  written,                // every file, after which the completion line is printed
  notWritten,             // none: every file is as it was
  writtenWithoutDepfile,  // every file but the dependency file, which could not be written
};

// Writes "<last input>_m.x", or the path given on the command line, and puts it in place with
// the packed atlas's files and the picture the merge left, and then the dependency file when
// asked for: none of them is replaced unless all are, a signal meanwhile waits for the last, and
// a run writing the same files waits for this one. Once all are in place the completion line is
// printed, the inputs left out are named on standard error and, unless told not to, a key
// awaited.
WriteResult writeMergedOutput(RunState& run, const CommandLine& commandLine);

// The process's exit statuses.
inline constexpr int kExitCompleted = 0;   // every input is in the output
inline constexpr int kExitEndedEarly = 1;  // nothing was written
inline constexpr int kExitBadCommandLine = 2;
inline constexpr int kExitInputsLeftOut = 3;  // written, without every input
// Written, but the run could not report it: standard output failed, or the dependency file
// could not be written once the outputs were in place. Wins over 3.
inline constexpr int kExitNotReported = 4;

// How a run that got past its command line ended.
struct RunEnding {
  bool written = false;  // the output is in its place
  size_t inputsLeftOut = 0;
  bool depfileWritten = true;  // false when it could not be, once the outputs were in place
};

// The exit status that tells how the run ended.
int exitStatus(const RunEnding& ending);

// Where a path stands in a make rule: make reads a "%" among the targets as a pattern.
enum class MakeRole { target, prerequisite };

// Whether GNU make and ninja both read the path back from a rule makeRule writes as it is: not
// where make cannot spell it (a line end, "=", ";", "|") nor where ninja reads make's spelling
// otherwise.
bool readsBackFromMakeRule(const std::string& path, MakeRole role);

// One make rule: every target depends on every prerequisite, each path spelled as GNU make reads
// it back (a blank, TAB, "#" and ":" with a backslash, "$" as "$$", and among the targets "%" as
// "\%"; a name's backslashes before these doubled).
std::string makeRule(const std::vector<std::string>& targets,
                     const std::vector<std::string>& prerequisites);

// How a run ends: back in its caller with everything it made released, or, for the program
// itself, by ending the process once its output is flushed, leaving the model for the system to
// take back whole rather than releasing it piece by piece.
enum class RunEnd { returns, endsProcess };

// One whole run; its exit status.
int runSequence(const CommandLine& commandLine, RunEnd end = RunEnd::returns);

// The process entry: runs the sequence, pauses after a run that did not reach its own pause,
// gives the exit status, 4 where standard output failed; memory that runs out ends the run with
// its message and status 1.
int programEntry(int argc, char** argv, RunEnd end = RunEnd::returns);
