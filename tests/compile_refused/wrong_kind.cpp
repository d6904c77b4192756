// Must not compile: a size_t where the text's "%d" takes an int.
#include <cstddef>

#include "platform/platform.h"

void printASizeForAnInt(size_t index) {
  printText<Text::readingFile>(index, "house.x");
}
