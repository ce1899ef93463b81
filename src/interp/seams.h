// Pieces of other subsystems that the interpreter calls and that this build does not have yet:
// the multiprocessor layer, the dispatcher with its
// result log and diagnostic table, CPU sets, and help. Each does what is true on the master
// alone without them, and nothing more; the subsystems replace them.
#pragma once
#include <cstdint>

#include "interp/cmdtable.h"
#include "interp/symbols.h"

// Per-processor data and slave launch: this build runs on the master only and launches nothing.
void seam_mp_init();
// This processor's vid, and whether it is the master (always, in this build).
int seam_vid();
bool seam_is_master();
// There is no result log in this build.
void seam_clear_result_log();
// The diagnostic table: empty in this build.
const cmd_entry* seam_diag_table();
int seam_diag_count();
// Runs a dispatched command on this processor, the only one, without a result log.
int64_t seam_dispatch(StrCmd fn, int argc, char** argv);
// CPU sets do not exist in this build: the conversions report that and give no set.
symt* seam_pro_set(symt* setstr);
symt* seam_pro_setstr(symt* set);
// The display form of a CPU set, "{ 0,1 }", into buf (at least 256 bytes); its length.
int seam_sprintf_cset(char* buf, uint64_t mask);
// The command list of help ("?" at the prompt).
void seam_help_command_list();
