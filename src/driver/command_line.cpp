/*
 * Fills a CommandLine from argv and prints the help, both driven by one static table of options.
 * Each row carries an action holding pointers to functions that reach or set its field, so
 * applyOption only has to tell the kinds of action apart. Parsing walks the arguments twice with
 * the same reader: the first pass applies the rows marked readFirst and prints nothing, the second
 * applies the options, collects the input files and stops at the first refusal. Rules that join
 * several options are checked after the last argument, so their order on the command line does not
 * matter.
 */
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

#include "driver.h"

namespace {

// A field of the command line, reached through its members in turn: the table's rows name
// their fields as &fieldOf<&CommandLine::options, &MergeOptions::check>.
template <auto... members>
auto& fieldOf(CommandLine& commandLine) {
  // clang-format off
  return (commandLine .* ... .* members);
  // clang-format on
}

// Stores a number read for a field of whatever whole type.
template <auto... members>
void storeNumber(CommandLine& commandLine, int32_t value) {
  auto& field = fieldOf<members...>(commandLine);
  // The cast does not check the range: the row's `low` and `high` must fit the field's type, as
  // readWholeNumber has held the value to them before this is called.
  field = static_cast<std::remove_reference_t<decltype(field)>>(value);
}

// These words stand a second time in the row's value name, which is only shown in the help: a word
// added here must be added there too. The lambdas ignore the CommandLine because the setting
// belongs to the console, not to the run.
const Choice kEncodings[] = {
    {"cp932", [](CommandLine&) { setConsoleEncoding(TextEncoding::cp932); }},
    {"utf-8", [](CommandLine&) { setConsoleEncoding(TextEncoding::utf8); }},
};

const Choice kLanguages[] = {
    {"ja", [](CommandLine&) { setConsoleLanguage(Language::japanese); }},
    {"en", [](CommandLine&) { setConsoleLanguage(Language::english); }},
};

const Choice kPageFormats[] = {
    {"png", [](CommandLine& c) { c.options.pack.settings.pageFormat = PageFormat::png; }},
    {"dds", [](CommandLine& c) { c.options.pack.settings.pageFormat = PageFormat::dds; }},
};

// The padding, and that it was given: DDS pages take their own least one otherwise.
void storePadding(CommandLine& commandLine, int32_t value) {
  commandLine.options.pack.settings.padding = value;
  // The number alone cannot tell a padding that was asked for from the default, and
  // parseCommandLine replaces only the default for DDS pages.
  commandLine.paddingGiven = true;
}

// A part named in the list turns its flag on and nothing turns one off, so "--keep normals --keep
// colors" keeps both.
const Part kKeptParts[] = {
    {"normals", &fieldOf<&CommandLine::writing, &WriteOptions::keepNormals>},
    {"colors", &fieldOf<&CommandLine::writing, &WriteOptions::keepColors>},
};

// Shorthands for the table's rows; constexpr because they are used as template arguments.
constexpr auto kPack = &MergeOptions::pack;
constexpr auto kOptions = &CommandLine::options;

}  // namespace

MergeOptions mergeOptionsOnEveryCore() {
  MergeOptions options;
  // This runs for every CommandLine made, as the initial value of its options; --threads then
  // overwrites the number.
  options.threads = machineThreadCount();
  return options;
}

