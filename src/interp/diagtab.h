// The diagnostic table: every diagnostic command with its help, bound at start-up beside the
// builtins.
#pragma once
#include "interp/cmdtable.h"

const cmd_entry* diag_table();
int diag_count();
