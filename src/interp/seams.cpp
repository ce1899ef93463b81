/*
 * Master-only bodies for calls into the multiprocessor layer, the dispatcher and CPU sets. Each
 * reports this processor as the only one, runs dispatched commands directly, offers an empty
 * diagnostic table, and declines set conversions with a message.
 */
#include "interp/seams.h"

#include "diag/msg.h"
#include "runtime/print.h"


void seam_mp_init() {}

int seam_vid() { return static_cast<int>(kav_cpuid()); }

bool seam_is_master() { return true; }

void seam_clear_result_log() {}

const cmd_entry* seam_diag_table() { return nullptr; }

int seam_diag_count() { return 0; }

int64_t seam_dispatch(StrCmd fn, int argc, char** argv) { return fn(argc, argv); }

symt* seam_pro_set(symt*) {
  msg_printf(KAV_ERR, "pro_set: CPU sets are not available in this build\n");
  return nullptr;
}

symt* seam_pro_setstr(symt*) {
  msg_printf(KAV_ERR, "pro_setstr: CPU sets are not available in this build\n");
  return nullptr;
}

int seam_sprintf_cset(char* buf, uint64_t mask) {
  char* p = buf;
  p += buf_printf(p, "{ ");
  bool first = true;
  // Vid 0 is the mask's top bit: 0xC000000000000000 prints as "{ 0,1 }", and 0 prints as "{ }".
  for (int vid = 0; vid < 64; ++vid) {
    if (!(mask >> (63 - vid) & 1)) continue;
    p += buf_printf(p, first ? "%d" : ",%d", vid);
    first = false;
  }
  p += buf_printf(p, first ? "}" : " }");
  return static_cast<int>(p - buf);
}

void seam_help_command_list() { msg_printf(ALWAYS, "help: the command list is not available in this build\n"); }
