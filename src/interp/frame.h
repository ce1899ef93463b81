// A call frame: the arguments that $0 to $31 and $$ read. Loops, switches and calls take their
// break, continue and return unwinds through exceptions (eval.h), so a frame holds only the
// arguments.
#pragma once
#include <cstdint>

struct symt;

constexpr int MAXARGS = 32;

struct call_frame {
  symt* args[MAXARGS];
  int32_t argc;  // argument 0 included
};

// The frame of console and script statements: KAV's own command-line words.
extern call_frame top_frame;
