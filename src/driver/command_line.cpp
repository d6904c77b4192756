#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver.h"

namespace {

template <Text message>
bool refuse(const char* argument) {
  printText<message>(argument);
  printText<Text::usage>();
  return false;
}

// A whole decimal number from `low` to `high` in digits only: no sign, blank or other base.
bool readWholeNumber(const char* text, int32_t low, int32_t high, int32_t& value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  long read = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || read < low || read > high) return false;
  value = static_cast<int32_t>(read);
  return true;
}

// "normals", "colors" or both, separated by commas.
bool readKeptParts(const std::string& value, WriteOptions& keep) {
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    std::string part = value.substr(start, end - start);
    if (part == "normals") {
      keep.keepNormals = true;
    } else if (part == "colors") {
      keep.keepColors = true;
    } else {
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool isOption(const char* argument, const char* longName, const char* shortName = nullptr) {
  return std::strcmp(argument, longName) == 0 ||
         (shortName && std::strcmp(argument, shortName) == 0);
}

// The language comes first, so that whatever the parse says is said in it.
void chooseLanguage(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return;
    if (std::strcmp(argv[i], "--lang") == 0 && std::strcmp(argv[i + 1], "en") == 0) {
      setConsoleLanguage(Language::english);
    }
  }
}

}  // namespace

bool parseCommandLine(int argc, char** argv, CommandLine& commandLine) {
  commandLine = CommandLine{};
  chooseLanguage(argc, argv);
  int i = 1;
  for (; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--") == 0) {
      ++i;
      break;
    }
    if (argument[0] != '-' || argument[1] == '\0') break;
    bool takesValue = isOption(argument, "--atlas") || isOption(argument, "--output", "-o") ||
                      isOption(argument, "--encoding") || isOption(argument, "--preview") ||
                      isOption(argument, "--keep") || isOption(argument, "--depfile") ||
                      isOption(argument, "--lang") || isOption(argument, "--pack") ||
                      isOption(argument, "--max-size") || isOption(argument, "--padding") ||
                      isOption(argument, "--textures") || isOption(argument, "--threads");
    if (takesValue && i + 1 >= argc) return refuse<Text::optionWithoutValue>(argument);
    if (isOption(argument, "--atlas")) {
      commandLine.atlasGiven = true;
      commandLine.atlasPath = argv[++i];
    } else if (isOption(argument, "--output", "-o")) {
      commandLine.outputGiven = true;
      commandLine.outputPath = argv[++i];
    } else if (isOption(argument, "--encoding")) {
      const char* value = argv[++i];
      if (std::strcmp(value, "cp932") == 0) {
        setConsoleEncoding(TextEncoding::cp932);
      } else if (std::strcmp(value, "utf-8") == 0) {
        setConsoleEncoding(TextEncoding::utf8);
      } else {
        return refuse<Text::unknownEncoding>(value);
      }
    } else if (isOption(argument, "--preview")) {
      commandLine.previewGiven = true;
      commandLine.previewPath = argv[++i];
    } else if (isOption(argument, "--keep")) {
      if (!readKeptParts(argv[++i], commandLine.keep)) {
        return refuse<Text::unknownKeep>(argv[i]);
      }
    } else if (isOption(argument, "--lang")) {
      const char* value = argv[++i];
      if (std::strcmp(value, "ja") == 0) {
        setConsoleLanguage(Language::japanese);
      } else if (std::strcmp(value, "en") == 0) {
        setConsoleLanguage(Language::english);
      } else {
        return refuse<Text::unknownLanguage>(value);
      }
    } else if (isOption(argument, "--pack")) {
      commandLine.packGiven = true;
      commandLine.pack.enabled = true;
      commandLine.pack.atlasPath = argv[++i];
    } else if (isOption(argument, "--max-size")) {
      if (!readWholeNumber(argv[++i], 1, kImageSideLimit, commandLine.pack.settings.maxSize)) {
        return refuse<Text::badNumberValue>(argv[i]);
      }
    } else if (isOption(argument, "--padding")) {
      if (!readWholeNumber(argv[++i], 0, kPaddingLimit, commandLine.pack.settings.padding)) {
        return refuse<Text::badNumberValue>(argv[i]);
      }
    } else if (isOption(argument, "--pot")) {
      commandLine.pack.settings.powerOfTwo = true;
    } else if (isOption(argument, "--textures")) {
      commandLine.pack.textureFolders.push_back(argv[++i]);
    } else if (isOption(argument, "--depfile")) {
      commandLine.depfileGiven = true;
      commandLine.depfilePath = argv[++i];
    } else if (isOption(argument, "--threads")) {
      int32_t threads = 0;
      if (!readWholeNumber(argv[++i], 1, kMostThreads, threads)) {
        return refuse<Text::badThreadCount>(argv[i]);
      }
      commandLine.threads = static_cast<size_t>(threads);
    } else if (isOption(argument, "--loose-names")) {
      commandLine.looseNames = true;
    } else if (isOption(argument, "--check")) {
      commandLine.check = true;
    } else if (isOption(argument, "--no-pause")) {
      commandLine.noPause = true;
    } else if (isOption(argument, "--help", "-h")) {
      commandLine.showHelp = true;
    } else if (isOption(argument, "--version")) {
      commandLine.showVersion = true;
    } else {
      return refuse<Text::unknownOption>(argument);
    }
  }
  for (; i < argc; ++i) commandLine.inputPaths.push_back(argv[i]);
  // An atlas is either read or built.
  if (commandLine.packGiven && commandLine.atlasGiven) {
    printText<Text::packWithAtlas>();
    printText<Text::usage>();
    return false;
  }
  return true;
}

void printHelp() {
  printText<Text::usage>();
  printText<Text::help>();
}
