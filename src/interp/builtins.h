// The builtin table: KAV's own variables and commands, bound as permanent symbols at start-up,
// and the builtins that the interpreter's spine implements.
#pragma once
#include <cstdint>

#include "interp/cmdtable.h"

extern const cmd_entry builtin_table[];
extern const int32_t builtin_count;  // 67

// Binds report and slave_timeout and the four execution-mode pairs; returns 6.
int kav_init_consts();
// Execution mode `which` (0 errlog, 1 runcached, 2 qmode, 3 c_on_error): its state, or with
// `set` its new state from `value`.
int kav_xenv(int which, bool set, int64_t value);
// The value of the builtin variable report, once bound (a private 0 before).
extern const int64_t* kav_report;
// slave_timeout, once bound.
const int64_t* kav_slave_timeout();
// Forgets the bindings and counts of an earlier start-up.
void builtins_reset();
// Checks the sizes of the type-name and flag-name tables.
void kav_check_tblsizes();

int64_t do_version(int argc, char** argv);
int64_t do_exit(int argc, symt** argv);
