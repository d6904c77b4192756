/*
 * Hands the arguments to programEntry, letting a run end the process itself.
 */
#include "driver.h"

int main(int argc, char** argv) {
  return programEntry(argc, argv, RunEnd::endsProcess);
}
