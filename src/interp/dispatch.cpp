#include "interp/dispatch.h"

#include <bit>
#include <cstring>

#include "diag/msg.h"
#include "diag/resultlog.h"
#include "interp/debugcmds.h"
#include "interp/diagtab.h"
#include "interp/modes.h"
#include "interp/options.h"
#include "interp/setcmds.h"
#include "machine/cpu.h"
#include "mp/remote.h"
#include "mp/sets.h"
#include "runtime/panic.h"

namespace {

constexpr int64_t TRACE_DISPATCH = 0x100000;  // a report bit that shows the dispatcher's traces
constexpr int DISOPT_UNTERMINATED = -81;
constexpr int DISOPT_SETS = -21;
constexpr int DISOPT_MASTER_ONLY = -82;

constexpr uint64_t K0SEG = 0xA800000000000000ull, K0SEG_END = 0xA80000FFFFFFFFFFull;
constexpr uint64_t K2SEG = 0xC000000000000000ull, K2SEG_END = 0xC0000FBFEFFFFFFFull;
constexpr uint64_t KUSEG_END = 0x10000000000ull;
constexpr uint64_t LOW40 = 0xFFFFFFFFFFull;

bool traced() { return (msg_report() & TRACE_DISPATCH) != 0; }

// What the dispatcher options chose.
struct DispatchRun {
  bool options = false;  // the words began with "--"
  bool sets = false;     // -s
  bool parallel = false; // -p
  bool cached = false;   // -i moved the function into the cached window
  uint64_t run = 0;
};

// -s: one set (the run set) or three (run set, hung set, error set; the last two unused).
int take_sets(const option_rec& rec, const char* name, DispatchRun* d) {
  SetPick pick{};
  if (int e = set_check_list(rec, &pick)) {
    msg_printf(USER_ERR, "%s: bad set args (error %d)\n", name, e);
    return e;
  }
  if (pick.sets != 1 && pick.sets != 3) {
    msg_printf(USER_ERR, "set execution requires a runset;\n");
    msg_printf(USER_ERR, "      'hungset' & 'errorset' are optional\n");
    msg_printf(USER_ERR, "        (_check_sets returned %d, setcnt %d)\n", 0, pick.sets);
    return DISOPT_SETS;
  }
  d->sets = true;
  d->run = pick.masks[0];
  char text[256];
  sprintf_cset(text, d->run);
  msg_printf(TRACE, "    dispatcher, %d set%s: runset %s\n", pick.sets, pick.sets == 1 ? "" : "s", text);
  if (traced() || msg_report() > 2) msg_printf(TRACE, "runset `%s': %s\n", pick.names[0], text);
  return 0;
}

// The options between "--" and "--": 0 with argv shifted so the command's own words follow its
// name, or the error to return.
int take_options(int* argc, char** argv, DispatchedCmd fn, DispatchRun* d) {
  static char pmgr[] = "kav_pmgr";
  char* name = argv[0];
  argv[1] = pmgr;
  optlist options{};
  if (get_options(*argc - 1, argv + 1, "s:ip", &options) != OPT_DBLDASH) {
    msg_printf(USER_ERR, "_get_disopts: must end spx options with \"--\"\n");
    return DISOPT_UNTERMINATED;
  }
  const int skip = kav_opt.optind;  // "kav_pmgr", the options and the second "--"
  for (int i = 1; i + skip <= *argc; ++i) argv[i] = argv[i + skip];
  *argc -= skip;
  d->options = true;
  for (int i = 0; i < options.count; ++i) {
    switch (options.letters[i]) {
      case 's':
        if (int e = take_sets(options.options[i], name, d)) return e;
        break;
      case 'p':
        msg_printf(TRACE, "Enabling Parallel Execution\n");
        d->parallel = true;
        break;
      case 'i': {
        if (traced() || msg_report() > 5) msg_printf(ALWAYS, " + icached +\n");
        const uint64_t address = code_address(fn);
        d->cached = dispatch_icached(address) != address;
        break;
      }
      default:
        msg_printf(KAV_ERR, "kav_dispatch: bad opt `%c'\n", options.letters[i]);
        panic("%s", "kav_dispatch");
    }
  }
  return 0;
}

// The slaves a parallel run started and has not collected yet. An unwind out of the master's own
// part (the operator's interrupt, a fault) leaves them behind: each is asked to stop and is sent
// home before its next call, as the run's own end would have.
class Uncollected {
public:
  Uncollected() = default;
  ~Uncollected() {
    for (int vid = 0; vid < SET_VIDS; ++vid)
      if (set_has(vids_, vid)) remote_abandon(vid);
  }
  Uncollected(const Uncollected&) = delete;
  Uncollected& operator=(const Uncollected&) = delete;
  void add(int vid) { vids_ |= vid_bit(vid); }
  void drop(int vid) { vids_ &= ~vid_bit(vid); }

private:
  uint64_t vids_ = 0;
};

void note_failure(uint64_t* failed, int vid, int64_t rc) {
  if (rc != 0 && rc != DIAG_SKIPPED) *failed |= vid_bit(vid);
}

// Every vid of the run set at once: the others started first, then this one, then each result
// collected in vid order.
int64_t run_parallel(const symt* cmd, DispatchedCmd fn, int argc, char** argv, const DispatchRun& d, uint64_t* failed) {
  msg_printf(VERBOSE, "parallel execution mode\n");
  if (!(cmd->sflags & SF_DIAG)) {
    msg_printf(USER_ERR, "\"%s\" can not be run in parallel mode - only diags allowed\n", argv[0]);
    return 1;
  }
  // Both processors over one device or memory range would disturb each other's work.
  if (const cmd_entry* row = cmd_row_of(cmd); row && (row->flags & CMD_EXCLUSIVE) && std::popcount(d.run) > 1) {
    msg_printf(USER_ERR, "\"%s\" can not be run in parallel on more than one processor - it drives a shared device or memory range\n", argv[0]);
    return 1;
  }
  const int me = cpuid();
  const bool announce = msg_report() > 0 && d.sets;
  int64_t started[SET_VIDS] = {};  // a vid that could not be started keeps its error as result
  Uncollected running;
  for (int vid = 0; vid < SET_VIDS; ++vid) {
    if (vid == me || !set_has(d.run, vid)) continue;
    started[vid] = do_slave_asynch(vid, fn, argc, argv, d.cached);
    if (!started[vid]) running.add(vid);
    if (announce) msg_printf(ALWAYS, "   vid %d -\n", vid);
  }
  if (set_has(d.run, me)) {
    do_launch(me, fn, argc, argv, d.cached);
    if (announce) msg_printf(ALWAYS, "   vid %d -\n", me);
  }
  msg_printf(TRACE, "vids launched - synchronizing\n");
  int64_t rc = 0;
  for (int vid = 0; vid < SET_VIDS; ++vid) {
    if (!set_has(d.run, vid)) continue;
    running.drop(vid);  // collecting settles it, however that ends
    rc = vid == me ? local_result() : started[vid] ? started[vid] : remote_collect(vid);
    note_failure(failed, vid, rc);
    dispatch_count(cmd, vid, rc);
    const int64_t report = msg_report();
    if (report > 0)
      msg_printf(ALWAYS, "vid %d %s%s\n", vid, report > 2 || (report == 2 && rc != 0) ? "      " : "-- ",
                 result_text(rc));
  }
  return rc;
}

int64_t run_sequential(const symt* cmd, DispatchedCmd fn, int argc, char** argv, const DispatchRun& d,
                       uint64_t* failed) {
  int64_t rc = 0;
  for (int vid = 0; vid < SET_VIDS; ++vid) {
    if (!set_has(d.run, vid)) continue;
    rc = do_launch(vid, fn, argc, argv, d.cached);
    note_failure(failed, vid, rc);
    dispatch_count(cmd, vid, rc);
  }
  return rc;
}

}  // namespace

