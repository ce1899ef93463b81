// Builtins of subsystems this build does not have yet (the memory commands): bound under
// their names and help texts, each says so.
#pragma once
#include <cstdint>

#include "interp/cmdtable.h"

// A builtin of a later subsystem: one line saying so, result 1.
int64_t unavailable_str(int argc, char** argv);
