// help: the command lists, the loop help, the debugging list and help by name prefix.
#pragma once
#include "interp/cmdtable.h"

// The command list of "help all" (and of "?" at the prompt): builtins, architecture-specific
// commands, CPU-set commands and, unless only commands are asked for, the diagnostics.
void help_command_list(bool commands_only);

extern const cmd_entry row_help;
