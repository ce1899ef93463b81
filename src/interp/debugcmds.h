// Debugging commands of the interpreter: the argument-passing tests and the deliberate panic.
#pragma once
#include <cstdint>

#include "interp/cmdtable.h"

// The listing of a string-argument vector that the test commands and traces print at `level`:
// " argc N:  " and each word quoted, with a note when the entry after the last is not null.
void print_arg_listing(int32_t level, int argc, char** argv);

extern const cmd_entry row_test_symcmd, row_test_charcmd, row_do_panic;
