// The program entry, the fixed run sequence and the whole-file loading every reader uses.
#pragma once

#include "../platform/platform.h"

// Reads a file whole into `bytes`; prints the tool's file error lines on failure.
bool loadWholeFile(const char* path, FileBytes& bytes);

// One whole run over the command line: 0 when it completed, -1 when it ended early.
int runSequence(int argc, char** argv);

// The process entry: runs the sequence, pauses after an early end, gives the exit status.
int programEntry(int argc, char** argv);