uint64_t dispatch_icached(uint64_t a) {
  if (a >= K0SEG && a <= K0SEG_END) {
    msg_printf(ALWAYS, "NOTE: -i flag ignored: fn pc already in K0SEG!\n");
    return a;
  }
  if (a >= K2SEG && a <= K2SEG_END) {
    msg_printf(ALWAYS, "NOTE: fn pc is in K2SEG!...Ignoring -i flag\n");
    return a;
  }
  if (a < KUSEG_END) {
    msg_printf(ALWAYS, "WARNING: fn pc was in KUSEG!  Launching icached\n");
    return a | K0SEG;
  }
  msg_printf(TRACE, " -run icached-\n");
  return (a & LOW40) | K0SEG;
}

void dispatch_count(const symt* cmd, int vid, int64_t rc) {
  if ((cmd->sflags & SF_DIAG) && kav_xenv(XENV_ERRLOG, false, 0) == 1) result_log_count(cmd->logidx, vid, rc);
}

int64_t kav_dispatch(DispatchedCmd fn, int argc, char** argv) {
  const int me = cpuid();
  if (traced()) {
    msg_printf(10, "\n    dispatcher argvs:  ");
    print_arg_listing(10, argc, argv);
    msg_printf(10, "\n");
  }
  const symt* cmd = findsym(argv[0]);
  if (!cmd) {
    msg_printf(KAV_ERR, "kav_dispatch: symbol `%s' not found\n", argv[0]);
    panic("%s", "kav_dispatch");
  }
  diag_check_available(fn, argv[0]);
  DispatchRun d;
  if (argc >= 2 && std::strcmp(argv[1], "--") == 0)
    if (int e = take_options(&argc, argv, fn, &d)) return e;
  if (!d.sets) {
    d.run = vid_bit(me);
    msg_printf(10, "  fake setex: set vid %d's bit\n", me);
    if (msg_report() > 7) {
      char text[256];
      sprintf_cset(text, d.run);
      msg_printf(ALWAYS, "     dispatch, fake runset: %s\n", text);
    }
  }
  if (d.options && (traced() || msg_report() > 9)) {
    msg_printf(ALWAYS, "\n    dispatch:  fn args:  ");
    print_arg_listing(ALWAYS, argc, argv);
    msg_printf(ALWAYS, "\n");
  }
  if (cmd_refused_on_slaves(cmd, argv[0], d.run)) return DISOPT_MASTER_ONLY;
  const bool diag = cmd->sflags & SF_DIAG;
  msg_printf(TRACE, "    \"%s\" is %s: idx #%d\n", argv[0], diag ? "a diagnostic" : "not a diagnostic",
             diag ? cmd->logidx : -1);
  uint64_t failed = 0;
  const int64_t rc = d.parallel ? run_parallel(cmd, fn, argc, argv, d, &failed)
                                : run_sequential(cmd, fn, argc, argv, d, &failed);
  return d.sets && failed ? 1 : rc;
}

constinit const cmd_entry row_clear_log = str_row(
    "clear_log", clear_log, CT_STRCMD, "clear all pass/fail info in KAV's diagnostic result log", CMD_MASTER_ONLY);
constinit const cmd_entry row_dump_log =
    str_row("dump_log", dump_log, CT_STRCMD, "display KAV's diagnostic result log", CMD_MASTER_ONLY);
