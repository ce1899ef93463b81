// The memory commands: fill and dump check their arguments here; the memory access behind
// fill, dump, g, p and spin comes with the memory commands' own subsystem.
#pragma once
#include "interp/cmdtable.h"

extern const cmd_entry row_dump, row_fill, row_g, row_p, row_spin;
