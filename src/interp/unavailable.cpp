#include "interp/unavailable.h"

#include "diag/msg.h"

int64_t unavailable_str(int, char** argv) {
  msg_printf(ALWAYS, "%s: not available in this build\n", argv[0]);
  return 1;
}

int64_t unavailable_sym(int, symt** argv) {
  msg_printf(ALWAYS, "%s: not available in this build\n", argv[0]->sym_name);
  return 1;
}

constinit const cmd_entry row_clear_log =
    str_row("clear_log", unavailable_str, CT_STRCMD, "clear all pass/fail info in KAV's diagnostic result log");
constinit const cmd_entry row_dump_log =
    str_row("dump_log", unavailable_str, CT_STRCMD, "display KAV's diagnostic result log");

constinit const cmd_entry row_create_set =
    str_row("create_set", unavailable_str, CT_SETCMD, "create_set -s SET[,SET,...] [-(a|e|c COPYSET)]");
constinit const cmd_entry row_copy_set =
    str_row("copy_set", unavailable_str, CT_SETCMD, "copy_set -s SRCSET,DESTSET1[,DESTSET2...]");
constinit const cmd_entry row_display_set =
    str_row("display_set", unavailable_str, CT_SETCMD, "display_set -s SET[,SET,...]");
constinit const cmd_entry row_add_cpu =
    str_row("add_cpu", unavailable_str, CT_SETCMD, "add_cpu -s SET[,SET,...] -v VID1[,VID2,...]");
constinit const cmd_entry row_del_cpu =
    str_row("del_cpu", unavailable_str, CT_SETCMD, "del_cpu -s SET[,SET,...] -v VID1[,VID2,...]");
constinit const cmd_entry row_set_union =
    str_row("set_union", unavailable_str, CT_SETCMD, "set_union -s SET,SET,RESULTSET");
constinit const cmd_entry row_set_differ =
    str_row("set_differ", unavailable_str, CT_SETCMD, "set_differ -s SET,SET,RESULTSET");
constinit const cmd_entry row_set_inter =
    str_row("set_inter", unavailable_str, CT_SETCMD, "set_inter -s SET,SET,RESULTSET");
constinit const cmd_entry row_set_equal = str_row("set_equal", unavailable_str, CT_SETCMD, "set_equal -s SET,SET");
constinit const cmd_entry row_set_inequal =
    str_row("set_inequal", unavailable_str, CT_SETCMD, "set_inequal -s SET,SET");
constinit const cmd_entry row_set_inclusion =
    str_row("set_inclusion", unavailable_str, CT_SETCMD, "set_inclusion -s SUBSET,SUPERSET");
constinit const cmd_entry row_cpu_in = str_row("cpu_in", unavailable_str, CT_SETCMD, "cpu_in -s SET -v VID");
constinit const cmd_entry row_set_empty = str_row("set_empty", unavailable_str, CT_SETCMD, "set_empty -s SET");
constinit const cmd_entry row_set_exists = str_row("set_exists", unavailable_str, CT_SETCMD, "set_exists -s SET");

constinit const cmd_entry row_exec =
    str_row("exec", unavailable_str, CT_STRCMD,
            "exec -f FN1[,FN2..] { [-v VID1[,VID2..]]|[-s SET1[,SET2..]] } [-a ARG0[,ARG1..]]");
constinit const cmd_entry row_gsync = str_row("gsync", unavailable_str, CT_DEBUG_STR, "sync");
constinit const cmd_entry row_pro_set = sym_row("pro_set", unavailable_sym, CT_DEBUG_SYM, "pro_set SETSTRING");
constinit const cmd_entry row_pro_setstr = sym_row("pro_setstr", unavailable_sym, CT_DEBUG_SYM, "pro_setstr SETNAME");
constinit const cmd_entry row_dump_pda = str_row("dump_pda", unavailable_str, CT_DEBUG_STR, "dump_pda [VID]");
