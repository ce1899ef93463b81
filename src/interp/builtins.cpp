#include "interp/builtins.h"

#include "diag/msg.h"
#include "interp/dumpsym.h"
#include "interp/input.h"
#include "interp/pools.h"
#include "interp/startup.h"
#include "interp/symbols.h"
#include "machine/firmware.h"
#include "runtime/print.h"

namespace {

// Builtins whose commands come with later parts of KAV: they say so and fail.
int64_t unavailable_str(int, char** argv) {
  msg_printf(ALWAYS, "%s: not available in this build\n", argv[0]);
  return 1;
}

int64_t unavailable_sym(int, symt** argv) {
  msg_printf(ALWAYS, "%s: not available in this build\n", argv[0]->sym_name);
  return 1;
}

constexpr cmd_entry str_cmd(const char* name, StrCmd fn, int32_t type, const char* help) {
  return {name, {.str = fn}, type, help};
}
constexpr cmd_entry sym_cmd(const char* name, SymCmd fn, int32_t type, const char* help) {
  return {name, {.sym = fn}, type, help};
}
constexpr cmd_entry int_var(const char* name, int64_t value, const char* help) {
  return {name, {.num = value}, CT_INTVAR, help};
}
constexpr cmd_entry str_var(const char* name, const char* value) { return {name, {.text = value}, CT_STRVAR, ""}; }

constexpr StrCmd NA = unavailable_str;
constexpr SymCmd NA_SYM = unavailable_sym;

struct ExecMode {
  const char* var;
  const char* cmd;
  const char* format;
  symt* var_sym;
  symt* cmd_sym;
};

ExecMode g_modes[4] = {
    {"error_logging", "errlog", ", %s  (command: `%s'):  %s\n", nullptr, nullptr},
    {"icached_exec", "runcached", ", %s  (command: `%s') --  %s\n", nullptr, nullptr},
    {"quick_mode", "qmode", ", %s  (command: `%s'):  %s\n", nullptr, nullptr},
    {"continue_on_err", "c_on_error", ", %s  (command `%s'):  %s\n", nullptr, nullptr},
};

const int64_t kNoReport = 0;
const int64_t* g_slave_timeout;
int32_t g_diag_tally;
int32_t g_str_diags, g_debug_cmds, g_set_cmds;

void require_hash_table(const char* who) {
  if (hash_initialized()) return;
  msg_printf(KAV_ERR, "hash table hasn't been initialized!!\n");
  kav_panic(who);
}

bool has_handler(const cmd_entry& e) {
  switch (e.type) {
    case CT_STRVAR:
    case CT_INTVAR:
    case CT_SETSTRVAR: return true;
    case CT_SYMCMD:
    case CT_DEBUG_SYM:
    case CT_ARCH_SYM: return e.value.sym != nullptr;
    default: return e.value.str != nullptr;
  }
}

}  // namespace

const int64_t* kav_report = &kNoReport;

