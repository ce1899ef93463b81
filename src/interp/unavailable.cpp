#include "interp/unavailable.h"

#include "diag/msg.h"

int64_t unavailable_str(int, char** argv) {
  msg_printf(ALWAYS, "%s: not available in this build\n", argv[0]);
  return 1;
}

constinit const cmd_entry row_clear_log =
    str_row("clear_log", unavailable_str, CT_STRCMD, "clear all pass/fail info in KAV's diagnostic result log");
constinit const cmd_entry row_dump_log =
    str_row("dump_log", unavailable_str, CT_STRCMD, "display KAV's diagnostic result log");
