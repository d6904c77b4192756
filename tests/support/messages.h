// The tool's fixed texts as the unit tests expect them (the console set to UTF-8), taken from
// the tool's own table by key: a test never restates a text's bytes.
#pragma once

#include <cstdio>
#include <string>

#include "base/base.h"

// A text as the tool prints it, its conversions filled with `arguments`: checked against the
// text's conversions as the tool's own calls are.
template <Text key, typename... Arguments>
std::string shown(Arguments... arguments) {
  return filledText<key>(textOf(key), arguments...);
}

// The two lines of a file that cannot be opened, or of an output that cannot be written.
inline std::string cannotOpenLines(const std::string& path) {
  return shown<Text::cannotOpenFile>() + shown<Text::fileName>(path.c_str());
}
inline std::string writeFailedLines(const std::string& path) {
  return shown<Text::writeFailed>() + shown<Text::fileName>(path.c_str());
}

inline const std::string kVertexMismatch = shown<Text::vertexCountMismatch>();
inline const std::string kNormalMismatch = shown<Text::normalCountMismatch>();
inline const std::string kNormalFaceMismatch = shown<Text::faceNormalCountMismatch>();
inline const std::string kMaterialListMismatch = shown<Text::faceMaterialCountMismatch>();
inline const std::string kFaceMismatch = shown<Text::faceCountMismatch>();
inline const std::string kTexCoordMismatch = shown<Text::texCoordCountMismatch>();
inline const std::string kMaterialMismatch = shown<Text::materialCountMismatch>();
inline const std::string kBraceMessage = shown<Text::unbalancedBraces>();
inline const std::string kEndOfInput = shown<Text::inputEnded>();
inline const std::string kWriteFailed = shown<Text::writeFailed>();
