// Prints the table of options, one option a line: its long name, its short name and the name
// of its value, separated by tabs (empty where there is none), for the manual page's check.
#include <cstdio>

#include "driver/driver.h"

int main() {
  for (const OptionRow& row : optionTable()) {
    std::printf("%s\t%s\t%s\n", row.longName, row.shortName ? row.shortName : "",
                row.valueName ? row.valueName : "");
  }
  return 0;
}
