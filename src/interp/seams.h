// Pieces of other subsystems that the interpreter calls and that this build does not have yet:
// the multiprocessor layer, the dispatcher with its result log and diagnostic table, and CPU
// sets. Each does what is true on the master alone without them, and nothing more; the
// subsystems replace them. Their builtins are bound under their names and help texts and say
// that they are not available in this build.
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
// help sets: the set-command list.
void seam_help_sets();
// The processor data that fp_dump shows.
void seam_dump_pda();

// A builtin of a later subsystem: one line saying so, result 1.
int64_t unavailable_str(int argc, char** argv);
int64_t unavailable_sym(int argc, symt** argv);

extern const cmd_entry row_clear_log, row_dump_log;
extern const cmd_entry row_create_set, row_copy_set, row_display_set, row_add_cpu, row_del_cpu, row_set_union,
    row_set_differ, row_set_inter, row_set_equal, row_set_inequal, row_set_inclusion, row_cpu_in, row_set_empty,
    row_set_exists;
extern const cmd_entry row_exec, row_gsync, row_pro_set, row_pro_setstr, row_dump_pda;