const cmd_entry builtin_table[] = {
    str_var("PS1", "## KAV(v*)-> "),
    str_var("PS2", "more>> "),
    int_var("report", 2, "Indicates the message-verbosity level during bootup"),
    int_var("slave_timeout", 3600, "Default timeout for slaves in seconds"),
    int_var("error_logging", 1, "KAV logs errors detected by diagnostics"),
    int_var("icached_exec", 0, "Diags DON'T execute with instructions cached"),
    int_var("quick_mode", 1, "Diags execute abbreviated tests"),
    int_var("continue_on_err", 0, "Diagnostic tests abort upon error"),
    str_cmd("errlog", NA, CT_STRCMD, "errlog [ \"on\"|\"off\" ]"),
    str_cmd("runcached", NA, CT_STRCMD, "runcached [ \"on\"|\"off\" ]"),
    str_cmd("qmode", NA, CT_STRCMD, "qmode [ \"on\"|\"off\" ]"),
    str_cmd("c_on_error", NA, CT_STRCMD, "c_on_error [ \"on\"|\"off\" ]"),
    str_cmd("xenv", NA, CT_STRCMD, "xenv"),
    str_cmd("clear_log", NA, CT_STRCMD, "clear all pass/fail info in KAV's diagnostic result log"),
    str_cmd("dump_log", NA, CT_STRCMD, "display KAV's diagnostic result log"),
    str_cmd("printregs", NA, CT_STRCMD, "printregs"),
    str_cmd("boot", NA, CT_STRCMD, "boot [-f FILE] [-n] [ARGS]"),
    str_cmd("dump", NA, CT_STRCMD, "dump [-(b|h|w)] [-(o|d|u|x|c|B)] ADDR1:ADDR2|ADDR#COUNT"),
    sym_cmd("echo", NA_SYM, CT_SYMCMD, "echo [\"STRING\"|VAL ...]"),
    sym_cmd("exit", do_exit, CT_SYMCMD, "exit [VAL]"),
    str_cmd("fill", NA, CT_STRCMD, "fill [-(b|h|w)] [-v VAL] ADDR1:ADDR2|ADDR#COUNT"),
    str_cmd("g", NA, CT_STRCMD, "g [-(b|h|w)] ADDRESS"),
    str_cmd("help", NA, CT_STRCMD, "type help for help usage"),
    str_cmd("hinv", NA, CT_STRCMD, "inventory"),
    str_cmd("ls", NA, CT_STRCMD, "filelist"),
    str_cmd("p", NA, CT_STRCMD, "put"),
    str_cmd("printenv", NA, CT_STRCMD, "printenv [ENV_VAR_LIST]"),
    sym_cmd("printf", NA_SYM, CT_SYMCMD, "printf \"FORMAT\" [ARG1 ARG2...]"),
    sym_cmd("quit", do_exit, CT_SYMCMD, ""),
    sym_cmd("read", NA_SYM, CT_SYMCMD, ""),
    str_cmd("setenv", NA, CT_STRCMD, "setenv ENV_VAR STRING"),
    str_cmd("source", do_source, CT_STRCMD, "source SOURCE_PATH"),
    str_cmd("spin", NA, CT_STRCMD, "spin [[-c COUNT] [-v VAL] [-(r|w)[+](b|h|w) ADDR]]*"),
    str_cmd("unsetenv", NA, CT_STRCMD, "unsetenv ENV_VAR"),
    str_cmd("version", do_version, CT_STRCMD, "version"),
    str_cmd("wait", kav_wait, CT_STRCMD, "Wait for <CR> to continue (usage: wait [\"message\"])"),
    str_cmd("symbols", NA, CT_STRCMD,
            "symbols [ -l | -k KEY | -t {cmds|udefs|diags|vars|globals|ints|strs|sets|setops|debug|all} ]"),
    str_cmd("kav_delay", NA, CT_STRCMD, "kav_delay { -u USECS|-m MSECS|-s SECS }"),
    str_cmd("create_set", NA, CT_SETCMD, "create_set -s SET[,SET,...] [-(a|e|c COPYSET)]"),
    str_cmd("copy_set", NA, CT_SETCMD, "copy_set -s SRCSET,DESTSET1[,DESTSET2...]"),
    str_cmd("display_set", NA, CT_SETCMD, "display_set -s SET[,SET,...]"),
    str_cmd("add_cpu", NA, CT_SETCMD, "add_cpu -s SET[,SET,...] -v VID1[,VID2,...]"),
    str_cmd("del_cpu", NA, CT_SETCMD, "del_cpu -s SET[,SET,...] -v VID1[,VID2,...]"),
    str_cmd("set_union", NA, CT_SETCMD, "set_union -s SET,SET,RESULTSET"),
    str_cmd("set_differ", NA, CT_SETCMD, "set_differ -s SET,SET,RESULTSET"),
    str_cmd("set_inter", NA, CT_SETCMD, "set_inter -s SET,SET,RESULTSET"),
    str_cmd("set_equal", NA, CT_SETCMD, "set_equal -s SET,SET"),
    str_cmd("set_inequal", NA, CT_SETCMD, "set_inequal -s SET,SET"),
    str_cmd("set_inclusion", NA, CT_SETCMD, "set_inclusion -s SUBSET,SUPERSET"),
    str_cmd("cpu_in", NA, CT_SETCMD, "cpu_in -s SET -v VID"),
    str_cmd("set_empty", NA, CT_SETCMD, "set_empty -s SET"),
    str_cmd("set_exists", NA, CT_SETCMD, "set_exists -s SET"),
    str_cmd("exec", NA, CT_STRCMD,
            "exec -f FN1[,FN2..] { [-v VID1[,VID2..]]|[-s SET1[,SET2..]] } [-a ARG0[,ARG1..]]"),
    sym_cmd("test_symcmd", NA_SYM, CT_DEBUG_SYM, "test_symcmd [ARG1,...] [...]"),
    str_cmd("test_charcmd", NA, CT_DEBUG_STR, "test_charcmd [ARG1,...] [...]"),
    sym_cmd("stat", showmstats, CT_DEBUG_SYM, "showmstats"),
    sym_cmd("pro_set", NA_SYM, CT_DEBUG_SYM, "pro_set SETSTRING"),
    sym_cmd("pro_setstr", NA_SYM, CT_DEBUG_SYM, "pro_setstr SETNAME"),
    str_cmd("gsync", NA, CT_DEBUG_STR, "sync"),
    str_cmd("enable_fp", NA, CT_DEBUG_STR, "enable_fp"),
    str_cmd("msg_test", msg_test, CT_DEBUG_STR, "msgtest"),
    str_cmd("fp_dump", NA, CT_DEBUG_STR, "fp_dump"),
    str_cmd("dump_pda", NA, CT_DEBUG_STR, "dump_pda [VID]"),
    str_cmd("dump_sym", NA, CT_DEBUG_STR, "dumpsym SYMBOLNAME"),
    str_cmd("dump_hashtab", do_dump_hashtab, CT_DEBUG_STR, ""),
    str_cmd("do_panic", NA, CT_DEBUG_STR, ""),
    str_cmd("reset", NA, CT_DEBUG_STR, "noproto"),
};
const int32_t builtin_count = sizeof builtin_table / sizeof builtin_table[0];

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

