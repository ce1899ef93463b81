// The one-line description of a symbol that listings, traces and error reports print.
#pragma once
#include <cstdint>

struct symt;

// Prints the description at `level` (ALWAYS for listings).
void dumpsym(const symt* s, int32_t level);
