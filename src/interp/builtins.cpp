/*
 * Binds command tables as permanent symbols and maps a bound command symbol back to the row it
 * came from. kav_init_builtins makes one symbol per row and gives each row of a diagnostic binding
 * a result-log record. kav_init_consts must run after it, since it finds two of those symbols by
 * name and keeps pointers into them. That binding state lives at file scope, and builtins_reset
 * clears it. cmd_row_of, cmd_refused_on_slaves and cmd_usage read the tables afterwards.
 */
#include "interp/builtins.h"

#include <cstring>

#include "diag/msg.h"
#include "diag/resultlog.h"
#include "firmware/firmware.h"
#include "interp/consolecmds.h"
#include "interp/debugcmds.h"
#include "interp/diagtab.h"
#include "interp/dispatch.h"
#include "interp/help.h"
#include "interp/input.h"
#include "interp/memcmds.h"
#include "interp/modes.h"
#include "interp/mpcmds.h"
#include "interp/pools.h"
#include "interp/proccmds.h"
#include "interp/setcmds.h"
#include "interp/startup.h"
#include "interp/symbols.h"
#include "interp/symcmds.h"
#include "interp/unavailable.h"
#include "machine/cpu.h"
#include "mp/sets.h"
#include "runtime/fwcmds.h"
#include "runtime/print.h"

namespace {

// Points into the slave_timeout symbol's integer once kav_init_consts has found it; null before
// that and after builtins_reset.
const int64_t* g_slave_timeout;
// Tallies of the string-argument diagnostics, debugging commands and set commands bound so far.
int32_t g_str_diags, g_debug_cmds, g_set_cmds;

// Binding adds and finds symbols, so a missing hash table panics under the caller's name instead
// of returning.
void require_hash_table(const char* who) {
  if (hash_initialized()) return;
  msg_printf(KAV_ERR, "hash table hasn't been initialized!!\n");
  kav_panic(who);
}

// Variables always pass; a command needs a non-null member of the union that its type selects.
bool has_handler(const cmd_entry& e) {
  if (is_variable(e.type)) return true;
  return takes_symbols(e.type) ? e.value.sym != nullptr : e.value.str != nullptr;
}

}  // namespace


// The builtin table, in its order. The interpreter's own command families define their rows
// beside their code; the rows of the runtime's and the message layer's commands, which know
// nothing of command tables, are here.
const cmd_entry builtin_table[] = {
    str_var_row("PS1", "## KAV(v*)-> "),
    str_var_row("PS2", "more>> "),
    int_var_row("report", 2, "Indicates the message-verbosity level during bootup"),
    int_var_row("slave_timeout", 3600, "Default timeout for slaves in seconds"),
    int_var_row("error_logging", 1, "KAV logs errors detected by diagnostics"),
    int_var_row("icached_exec", 0, "Diags DON'T execute with instructions cached"),
    int_var_row("quick_mode", 1, "Diags execute abbreviated tests"),
    int_var_row("continue_on_err", 0, "Diagnostic tests abort upon error"),
    row_errlog,
    row_runcached,
    row_qmode,
    row_c_on_error,
    row_xenv,
    row_clear_log,
    row_dump_log,
    row_printregs,
    str_row("boot", fw_boot, CT_STRCMD, "boot [-f FILE] [-n] [ARGS]", CMD_MASTER_ONLY),
    row_dump,
    row_echo,
    row_exit,
    row_fill,
    row_g,
    row_help,
    str_row("hinv", fw_hinv, CT_STRCMD, "inventory"),
    str_row("ls", fw_ls, CT_STRCMD, "filelist"),
    row_p,
    str_row("printenv", fw_printenv, CT_STRCMD, "printenv [ENV_VAR_LIST]"),
    row_printf,
    row_quit,
    row_read,
    str_row("setenv", fw_setenv, CT_STRCMD, "setenv ENV_VAR STRING"),
    row_source,
    row_spin,
    str_row("unsetenv", fw_unsetenv, CT_STRCMD, "unsetenv ENV_VAR"),
    row_version,
    str_row("wait", kav_wait, CT_STRCMD, "Wait for <CR> to continue (usage: wait [\"message\"])", CMD_MASTER_ONLY),
    row_symbols,
    row_kav_delay,
    row_create_set,
    row_copy_set,
    row_display_set,
    row_add_cpu,
    row_del_cpu,
    row_set_union,
    row_set_differ,
    row_set_inter,
    row_set_equal,
    row_set_inequal,
    row_set_inclusion,
    row_cpu_in,
    row_set_empty,
    row_set_exists,
    row_exec,
    row_test_symcmd,
    row_test_charcmd,
    row_stat,
    row_pro_set,
    row_pro_setstr,
    row_gsync,
    row_enable_fp,
    str_row("msg_test", msg_test, CT_DEBUG_STR, "msgtest"),
    row_fp_dump,
    row_dump_pda,
    row_dump_sym,
    row_dump_hashtab,
    row_do_panic,
    str_row("reset", fw_reset, CT_DEBUG_STR, "noproto", CMD_MASTER_ONLY),
};
const int32_t builtin_count = sizeof builtin_table / sizeof builtin_table[0];