const std::vector<OptionRow>& optionTable() {
  // Built on the first call and kept until the process ends, so pointers to its rows, such as
  // those optionNamed returns, stay valid.
  static const std::vector<OptionRow> table = {
      {"--atlas", nullptr, "PATH", Text::helpAtlas,
       TakesPath{&fieldOf<&CommandLine::atlasPath>, &fieldOf<&CommandLine::atlasGiven>}},
      {"--output", "-o", "PATH", Text::helpOutput,
       TakesPath{&fieldOf<&CommandLine::outputPath>, &fieldOf<&CommandLine::outputGiven>}},
      {"--no-pause", nullptr, nullptr, Text::helpNoPause,
       SetsFlag{&fieldOf<&CommandLine::noPause>}},
      {"--encoding", nullptr, "cp932|utf-8", Text::helpEncoding,
       TakesChoice{kEncodings, std::size(kEncodings), textOfOneName<Text::unknownEncoding>()}},
      {"--lang", nullptr, "ja|en", Text::helpLang,
       TakesChoice{kLanguages, std::size(kLanguages), textOfOneName<Text::unknownLanguage>()},
       true},
      {"--check", nullptr, nullptr, Text::helpCheck,
       SetsFlag{&fieldOf<kOptions, &MergeOptions::check>}},
      {"--preview", nullptr, "FILE.svg", Text::helpPreview,
       TakesPath{&fieldOf<kOptions, &MergeOptions::previewPath>,
                 &fieldOf<kOptions, &MergeOptions::preview>}},
      {"--keep", nullptr, "normals,colors", Text::helpKeep,
       TakesParts{kKeptParts, std::size(kKeptParts), textOfOneName<Text::unknownKeep>()}},
      {"--single-material", nullptr, nullptr, Text::helpSingleMaterial,
       SetsFlag{&fieldOf<kOptions, &MergeOptions::singleMaterial>}},
      {"--merge-meshes", nullptr, nullptr, Text::helpMergeMeshes,
       SetsFlag{&fieldOf<&CommandLine::writing, &WriteOptions::mergeMeshes>}},
      {"--depfile", nullptr, "PATH", Text::helpDepfile,
       TakesPath{&fieldOf<&CommandLine::depfilePath>, &fieldOf<&CommandLine::depfileGiven>}},
      {"--pack", nullptr, "ATLAS.png", Text::helpPack,
       TakesPath{&fieldOf<kOptions, kPack, &PackRequest::atlasPath>,
                 &fieldOf<kOptions, kPack, &PackRequest::enabled>}},
      {"--max-size", nullptr, "N", Text::helpMaxSize,
       TakesNumber{&storeNumber<kOptions, kPack, &PackRequest::settings, &PackSettings::maxSize>, 1,
                   kImageSideLimit, textOfOneName<Text::badNumberValue>()}},
      {"--padding", nullptr, "N", Text::helpPadding,
       TakesNumber{&storePadding, 0, kPaddingLimit, textOfOneName<Text::badNumberValue>()}},
      {"--max-repeat", nullptr, "N", Text::helpMaxRepeat,
       TakesNumber{&storeNumber<kOptions, kPack, &PackRequest::settings, &PackSettings::maxRepeat>,
                   1, kMostRepeats, textOfOneName<Text::badNumberValue>()}},
      {"--pot", nullptr, nullptr, Text::helpPot,
       SetsFlag{&fieldOf<kOptions, kPack, &PackRequest::settings, &PackSettings::powerOfTwo>}},
      {"--png-level", nullptr, "N", Text::helpPngLevel,
       TakesNumber{&storeNumber<kOptions, kPack, &PackRequest::settings, &PackSettings::pngLevel>,
                   kFastestPngLevel, kSmallestPngLevel, textOfOneName<Text::badNumberValue>()}},
      {"--page-format", nullptr, "png|dds", Text::helpPageFormat,
       TakesChoice{kPageFormats, std::size(kPageFormats),
                   textOfOneName<Text::unknownPageFormat>()}},
      {"--bake-colors", nullptr, nullptr, Text::helpBakeColors,
       SetsFlag{&fieldOf<kOptions, &MergeOptions::bakeColors>}},
      {"--textures", nullptr, "DIR", Text::helpTextures,
       AddsPath{&fieldOf<kOptions, kPack, &PackRequest::textureFolders>}},
      {"--loose-names", nullptr, nullptr, Text::helpLooseNames,
       SetsFlag{&fieldOf<kOptions, &MergeOptions::looseNames>}},
      {"--snap-texels", nullptr, nullptr, Text::helpSnapTexels,
       SetsFlag{&fieldOf<kOptions, &MergeOptions::snapTexels>}},
      {"--threads", nullptr, "N", Text::helpThreads,
       TakesNumber{&storeNumber<kOptions, &MergeOptions::threads>, 1, kMostThreads,
                   textOfOneName<Text::badThreadCount>()}},
      {"--help", "-h", nullptr, Text::helpHelp, SetsFlag{&fieldOf<&CommandLine::showHelp>}},
      {"--version", nullptr, nullptr, Text::helpVersion,
       SetsFlag{&fieldOf<&CommandLine::showVersion>}},
      {"--", nullptr, nullptr, Text::helpEndOfOptions, EndsOptions{}},
  };
  return table;
}

bool takesValue(const OptionRow& row) {
  // An action without a value must be listed here: otherwise ArgumentReader would take the
  // argument after the option as its value, and an input file there would be lost.
  return !std::holds_alternative<SetsFlag>(row.action) &&
         !std::holds_alternative<EndsOptions>(row.action);
}

std::string optionColumn(const OptionRow& row) {
  std::string column;
  // Absent names are null and simply left out: the row of --no-pause, with neither a short name
  // nor a value, gives "--no-pause" alone.
  if (row.shortName) column = std::string(row.shortName) + ", ";
  column += row.longName;
  if (row.valueName) column += std::string(" ") + row.valueName;
  return column;
}

