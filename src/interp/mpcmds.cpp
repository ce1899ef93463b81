#include "interp/mpcmds.h"

#include <cstring>

#include "diag/msg.h"
#include "interp/builtins.h"
#include "interp/debugcmds.h"
#include "interp/diagtab.h"
#include "interp/dispatch.h"
#include "interp/options.h"
#include "interp/setcmds.h"
#include "interp/symbols.h"
#include "mp/mp.h"
#include "mp/remote.h"
#include "mp/sets.h"

namespace {

constexpr int EXEC_FN_NOT_FOUND = -14;
constexpr int EXEC_FN_NOT_CMD = -25;
constexpr int EXEC_FN_MASTER_ONLY = -26;
constexpr int EXEC_MAX_FNS = 30;
constexpr int EXEC_MAX_ARGS = 31;  // before the function's name goes in front

const char* plural(int n) { return n == 1 ? "" : "s"; }

// The functions of option f: each must be a builtin or diagnostic command taking string
// arguments, and one that may run on a slave when `run` names one. 0, or the last error after
// saying what is wrong with each.
int check_functions(const option_rec& rec, symt** fns, uint64_t run) {
  int err = 0;
  for (int i = 0; i < rec.count; ++i) {
    symt* s = findsym(rec.values[i]);
    fns[i] = s;
    if (!s) {
      msg_printf(USER_ERR, "symbol for function `%s' not found\n", rec.values[i]);
      err = EXEC_FN_NOT_FOUND;
    } else if (s->sym_type != SYM_CMD) {
      msg_printf(USER_ERR, "symbol '%s' is type %d, not SYM_CMD (%d)\n", rec.values[i], s->sym_type, SYM_CMD);
      err = EXEC_FN_NOT_CMD;
    } else if (s->sflags & SF_UDEF) {
      msg_printf(USER_ERR, "'%s': exec of user-defined functions is illegal\n", rec.values[i]);
      err = EXEC_FN_NOT_CMD;
    } else if (!(s->sflags & SF_CHARSTAR)) {
      // Its handler takes symbols: the words of -a cannot be handed to it.
      msg_printf(USER_ERR, "'%s': exec of symbol-argument commands is illegal\n", rec.values[i]);
      err = EXEC_FN_NOT_CMD;
    } else if (cmd_refused_on_slaves(s, rec.values[i], run)) {
      err = EXEC_FN_MASTER_ONLY;
    }
  }
  return err;
}

// The vector exec hands each function: its name, then the words of -a. The words are copied
// here: exec's own words lie in its vid's argument list, which a launch on that vid refills.
struct ExecArgs {
  int argc = 1;
  char* argv[EXEC_MAX_ARGS + 2] = {};
  char text[EXEC_MAX_ARGS * 256] = {};
  size_t used = 0;
};

char* keep_word(ExecArgs* a, const char* word) {
  const size_t len = std::strlen(word) + 1;
  if (a->used + len > sizeof a->text) return nullptr;
  char* copy = std::strcpy(a->text + a->used, word);
  a->used += len;
  return copy;
}

void show_args(const char* title, const ExecArgs& a) {
  msg_printf(ALWAYS, "%s", title);
  print_arg_listing(ALWAYS, a.argc, const_cast<char**>(a.argv));
}

bool collect_args(const option_rec* rec, char* name, ExecArgs* a) {
  a->argv[0] = name;
  if (!rec) {
    msg_printf(8, " -no args- ");
    return true;
  }
  msg_printf(8, "   exec> parsed %d arg%s:  ", rec->count, plural(rec->count));
  for (int i = 0; i < rec->count; ++i) msg_printf(8, "%s %s\n", i ? "," : "", rec->values[i]);
  msg_printf(8, "\n");
  if (rec->count > EXEC_MAX_ARGS) return false;
  for (int i = 0; i < rec->count; ++i)
    if (!(a->argv[i] = keep_word(a, rec->values[i]))) return false;
  a->argc = rec->count;
  if (msg_report() > 10) show_args(" exec> dump copied args: ", *a);
  for (int i = a->argc; i > 0; --i) {
    msg_printf(11, "\n exec> shift up for '%s' in position %d\n", a->argv[i - 1], i);
    a->argv[i] = a->argv[i - 1];
  }
  a->argv[0] = name;
  ++a->argc;
  a->argv[a->argc] = nullptr;
  if (msg_report() > 10) show_args(" and dump again: ", *a);
  return true;
}

int64_t exec_usage(const char* name) {
  cmd_usage(name);
  return 1;
}

int64_t do_exec(int argc, char** argv) {
  optlist options{};
  options.max = 4;
  const int r = get_options(argc, argv, "f:a:v:s:", &options);
  if (r < 0 || r == OPT_ERROR) return exec_usage(argv[0]);
  const int fi = optlist_find('f', options.letters), ai = optlist_find('a', options.letters);
  const bool by_vid = optlist_find('v', options.letters) >= 0, by_set = optlist_find('s', options.letters) >= 0;

  uint64_t run = 0;
  if (by_vid && by_set) {
    msg_printf(USER_ERR, "%s: '-v' and '-s' are mutually-exclusive\n", argv[0]);
    return exec_usage(argv[0]);
  }
  char text[256];
  SetPick pick{};
  if (by_vid) {
    if (int e = set_pick(options, 0, SETS_SOME, &pick)) return e;
    for (int i = 0; i < pick.vids; ++i) run |= vid_bit(pick.vid[i]);
  } else if (by_set) {
    if (int e = set_pick(options, 1, 0, &pick)) {
      // exec runs on one set: the dispatcher's words for a set list it cannot take.
      msg_printf(USER_ERR, "%s: bad set args (error %d)\n", argv[0], e);
      return e;
    }
    run = pick.masks[0];
    sprintf_cset(text, run);
    msg_printf(VERBOSE, "  -s,cpu set: %s (0x%x)\n", text, run);
  } else {
    run = vid_bit(cpuid());
    if (msg_report() > 5) msg_printf(ALWAYS, " no -v opt: run locally (vid %d)\n", cpuid());
  }

  char default_name[] = "test_charcmd";
  option_rec by_default{'f', 1, {default_name}};
  const option_rec& fn_rec = fi >= 0 ? options.options[fi] : by_default;
  ExecArgs args;
  if (!collect_args(ai >= 0 ? &options.options[ai] : nullptr, fn_rec.values[0], &args)) {
    msg_printf(USER_ERR, "%s: at most %d arguments\n", argv[0], EXEC_MAX_ARGS);
    return 1;
  }
  if (msg_report() > 5) show_args("", args);

  if (fi < 0) msg_printf(8, "exec: invoke fn `%s' by default (no -f flag)\n", default_name);
  if (fn_rec.count < 1 || fn_rec.count > EXEC_MAX_FNS) return exec_usage(argv[0]);
  symt* fns[OPT_VALUES] = {};
  if (int e = check_functions(fn_rec, fns, run)) {
    msg_printf(USER_ERR, "%s: function-name error %d\n", argv[0], e);
    return e;
  }
  if (msg_report() > 4) msg_printf(TRACE, "    %d fnname%s verified", fn_rec.count, plural(fn_rec.count));

  sprintf_cset(text, run);
  int64_t rc = 0;
  for (int f = 0; f < fn_rec.count; ++f) {
    const bool diag = fns[f]->sflags & SF_DIAG;
    // The symbol's name: the words of -f go with the first launch on exec's own vid.
    args.argv[0] = const_cast<char*>(fns[f]->sym_name);
    msg_printf(TRACE, "  exec %s `%s' on %s\n", diag ? "diagnostic" : "function", args.argv[0], text);
    diag_check_available(fns[f]->str_cmd, fns[f]->sym_name);
    for (int vid = 0; vid < SET_VIDS; ++vid) {
      if (!set_has(run, vid)) continue;
      rc = do_launch(vid, fns[f]->str_cmd, args.argc, args.argv);
      dispatch_count(fns[f], vid, rc);
    }
  }
  msg_printf(6, "  %s returning %d (0x%x)\n", argv[0], rc, rc);
  return rc;
}

int64_t do_gsync(int, char** argv) {
  msg_printf(ALWAYS, "in _sync, argv[0]: `%s'\n", argv[0]);
  return 0;
}

}  // namespace

int64_t do_ismp(int, char**) { return kav_ismp(); }
int64_t do_slavecpu(int, char**) { return kav_slavecpu(); }

constinit const cmd_entry row_dump_pda = str_row("dump_pda", dump_pda_cmd, CT_DEBUG_STR, "dump_pda [VID]");
constinit const cmd_entry row_exec =
    str_row("exec", do_exec, CT_STRCMD,
            "exec -f FN1[,FN2..] { [-v VID1[,VID2..]]|[-s SET1[,SET2..]] } [-a ARG0[,ARG1..]]",
            CMD_MASTER_ONLY);
constinit const cmd_entry row_gsync = str_row("gsync", do_gsync, CT_DEBUG_STR, "sync");
