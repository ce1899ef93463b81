// Commands on the processor KAV runs on: its registers (printregs), its floating-point unit
// (enable_fp, fp_dump) and a timed wait (kav_delay).
#pragma once
#include "interp/cmdtable.h"

extern const cmd_entry row_printregs, row_enable_fp, row_fp_dump, row_kav_delay;
