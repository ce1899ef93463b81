// The diagnostic table: every diagnostic command with its help, bound at start-up beside the
// builtins; each gets the result-log record of its place in the table.
#pragma once
#include <cstdint>

#include "interp/cmdtable.h"

const cmd_entry* diag_table();
int diag_count();

// A diagnostic whose family this build does not have: one line saying so, result -1 (the log
// counts it as skipped, never as passed).
int64_t diag_unavailable(int argc, char** argv);
