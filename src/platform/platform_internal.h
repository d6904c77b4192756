// What each system's side of the platform layer supplies to the portable console code.
#pragma once

#include <string>

#include "platform.h"

// The encoding the environment asks for when nothing overrides it.
TextEncoding defaultConsoleEncoding();

// The CP932 bytes of a UTF-8 text.
std::string utf8ToCp932(const char* utf8Text);
