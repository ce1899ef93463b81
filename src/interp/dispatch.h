// The diagnostic dispatcher: every string-argument command runs through it. Dispatcher options
// in front of a command's own words ("-- -s SET -p -i --") choose the processors it runs on and
// how; the results of a diagnostic are counted in the result log (diag/resultlog.h) while
// error_logging is 1.
//
// Owner: the master's thread (the interpreter and the result log are the master's).
#pragma once
#include <cstdint>

#include "interp/cmdtable.h"
#include "interp/symbols.h"

using DispatchedCmd = int64_t (*)(int argc, char** argv);

int64_t kav_dispatch(DispatchedCmd fn, int argc, char** argv);

// Counts a run of `cmd` on `vid` in the result log when it is a diagnostic and error_logging is 1.
void dispatch_count(const symt* cmd, int vid, int64_t rc);

// The dispatcher's -i: the function address as it will run, moved into the cached window unless it
// already lies there or in the mapped kernel window; each case says so.
uint64_t dispatch_icached(uint64_t fn_address);

extern const cmd_entry row_clear_log, row_dump_log;