// Panics unless the two name tables hold exactly the counts written here, so those tables and
// these numbers must change together.
void kav_check_tblsizes() {
  if (sym_tstrs_count != 17) {
    msg_printf(KAV_ERR, "sym_tstrs (sym type+btype) table size mismatch!\n");
    msg_printf(KAV_ERR, "    %d slots in sym_tstrs, %d total sym types+btypes!\n", sym_tstrs_count, 17);
    kav_panic("kav_check_tblsizes");
  }
  if (sflag_names_count != 6) {
    msg_printf(KAV_ERR, "sflags (sym flags) table size-mismatch!\n");
    kav_panic("kav_check_tblsizes");
  }
}

// An unknown type frees that row's symbol and returns -1 at once, leaving the rows before it
// already added; otherwise the result is 0.
int kav_init_builtins(int count, const cmd_entry* table, int kind) {
  require_hash_table("kav_init_builtins");
  kav_check_tblsizes();
  for (int i = 0; i < count; ++i) {
    const cmd_entry& e = table[i];
    symt* s = makesym();
    if (kind == BIND_DIAGS && !has_handler(e)) {
      con_printf("Command %s was not found\n", e.name);
      kav_panic("kav_init_builtins");
    }
    // A leading dot is dropped, e.g. a row named ".x" binds symbol x; row_in strips the dot the
    // same way when matching.
    s->sym_name = e.name[0] == '.' ? e.name + 1 : e.name;
    // Only CT_STRCMD and CT_SYMCMD rows of a BIND_DIAGS binding become diagnostics; CT_ARCH_* rows
    // never do.
    switch (e.type) {
      case CT_STRVAR:
      case CT_SETSTRVAR:
        s->sym_type = SYM_VAR;
        s->btype = e.type == CT_STRVAR ? SYMB_STR : SYMB_SETSTR;
        set_sym_s(s, makestr(e.value.text));
        break;
      case CT_INTVAR:
        s->sym_type = SYM_VAR;
        s->btype = SYMB_INT;
        s->sym_i = e.value.num;
        break;
      case CT_STRCMD:
      case CT_SETCMD:
      case CT_DEBUG_STR:
      case CT_ARCH_STR:
        s->sym_type = SYM_CMD;
        s->btype = SYMB_UNDEFINED;
        s->str_cmd = e.value.str;
        s->sflags = SF_CHARSTAR;
        if (e.type == CT_STRCMD && kind == BIND_DIAGS) s->sflags |= SF_DIAG;
        if (e.type == CT_SETCMD) s->sflags |= SF_SETCMD;
        if (e.type == CT_DEBUG_STR) s->sflags |= SF_DEBUG;
        break;
      case CT_SYMCMD:
      case CT_DEBUG_SYM:
      case CT_ARCH_SYM:
        s->sym_type = SYM_CMD;
        s->btype = SYMB_UNDEFINED;
        s->sym_cmd = e.value.sym;
        if (e.type == CT_SYMCMD && kind == BIND_DIAGS) s->sflags |= SF_DIAG;
        if (e.type == CT_DEBUG_SYM) s->sflags |= SF_DEBUG;
        break;
      default:
        msg_printf(KAV_ERR, "kav_init_builtins: unknown type %d\n", e.type);
        freesym(s);
        return -1;
    }
    // diag_tally must stay below DIAG_LOG_RECORDS or start-up panics. result_log_bind gets the
    // name and the address of logidx, and its result is stored there as well.
    if (s->sflags & SF_DIAG) {
      if (diag_tally() >= DIAG_LOG_RECORDS) {
        msg_printf(KAV_ERR, "kav_init_builtins: ?!?bad diag_tally (%d)\n", diag_tally());
        kav_panic("kav_init_builtins");
      }
      s->logidx = static_cast<int16_t>(result_log_bind(s->sym_name, &s->logidx));
      // SF_CHARSTAR is set only in the string-command case, so this counts string-argument
      // diagnostics.
      if (s->sflags & SF_CHARSTAR) ++g_str_diags;
    }
    if (s->sflags & SF_DEBUG) ++g_debug_cmds;
    if (s->sflags & SF_SETCMD) ++g_set_cmds;
    addsym(s);
  }
  if (kind == BIND_DIAGS) {
    if (const char* system = firmware::system_name())
      msg_printf(TRACE, "\n    %d %s Diagnostics\n\n", diag_tally(), system);
    else
      msg_printf(TRACE, "\n    %d diagnostics available\n", diag_tally());
  }
  return 0;
}

