// The one-line description of a symbol that listings, traces and error reports print.
#pragma once
#include <cstdint>

struct symt;

// Prints the description at `level` (ALWAYS for listings); `anon` labels a symbol without a
// printable name.
void dumpsym(const symt* s, int32_t level, const char* anon = " [ANON] ");

// Every symbol of every bucket, as dump_hashtab and the start-up listing show them.
int64_t do_dump_hashtab(int argc, char** argv);
