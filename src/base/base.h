// What every room shares: the size limits of a run. Each is named once, here.
#pragma once

#include <cstddef>

// Paths and names the run holds: at most this many bytes (a typed or dropped path, the merged
// texture's name, the output and preview paths).
inline constexpr size_t kRunTextLimit = 1023;

// A token of ".x" text holds at most kTokenSize - 1 bytes; longer ones are cut.
inline constexpr size_t kTokenSize = 1024;

// Names in the mesh model hold at most kModelNameSize - 1 bytes.
inline constexpr size_t kModelNameSize = 260;

// Atlas descriptions nested deeper than this are refused before parsing.
inline constexpr size_t kJsonNestingLimit = 100;
