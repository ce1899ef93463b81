// The builtin table: KAV's own variables and commands, bound as permanent symbols at start-up,
// and the binding of command tables.
#pragma once
#include <cstdint>

#include "interp/cmdtable.h"

extern const cmd_entry builtin_table[];
extern const int32_t builtin_count;  // 67

// Binds report and slave_timeout and the four execution-mode pairs; returns 6.
int kav_init_consts();
// The value of the builtin variable report, once bound (a private 0 before).
// slave_timeout, once bound.
const int64_t* kav_slave_timeout();
// Forgets the bindings and counts of an earlier start-up.
void builtins_reset();
// Checks the sizes of the type-name and flag-name tables.
void kav_check_tblsizes();

// The builtin record named `name`, or none.
const cmd_entry* builtin_find(const char* name);
// Prints the usage of a builtin: 0, -210 when it has no help text, -227 when it is not a builtin.
int cmd_usage(const char* name);
