// The rows of the multiprocessor commands (mp/mp.h has their functions).
#pragma once
#include "interp/cmdtable.h"

extern const cmd_entry row_ismp, row_slavecpu, row_dump_pda, row_exec, row_gsync;