int kav_init_builtins(int count, const cmd_entry* table, int kind) {
  require_hash_table("kav_init_builtins");
  kav_check_tblsizes();
  for (int i = 0; i < count; ++i) {
    const cmd_entry& e = table[i];
    symt* s = makesym();
    if (kind == 2 && !has_handler(e)) {
      con_printf("Command %s was not found\n", e.name);
      kav_panic("kav_init_builtins");
    }
    s->sym_name = e.name[0] == '.' ? e.name + 1 : e.name;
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
        if (e.type == CT_STRCMD && kind == 2) s->sflags |= SF_DIAG;
        if (e.type == CT_SETCMD) s->sflags |= SF_SETCMD;
        if (e.type == CT_DEBUG_STR) s->sflags |= SF_DEBUG;
        break;
      case CT_SYMCMD:
      case CT_DEBUG_SYM:
      case CT_ARCH_SYM:
        s->sym_type = SYM_CMD;
        s->btype = SYMB_UNDEFINED;
        s->sym_cmd = e.value.sym;
        if (e.type == CT_SYMCMD && kind == 2) s->sflags |= SF_DIAG;
        if (e.type == CT_DEBUG_SYM) s->sflags |= SF_DEBUG;
        break;
      default:
        msg_printf(KAV_ERR, "kav_init_builtins: unknown type %d\n", e.type);
        freesym(s);
        return -1;
    }
    if (s->sflags & SF_DIAG) {
      if (g_diag_tally >= 600) {
        msg_printf(KAV_ERR, "kav_init_builtins: ?!?bad diag_tally (%d)\n", g_diag_tally);
        kav_panic("kav_init_builtins");
      }
      s->logidx = static_cast<int16_t>(g_diag_tally++);
      if (s->sflags & SF_CHARSTAR) ++g_str_diags;
    }
    if (s->sflags & SF_DEBUG) ++g_debug_cmds;
    if (s->sflags & SF_SETCMD) ++g_set_cmds;
    addsym(s);
  }
  if (kind == 2) msg_printf(TRACE, "\n    %d diagnostics available\n", g_diag_tally);
  return 0;
}

int kav_init_consts() {
  require_hash_table("kav_init_consts");
  if (symt* r = findsym("report")) {
    msg_bind_report(&r->sym_i);
    kav_report = &r->sym_i;
    msg_printf(TRACE, "    bootup %s:  %d\n", r->sym_name, r->sym_i);
  }
  if (symt* t = findsym("slave_timeout")) {
    g_slave_timeout = &t->sym_i;
    msg_printf(TRACE, "    bootup %s:  %d\n", t->sym_name, t->sym_i);
  }
  for (ExecMode& m : g_modes) {
    m.var_sym = findsym(m.var);
    m.cmd_sym = findsym(m.cmd);
    if (m.var_sym) msg_printf(VERBOSE, m.format, m.var, m.cmd, m.var_sym->sym_i ? "ON" : "OFF");
  }
  return 6;
}

int kav_xenv(int which, bool set, int64_t value) {
  if (which < 0 || which > 3) {
    msg_printf(KAV_ERR, "kav_xenv: bad 'which' (%d)\n", which);
    kav_panic("kav_xenv");
  }
  ExecMode& m = g_modes[which];
  if (!m.var_sym) {
    msg_printf(KAV_ERR, "kav_xenv: %d's value symbol not initialized!!\n", which);
    kav_panic("kav_xenv");
  }
  if (!m.cmd_sym) {
    msg_printf(KAV_ERR, "kav_xenv: %d's cmd symbol not initialized!!\n", which);
    kav_panic("kav_xenv");
  }
  if (set) m.var_sym->sym_i = value != 0;
  return m.var_sym->sym_i != 0;
}

const int64_t* kav_slave_timeout() { return g_slave_timeout; }

void builtins_reset() {
  g_diag_tally = g_str_diags = g_debug_cmds = g_set_cmds = 0;
  g_slave_timeout = nullptr;
  kav_report = &kNoReport;
  for (ExecMode& m : g_modes) m.var_sym = m.cmd_sym = nullptr;
}

int64_t do_version(int, char**) {
  msg_printf(ALWAYS, "%s\n\n", kav_version_banner);
  return 0;
}

int64_t do_exit(int, symt**) { firmware::exit_to_firmware(0); }
