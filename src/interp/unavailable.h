// Builtins of subsystems this build does not have yet (the result log, CPU sets, remote
// execution, the memory commands): bound under their names and help texts, each says so.
#pragma once
#include <cstdint>

#include "interp/cmdtable.h"
#include "interp/symbols.h"

// A builtin of a later subsystem: one line saying so, result 1.
int64_t unavailable_str(int argc, char** argv);
int64_t unavailable_sym(int argc, symt** argv);

extern const cmd_entry row_clear_log, row_dump_log;
extern const cmd_entry row_create_set, row_copy_set, row_display_set, row_add_cpu, row_del_cpu, row_set_union,
    row_set_differ, row_set_inter, row_set_equal, row_set_inequal, row_set_inclusion, row_cpu_in, row_set_empty,
    row_set_exists;
extern const cmd_entry row_exec, row_gsync, row_pro_set, row_pro_setstr, row_dump_pda;
