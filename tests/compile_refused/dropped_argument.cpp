// Must not compile: the call drops the index the text's "[%d]" takes.
#include "platform/platform.h"

void printWithoutTheIndex() {
  printText<Text::readingFile>("house.x");
}
