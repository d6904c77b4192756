#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../base/base.h"
#include "platform.h"

namespace {

// Longer answers are consumed whole but only this much is kept: no answer fits more, and a
// caller can still tell that it was too long.
constexpr size_t kKeptAnswerBytes = kRunTextLimit + 1;
// A dropped path comes with a leading quote that is removed afterwards, so a line keeps one
// byte more: a path too long to hold must stay too long, never turn into a shorter one.
constexpr size_t kKeptLineBytes = kKeptAnswerBytes + 1;

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int skipBlanks() {
  int c = std::getchar();
  while (c != EOF && isBlank(c)) c = std::getchar();
  return c;
}

bool readStandardLine(std::string& line) {
  std::fflush(stdout);
  line.clear();
  int c = std::getchar();
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (line.size() < kKeptLineBytes) line.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  // The line feed stays unread, as a "%[^\n]" conversion leaves it.
  if (c == '\n') std::ungetc(c, stdin);
  return true;
}

bool readStandardWord(std::string& word) {
  std::fflush(stdout);
  word.clear();
  int c = skipBlanks();
  if (c == EOF) return false;
  while (c != EOF && !isBlank(c)) {
    if (word.size() < kKeptAnswerBytes) word.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  if (c != EOF) std::ungetc(c, stdin);
  return true;
}

NumberInput readStandardNumber(long& value) {
  std::fflush(stdout);
  int c = skipBlanks();
  if (c == EOF) return NumberInput::endOfInput;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getchar();
  }
  if (c == EOF || !std::isdigit(c)) {
    while (c != EOF && !isBlank(c)) c = std::getchar();
    if (c != EOF) std::ungetc(c, stdin);
    return NumberInput::notANumber;
  }
  int64_t magnitude = 0;
  while (c != EOF && std::isdigit(c)) {
    if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (c - '0');
    c = std::getchar();
  }
  if (c != EOF) std::ungetc(c, stdin);
  int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX) signedValue = INT32_MAX;
  if (signedValue < INT32_MIN) signedValue = INT32_MIN;
  value = static_cast<long>(signedValue);
  return NumberInput::ok;
}

struct StandardInput : ConsoleInput {
  bool readLine(std::string& line) override { return readStandardLine(line); }
  bool readWord(std::string& word) override { return readStandardWord(word); }
  NumberInput readNumber(long& value) override { return readStandardNumber(value); }
};

}  // namespace

ConsoleInput& standardInput() {
  static StandardInput input;
  return input;
}
