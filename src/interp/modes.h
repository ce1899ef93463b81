// The execution modes: four builtin variables, each switched by its own command (errlog,
// runcached, qmode, c_on_error), and xenv, which shows them all.
#pragma once
#include <cstdint>

#include "interp/cmdtable.h"

enum : int {
  XENV_ERRLOG = 0,     // error_logging
  XENV_RUNCACHED = 1,  // icached_exec
  XENV_QMODE = 2,      // quick_mode
  XENV_C_ON_ERROR = 3, // continue_on_err
};

// Mode `which`: its state (0 or 1), or with `set` its new state from `value` (1 when non-zero).
int kav_xenv(int which, bool set, int64_t value);
// Finds the four variables and their commands among the bound symbols and shows them at VERBOSE.
void modes_bind();
// Forgets the bindings of an earlier start-up.
void modes_reset();

extern const cmd_entry row_errlog, row_runcached, row_qmode, row_c_on_error, row_xenv;