namespace {

// The result is false every time, so that a caller can print and fail in one return statement.
bool refuse(TextOfOneName message, const char* argument) {
  printTextOfOneName(message, argument);
  printText<Text::usage>();
  return false;
}

// A whole decimal number from `low` to `high` in digits only: no sign, blank or other base.
bool readWholeNumber(const char* text, int32_t low, int32_t high, int32_t& value) {
  // strtol itself would skip leading blanks and take a sign, so the first character must be a
  // digit; this also refuses an empty text.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an older error would otherwise refuse a
  // good number.
  errno = 0;
  long read = std::strtol(text, &end, 10);
  // "12x" stops at the "x" and is refused, while "007" reads as 7. Where long has 32 bits an
  // overflow comes back as the largest long, which only errno tells from a real value. `value` is
  // left alone on failure.
  if (end == text || *end != '\0' || errno != 0 || read < low || read > high) return false;
  value = static_cast<int32_t>(read);
  return true;
}

const Choice* choiceOf(const TakesChoice& taken, const char* word) {
  for (size_t i = 0; i < taken.count; ++i) {
    if (std::strcmp(taken.choices[i].word, word) == 0) return &taken.choices[i];
  }
  return nullptr;
}

// Every part of a comma-separated list must be one of the words; an empty part is none.
bool readParts(const TakesParts& taken, const std::string& value, CommandLine& commandLine) {
  size_t start = 0;
  // "<=" lets the empty part after a trailing comma be seen: "normals," has 8 characters, the
  // second round starts at 8, finds "" and refuses it. An empty value is refused the same way.
  // After the last part, start is size + 1 and the loop ends.
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    const std::string part = value.substr(start, end - start);
    const Part* found = nullptr;
    for (size_t i = 0; i < taken.count && !found; ++i) {
      if (part == taken.parts[i].word) found = &taken.parts[i];
    }
    if (!found) return false;
    // Flags set before a bad part stay set; that does no harm to a run, since the parse then fails
    // as a whole.
    found->flag(commandLine) = true;
    start = end + 1;
  }
  return true;
}

// What one option does with its value (nullptr for an option without one); false, after its
// message and the usage line, on a value it cannot take.
bool applyOption(const OptionRow& row, const char* value, CommandLine& commandLine) {
  if (const auto* flag = std::get_if<SetsFlag>(&row.action)) {
    flag->flag(commandLine) = true;
  } else if (const auto* path = std::get_if<TakesPath>(&row.action)) {
    // Kept apart from the path, so that an empty path still counts as given. A repeated option
    // replaces the earlier path.
    path->given(commandLine) = true;
    path->path(commandLine) = value;
  } else if (const auto* paths = std::get_if<AddsPath>(&row.action)) {
    paths->paths(commandLine).push_back(value);
  } else if (const auto* number = std::get_if<TakesNumber>(&row.action)) {
    int32_t read = 0;
    if (!readWholeNumber(value, number->low, number->high, read)) {
      return refuse(number->refusal, value);
    }
    number->store(commandLine, read);
  } else if (const auto* choice = std::get_if<TakesChoice>(&row.action)) {
    const Choice* chosen = choiceOf(*choice, value);
    if (!chosen) return refuse(choice->refusal, value);
    chosen->choose(commandLine);
  } else if (const auto* parts = std::get_if<TakesParts>(&row.action)) {
    // EndsOptions matches no branch and falls through to success: the reader has already acted on
    // it.
    if (!readParts(*parts, value, commandLine)) return refuse(parts->refusal, value);
  }
  return true;
}

const OptionRow* optionNamed(const char* name) {
  for (const OptionRow& row : optionTable()) {
    // The whole argument must match, so "--output=a.x" is an unknown option: a value goes in an
    // argument of its own.
    if (std::strcmp(name, row.longName) == 0 ||
        (row.shortName && std::strcmp(name, row.shortName) == 0)) {
      return &row;
    }
  }
  return nullptr;
}

// The reader only reports what it found and prints nothing, so the two passes over the arguments
// do not give the same message twice.
enum class ArgumentKind { file, option, unknownOption, optionWithoutValue };

struct Argument {
  ArgumentKind kind = ArgumentKind::file;
  const char* text = nullptr;  // the file, or the option as given
  const OptionRow* row = nullptr;
  // Set only for an option that takes a value and has one; it points into argv, like `text`.
  const char* value = nullptr;
};

// Reads the arguments one by one: options anywhere until "--", "-" alone a file, and an
// option's value the next argument whatever it starts with.
struct ArgumentReader {
  int argc;
  char** argv;
  // argv[0] is the program's name.
  int next = 1;
  bool optionsEnded = false;

