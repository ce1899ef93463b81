// The rows of the multiprocessor commands (mp/mp.h has their functions), and the two
// multiprocessor diagnostics of the diagnostic table.
#pragma once
#include <cstdint>

#include "interp/cmdtable.h"

// ismp: 1 when more than one processor is enabled; slavecpu: the other processor's vid.
int64_t do_ismp(int argc, char** argv);
int64_t do_slavecpu(int argc, char** argv);

extern const cmd_entry row_dump_pda, row_exec, row_gsync;
