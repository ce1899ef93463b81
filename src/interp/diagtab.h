// The diagnostic table: every diagnostic command with its help, bound at start-up beside the
// builtins; each gets the result-log record of its place in the table.
#pragma once
#include <cstdint>

#include "interp/cmdtable.h"

const cmd_entry* diag_table();
int diag_count();

// A diagnostic whose family this build does not have: one line saying so, result -1 (the log
// counts it as skipped, never as passed). That is what it does typed at the prompt.
int64_t diag_unavailable(int argc, char** argv);

// A diagnostic that this build lacks, called while a script-defined command runs (the field
// script's procedures, or one typed at the prompt): its line is printed and the whole top-level
// statement is abandoned, neither passed nor failed nor counted; a statement of the start-up
// script takes the rest of the script with it. Caught once, by the top-level statement.
struct DiagMissing {};

// Called by the dispatcher and exec before they run `fn` under `name`: throws DiagMissing when
// fn is diag_unavailable and a script-defined command is running.
void diag_check_available(int64_t (*fn)(int, char**), const char* name);