  bool read(Argument& argument) {
    if (next >= argc) return false;
    // Clears the row and value of the argument before, which a file would otherwise carry along.
    argument = Argument{};
    argument.text = argv[next++];
    if (optionsEnded || argument.text[0] != '-' || argument.text[1] == '\0') return true;
    argument.row = optionNamed(argument.text);
    if (!argument.row) {
      argument.kind = ArgumentKind::unknownOption;
      return true;
    }
    argument.kind = ArgumentKind::option;
    // The "--" itself is still reported as an option; a second one is a file.
    if (std::holds_alternative<EndsOptions>(argument.row->action)) optionsEnded = true;
    if (takesValue(*argument.row)) {
      if (next >= argc) {
        argument.kind = ArgumentKind::optionWithoutValue;
      } else {
        // Taken without a look at its first character: in "--output -- a.x" the output path is
        // "--", options go on, and a.x is an input.
        argument.value = argv[next++];
      }
    }
    return true;
  }
};

// The options read first, wherever they stand, so that whatever the parse says is said their
// way; a value they cannot take is left for the parse to refuse.
void applyFirstOptions(int argc, char** argv, CommandLine& commandLine) {
  // The full reader is needed even for these few options: in "--output --lang" the second word is
  // a path and must not be taken as an option.
  ArgumentReader reader{argc, argv};
  Argument argument;
  while (reader.read(argument)) {
    if (argument.kind != ArgumentKind::option || !argument.row->readFirst) continue;
    const auto* choice = std::get_if<TakesChoice>(&argument.row->action);
    assert(choice && "only a choice is read first");
    // The value is not null here, since an option that lacks one has a kind of its own and was
    // skipped above.
    if (const Choice* chosen = choiceOf(*choice, argument.value)) chosen->choose(commandLine);
  }
}

}  // namespace

bool parseCommandLine(int argc, char** argv, CommandLine& commandLine) {
  // Whatever the caller had set is dropped. After a false return the fields hold what was read up
  // to the refusal.
  commandLine = CommandLine{};
  applyFirstOptions(argc, argv, commandLine);
  ArgumentReader reader{argc, argv};
  Argument argument;
  while (reader.read(argument)) {
    switch (argument.kind) {
      case ArgumentKind::file:
        commandLine.inputPaths.push_back(argument.text);
        break;
      case ArgumentKind::unknownOption:
        return refuse(textOfOneName<Text::unknownOption>(), argument.text);
      case ArgumentKind::optionWithoutValue:
        return refuse(textOfOneName<Text::optionWithoutValue>(), argument.text);
      case ArgumentKind::option:
        if (!applyOption(*argument.row, argument.value, commandLine)) return false;
        break;
    }
  }
  // An atlas is either read or built.
  if (commandLine.options.pack.enabled && commandLine.atlasGiven) {
    printText<Text::packWithAtlas>();
    printText<Text::usage>();
    return false;
  }
  // DDS pages need blocks of padding: a padding asked for must be one, and none asked for is.
  PackSettings& settings = commandLine.options.pack.settings;
  // Checked whether or not --pack was given. `settings` is a reference, so the padding set below
  // lands in the caller's command line.
  if (settings.pageFormat == PageFormat::dds) {
    if (!kWritesDds) {
      printText<Text::ddsNotWritten>();
      printText<Text::usage>();
      return false;
    }
    if (!commandLine.paddingGiven) {
      // Set after all arguments are read, so that --padding counts even when it follows
      // --page-format.
      settings.padding = kDdsLeastPadding;
    } else if (settings.padding < kDdsLeastPadding) {
      printText<Text::ddsPaddingTooSmall>(static_cast<int>(settings.padding));
      printText<Text::usage>();
      return false;
    }
  }
  // Colours go into copies that a packing run makes, or that its description names.
  if (commandLine.options.bakeColors && !commandLine.options.pack.enabled &&
      !commandLine.atlasGiven) {
    printText<Text::bakeWithoutAtlas>();
    printText<Text::usage>();
    return false;
  }
  // Having no input file is no failure here: "--help" alone must pass, and runSequence refuses an
  // empty list.
  return true;
}

void printHelp() {
  printText<Text::usage>();
  printText<Text::help>();
  // Each option's description in the column beside its names, its further lines under it.
  for (const OptionRow& row : optionTable()) {
    std::string column = optionColumn(row);
    const std::string description = consoleText(row.help);
    size_t start = 0;
    // With "<" a line end at the close of the description adds no blank line. An empty description
    // would print nothing, not even the option's names.
    while (start < description.size()) {
      size_t end = description.find('\n', start);
      if (end == std::string::npos) end = description.size();
      const std::string line = description.substr(start, end - start);
      // "-o, --output PATH" has 17 characters and gets 5 blanks to reach 22. The max keeps a
      // longer column whole, which resize would otherwise cut.
      column.resize(std::max(column.size(), kHelpColumnWidth), ' ');
      printText<Text::helpOptionLine>(column.c_str(), line.c_str());
      // Emptied after the first line, so each further line is padded with blanks alone.
      column.clear();
      start = end + 1;
    }
  }
  printText<Text::helpInput>();
  printText<Text::helpExitStatus>();
}
