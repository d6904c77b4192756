#include <cstring>
#include <string>
#include <vector>

#include "driver.h"

namespace {

// What make would read as the end of a name (a blank), a comment or the end of the targets, and
// among the targets a pattern: each is spelled with a backslash before it.
bool spelledWithBackslash(char c, MakeRole role) {
  return c == ' ' || c == '\t' || c == '#' || c == ':' || (c == '%' && role == MakeRole::target);
}

std::string spelledForMake(const std::string& path, MakeRole role) {
  std::string spelled;
  size_t backslashes = 0;  // how many stand just before the character
  for (char c : path) {
    if (spelledWithBackslash(c, role)) {
      // Make halves the backslashes before an escaped character: those of the name are doubled.
      spelled.append(backslashes, '\\');
      spelled += '\\';
    } else if (c == '$') {
      spelled += '$';
    }
    spelled += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return spelled;
}

}  // namespace

bool readsBackFromMakeRule(const std::string& path, MakeRole role) {
  if (path.empty()) return false;
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    // A line end ends the rule in both; ninja ends a name at every other control character,
    // TAB among them, whatever stands before it.
    if (c < 0x20 || c == 0x7f) return false;
    // Make reads an assignment, a recipe, or order-only prerequisites from here on; ninja
    // ends a name at the last two and at the rest, with or without a backslash.
    if (std::strchr("=;|\"&'*<>?^`", c) != nullptr) return false;
    // Make matches "[...]" against the folder's files unless the bracket has a backslash, which
    // ninja then keeps.
    if (c == '[') return false;
    // Ninja keeps a backslash that stands before "#", ":" or "$"; make drops it or reads it
    // with the "$".
    if (c == '\\' && i + 1 < path.size() && std::strchr("#:$", path[i + 1]) != nullptr) {
      return false;
    }
    // Make reads a "%" among the targets as a pattern and "\%" as the name; ninja keeps the
    // backslash.
    if (c == '%' && role == MakeRole::target) return false;
  }
  // Make reads a leading "~" as a home folder and "name(member)" as a member of an archive.
  if (path.front() == '~') return false;
  if (path.back() == ')' && path.find('(') != std::string::npos) return false;
  // Make joins a trailing backslash with what follows, ninja reads one before the ":" of the
  // rule or a trailing ":" otherwise, and make joins a target's trailing blank with the next.
  if (path.back() == '\\' || path.back() == ':') return false;
  if (role == MakeRole::target && path.back() == ' ') return false;
  return true;
}

std::string makeRule(const std::vector<std::string>& targets,
                     const std::vector<std::string>& prerequisites) {
  std::string rule;
  for (const std::string& target : targets) {
    if (!rule.empty()) rule += ' ';
    rule += spelledForMake(target, MakeRole::target);
  }
  rule += ':';
  for (const std::string& prerequisite : prerequisites) {
    rule += ' ';
    rule += spelledForMake(prerequisite, MakeRole::prerequisite);
  }
  return rule + "\n";
}
