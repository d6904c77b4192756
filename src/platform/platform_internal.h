// What each system's side of the platform layer supplies to the portable code.
#pragma once

#include <cstdio>
#include <string>

#include "platform.h"

// The encoding the environment asks for when nothing overrides it.
TextEncoding defaultConsoleEncoding();

// The CP932 bytes of a UTF-8 text.
std::string utf8ToCp932(const char* utf8Text);

// Readies a flushed temporary output file to take the target's place: its data on the disk and,
// where the system has them, the permissions a plain create would have given. False when any
// step fails.
bool settleOutputFile(FILE* stream);

// Renames `from` over `to`, replacing a file already there; false when it cannot.
bool replaceFile(const std::string& from, const std::string& to);

// Removes a file if it can; there is nothing more to do when it cannot.
void removeFile(const std::string& path);
