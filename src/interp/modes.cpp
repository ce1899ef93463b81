/*
 * Keeps four on/off execution modes, each held in a builtin variable symbol and switched by a
 * command of the same row. modes_bind looks up each mode's variable and command symbols by name,
 * and it must run before any kav_xenv call, because kav_xenv panics on an unbound mode.
 * modes_reset drops those bindings. The mode commands read or set a mode through kav_xenv, and
 * xenv prints all four with the "report" variable held at 2.
 */
#include "interp/modes.h"

#include <strings.h>

#include "diag/msg.h"
#include "interp/pools.h"
#include "interp/startup.h"
#include "interp/symbols.h"

namespace {

struct ExecMode {
  const char* var;
  const char* cmd;
  const char* bind_format;  // how start-up shows the pair
  symt* var_sym;
  symt* cmd_sym;
};

// The row order must match the XENV_* constants, since kav_xenv and show_mode index this array
// with them.
ExecMode g_modes[4] = {
    {"error_logging", "errlog", ", %s  (command: `%s'):  %s\n", nullptr, nullptr},
    {"icached_exec", "runcached", ", %s  (command: `%s') --  %s\n", nullptr, nullptr},
    {"quick_mode", "qmode", ", %s  (command: `%s'):  %s\n", nullptr, nullptr},
    {"continue_on_err", "c_on_error", ", %s  (command `%s'):  %s\n", nullptr, nullptr},
};

const char* on_off(int64_t v) { return v ? "ON" : "OFF"; }

void show_mode(int which) {
  const ExecMode& m = g_modes[which];
  msg_printf(ALWAYS, "  %s (cmdname: `%s') is %s\n", m.var, m.cmd, on_off(kav_xenv(which, false, 0)));
}

// A mode command: alone it shows the mode and returns it; with a word, "on" in any letter case
// switches the mode on and any other word off.
int64_t mode_command(int which, int argc, char** argv) {
  // The current state is read before the argument check, so an unbound mode panics even when the
  // command is only asked to show it.
  const int cur = kav_xenv(which, false, 0);
  if (argc < 2) {
    show_mode(which);
    return cur;
  }
  // For example, "ON" or "On" gives 1, while "off" or "yes" gives 0; the new state (0 or 1) is the
  // command's result.
  return kav_xenv(which, true, strcasecmp(argv[1], "on") == 0);
}

int64_t do_errlog(int argc, char** argv) {
  msg_printf(ALWAYS, "in do_errlog: argc %d, argv[0] = '%s'\n", argc, argv[0]);
  return mode_command(XENV_ERRLOG, argc, argv);
}

int64_t do_runcached(int argc, char** argv) { return mode_command(XENV_RUNCACHED, argc, argv); }
int64_t do_qmode(int argc, char** argv) { return mode_command(XENV_QMODE, argc, argv); }
int64_t do_c_on_error(int argc, char** argv) { return mode_command(XENV_C_ON_ERROR, argc, argv); }

int64_t do_xenv(int, char**) {
  symt* report = findsym("report");
  // The destructor puts back report's old value on every return path; only an integer symbol is
  // changed, so a missing or string-valued report is left alone.
  struct ReportAt2 {
    symt* s;
    int64_t saved;
    ~ReportAt2() {
      if (s) s->sym_i = saved;
    }
  } hold{report && report->btype == SYMB_INT ? report : nullptr, report ? report->sym_i : 0};
  if (hold.s) hold.s->sym_i = 2;
  for (int which = 0; which < 4; ++which) show_mode(which);
  return 0;
}

}  // namespace

constinit const cmd_entry row_errlog =
    str_row("errlog", do_errlog, CT_STRCMD, "errlog [ \"on\"|\"off\" ]", CMD_MASTER_ONLY);
constinit const cmd_entry row_runcached =
    str_row("runcached", do_runcached, CT_STRCMD, "runcached [ \"on\"|\"off\" ]", CMD_MASTER_ONLY);
constinit const cmd_entry row_qmode =
    str_row("qmode", do_qmode, CT_STRCMD, "qmode [ \"on\"|\"off\" ]", CMD_MASTER_ONLY);
constinit const cmd_entry row_c_on_error =
    str_row("c_on_error", do_c_on_error, CT_STRCMD, "c_on_error [ \"on\"|\"off\" ]", CMD_MASTER_ONLY);
constinit const cmd_entry row_xenv = str_row("xenv", do_xenv, CT_STRCMD, "xenv", CMD_MASTER_ONLY);

int kav_xenv(int which, bool set, int64_t value) {
  // which must lie in 0..3, the indexes of g_modes.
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
  symt* v = m.var_sym;
  if (set) {
    // A script may have stored a string in the variable: the mode makes it an integer again.
    if (holds_string(v)) destroystr(sym_s_mut(v));
    v->btype = SYMB_INT;
    // Any non-zero value is stored as 1, so value 5 gives state 1.
    v->sym_i = value != 0;
  }
  return v->sym_i != 0;
}

void modes_bind() {
  for (ExecMode& m : g_modes) {
    m.var_sym = findsym(m.var);
    m.cmd_sym = findsym(m.cmd);
    // Only a found variable is shown here; a missing command symbol is not reported until kav_xenv
    // panics on it.
    if (m.var_sym) msg_printf(VERBOSE, m.bind_format, m.var, m.cmd, on_off(m.var_sym->sym_i));
  }
}

void modes_reset() {
  // Until modes_bind runs again, every kav_xenv call, and so every mode command, panics.
  for (ExecMode& m : g_modes) m.var_sym = m.cmd_sym = nullptr;
}
