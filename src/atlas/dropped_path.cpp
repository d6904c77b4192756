#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "atlas.h"

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` holds `prefix` (lower case) at `from`, ASCII case ignored.
bool holdsCaseless(const std::string& text, size_t from, std::string_view prefix) {
  if (from > text.size() || text.size() - from < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (asciiLower(text[from + i]) != prefix[i]) return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = asciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the line as one shell word: single quotes and backslashes are undone, inner blanks kept
// (the line names one path), trailing unquoted blanks dropped. False for an unclosed quote.
bool unquoteShellWord(const std::string& typed, std::string& word) {
  word.clear();
  size_t kept = 0;  // the length up to the last character that is not a trailing blank
  for (size_t i = 0; i < typed.size(); ++i) {
    char c = typed[i];
    if (c == '\'') {
      size_t close = typed.find('\'', i + 1);
      if (close == std::string::npos) return false;
      word.append(typed, i + 1, close - i - 1);
      kept = word.size();
      i = close;
    } else if (c == '\\' && i + 1 < typed.size()) {
      word.push_back(typed[++i]);
      kept = word.size();
    } else {
      word.push_back(c);
      if (!isBlank(c)) kept = word.size();
    }
  }
  word.resize(kept);
  return true;
}

constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kThisHost = "localhost";

// The path of a file URI on this machine, %XX escapes decoded. False for another host, a broken
// escape, or a zero byte, which no path can hold.
bool decodeFileUri(const std::string& uri, std::string& path) {
  const size_t hostStart = kFileScheme.size();
  const size_t pathStart = uri.find('/', hostStart);
  if (pathStart == std::string::npos) return false;
  const size_t hostSize = pathStart - hostStart;
  bool thisHost =
      hostSize == 0 || (hostSize == kThisHost.size() && holdsCaseless(uri, hostStart, kThisHost));
  if (!thisHost) return false;
  path.clear();
  for (size_t i = pathStart; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path.push_back(uri[i]);
      continue;
    }
    int high = i + 2 < uri.size() ? hexDigit(uri[i + 1]) : -1;
    int low = high < 0 ? -1 : hexDigit(uri[i + 2]);
    if (low < 0 || high * 16 + low == 0) return false;
    path.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

}  // namespace

std::string undoDropQuoting(const std::string& typed) {
  std::string path;
  if (!unquoteShellWord(typed, path)) return typed;
  if (holdsCaseless(path, 0, kFileScheme)) {
    std::string decoded;
    if (!decodeFileUri(path, decoded)) return typed;
    path = std::move(decoded);
  }
  // Every step only removes bytes: the undone form is within any limit the typed one is.
  assert(path.size() <= typed.size());
  return path;
}

std::string atlasPathToOpen(const std::string& typed) {
  // A line longer than the run holds may have been cut, and its undone form could name another
  // file; such a path is refused as it stands.
  if (!kDropsMayBeShellQuoted || typed.size() > kRunTextLimit) return typed;
  FileBytes probe;
  size_t fileSize = 0;
  if (readFileStart(typed.c_str(), 0, probe, fileSize) != FileReadStatus::cannotOpen) return typed;
  std::string undone = undoDropQuoting(typed);
  if (undone == typed) return typed;
  if (readFileStart(undone.c_str(), 0, probe, fileSize) != FileReadStatus::ok) return typed;
  return undone;
}