// A symbol not yet bound is skipped without a message, and 6 is returned either way. report's
// address goes to the message layer, so later assignments to the variable take effect there.
int kav_init_consts() {
  require_hash_table("kav_init_consts");
  if (symt* r = findsym("report")) {
    msg_bind_report(&r->sym_i);
    msg_printf(TRACE, "    bootup %s:  %d\n", r->sym_name, r->sym_i);
  }
  if (symt* t = findsym("slave_timeout")) {
    g_slave_timeout = &t->sym_i;
    msg_printf(TRACE, "    bootup %s:  %d\n", t->sym_name, t->sym_i);
  }
  modes_bind();
  return 6;
}

// Null until kav_init_consts binds it.
const int64_t* kav_slave_timeout() { return g_slave_timeout; }

// Also unbinds report from the message layer, so nothing keeps pointing into symbols from an
// earlier start-up.
void builtins_reset() {
  g_str_diags = g_debug_cmds = g_set_cmds = 0;
  g_slave_timeout = nullptr;
  msg_bind_report(nullptr);
  modes_reset();
}

// Matches the exact name and returns the first match; a dot-prefixed row is found only with its
// dot.
const cmd_entry* builtin_find(const char* name) {
  for (int i = 0; i < builtin_count; ++i)
    if (std::strcmp(builtin_table[i].name, name) == 0) return &builtin_table[i];
  return nullptr;
}

namespace {

// Matching the dot-stripped name as well as the handler tells apart rows that share one function.
const cmd_entry* row_in(const cmd_entry* table, int count, const symt* s) {
  for (int i = 0; i < count; ++i) {
    const cmd_entry& e = table[i];
    if (is_variable(e.type)) continue;
    const bool same = takes_symbols(e.type) ? e.value.sym == s->sym_cmd : e.value.str == s->str_cmd;
    if (same && std::strcmp(e.name[0] == '.' ? e.name + 1 : e.name, s->sym_name) == 0) return &e;
  }
  return nullptr;
}

}  // namespace

// Null for a null pointer, a non-command, or an SF_UDEF command.
const cmd_entry* cmd_row_of(const symt* s) {
  if (!s || s->sym_type != SYM_CMD || (s->sflags & SF_UDEF)) return nullptr;
  // A diagnostic and a builtin may share a name (wait): the symbol says which table made it.
  return s->sflags & SF_DIAG ? row_in(diag_table(), diag_count(), s) : row_in(builtin_table, builtin_count, s);
}

bool cmd_runs_on_slave(const cmd_entry& row) { return !(row.flags & CMD_MASTER_ONLY) && row.type != CT_SETCMD; }

bool cmd_refused_on_slaves(const symt* cmd, const char* name, uint64_t run) {
  // run is a processor mask. With no bit other than this processor's own, e.g. run ==
  // vid_bit(cpuid()), nothing is refused.
  if (!(run & ~vid_bit(cpuid()))) return false;
  const cmd_entry* row = cmd_row_of(cmd);
  // A command with no row, such as a script-defined one, is never refused.
  if (!row || cmd_runs_on_slave(*row)) return false;
  msg_printf(USER_ERR, "'%s' works on the interpreter or the console: it runs only on the master\n", name);
  return true;
}

// Only the builtin table is searched, so wait shows the builtin's help and other diagnostics give
// -227.
int cmd_usage(const char* name) {
  const cmd_entry* e = builtin_find(name);
  if (!e) return -227;
  if (!*e->help) return -210;
  msg_printf(USER_ERR, "usage: %s\n", e->help);
  return 0;
}
