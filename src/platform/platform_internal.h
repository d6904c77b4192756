// What each system's side of the platform layer supplies to the portable code.
#pragma once

#include <cstdio>
#include <string>

#include "platform.h"

// The encoding the environment asks for when nothing overrides it.
TextEncoding defaultConsoleEncoding();

// How standard error can show a line written over in place: not at all, with the rest of the
// line erased by "\x1b[K", or only by writing spaces over what was there.
enum class ProgressTerminal { none, erasing, overwriting };

// What standard error is, as the system tells it.
ProgressTerminal standardErrorTerminal();

// The CP932 bytes of a UTF-8 text.
std::string utf8ToCp932(const char* utf8Text);

// Ignores SIGPIPE where the system has it, so that a write to a closed pipe fails instead.
void ignoreBrokenPipes();

// Readies a flushed temporary output file to take the target's place: its data on the disk and,
// where the system has them, the permissions of the file it replaces or of a plain create. False,
// with the failure noted, when any step fails.
bool settleOutputFile(PendingOutput& output);

// Renames the temporary file over the target, replacing a file already there; false, with the
// failure noted, when it cannot.
bool replaceFile(PendingOutput& output);

// Gives the file a closed output will replace a second name beside it (`earlierPath`) for as
// long as a later rename of the same commit may fail; notes `madeTarget` where there is no such
// file. Where the file system gives no second name, the earlier file cannot come back.
void keepEarlierFile(PendingOutput& output);

// After a failed commit: puts the earlier file back in the target's place, or removes the file
// the commit made where there was none.
void restoreEarlierFile(PendingOutput& output);

// Removes the second name of the earlier file, once the commit no longer needs it.
void dropEarlierFile(PendingOutput& output);

// A failed start of an output: the failure noted, false returned.
bool failOutput(PendingOutput& output, int error);

// The output is no longer pending: signals end the process without cleaning anything up.
void endOutputWatch(PendingOutput& output);

// Removes a file if it can; there is nothing more to do when it cannot.
void removeFile(const std::string& path);

// Whether the file at `path` is a regular file of at least `bytes` whose cached pages the
// system can drop.
bool mayDropCachedPages(const std::string& path, uint64_t bytes);

// Asks the system to drop the file's cached pages; its bytes stay as they are.
void dropCachedPages(const std::string& path);

// Maps a regular file whole, its bytes followed by at least one zero byte; false where it cannot
// (not a regular file, empty, or no mapping to be had), and the caller reads it instead.
bool mapWholeFile(const char* path, FileView& view);

// Whether pages of a mapping were cut off under it since it was made.
bool mappingShrank(const MappedFile& mapping);

// Drops the pages of a mapping before `upTo` from the process's memory, where the system can.
void releaseMappedBefore(MappedFile& mapping, const char* upTo);
