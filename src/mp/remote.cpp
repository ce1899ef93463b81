// The master's side of remote execution and the local call both sides share.
#include "mp/remote.h"

#include <cstring>

#include "diag/msg.h"
#include "machine/boot.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "runtime/console.h"
#include "runtime/guards.h"
#include "runtime/owner.h"
#include "runtime/panic.h"
#include "runtime/signals.h"

namespace {

constexpr uint64_t K0SEG = 0xA800000000000000ull, K0SEG_END = 0xA80000FFFFFFFFFFull;
constexpr uint64_t K2SEG = 0xC000000000000000ull, K2SEG_END = 0xC0000FBFEFFFFFFFull;
constexpr uint64_t KUSEG_END = 0x10000000000ull;
constexpr uint64_t LOW40 = 0xFFFFFFFFFFull;

const int64_t* g_slave_timeout;
const int64_t* g_icached_exec;

// A vid's argument string list: at most 63 strings in 1280 bytes of text.
constexpr int ARGLIST_STRINGS = 63;
constexpr size_t ARGLIST_TEXT = 1280;
struct ArgList {
  char text[ARGLIST_TEXT];
  char* argv[ARGLIST_STRINGS + 1];
};
ArgList g_args[MAXCPU];
// Vids whose call the master left behind (timed out, or abandoned by an unwind): each owes a
// go_home before its next call (the master's alone).
bool g_owes_home[MAXCPU];

bool settled(int64_t status) { return status == ST_DONE || status == ST_INTERRUPTED || status == ST_SLAVE_ERROR; }

// The master gives up on vid's call: the slave is asked to stop what it runs, and is sent home
// before its next call.
void leave_behind(int vid) {
  stop_post(vid);
  g_owes_home[vid] = true;
}

void post(kav_pda_t& p, int64_t cmd) {
  p.cmd.store(cmd, std::memory_order_release);
  p.status.store(ST_PENDING, std::memory_order_release);
  machine::wake_idle();
}

// Polls vid's status every 10 ms until it settles, at most slave_timeout seconds of machine time.
// The master takes no interrupt while it waits: an interrupt typed now is the slave's to take
// (while it runs a posted function), and the master's at its next poll point after the call.
// An `interruptible` wait (for a slave left behind) ends at the operator's interrupt instead.
bool wait_settled(int vid, bool interruptible = false) {
  kav_pda_t& p = kav_pda(vid);
  const int me = cpuid();
  const int64_t limit = g_slave_timeout ? *g_slave_timeout : 3600;
  const uint64_t start = machine_seconds();
  for (uint64_t polls = 1;; ++polls) {
    if (settled(p.status.load(std::memory_order_acquire))) return true;
    if (interruptible && signal_pending(SIGNAL_INTR)) return false;
    if (static_cast<int64_t>(machine_seconds() - start) >= limit) {
      msg_printf(ERROR, "\rmaster(%d) timed out on vid %d after %d seconds\n", me, vid, limit);
      leave_behind(vid);
      return false;
    }
    us_delay(SLAVE_POLL_US);
    panic_poll();  // a slave that panicked parks: its panic ends the run here
    if ((polls & 0xF) == 0) console_poll();  // interrupt characters typed during the wait
    if (me == 0 && (polls & 0xFFF) == 0xFFF) msg_printf(TRACE, "\rmaster(%d) AWAITING v%d...\n", me, vid);
  }
}

// A vid left behind is sent home (once it has settled) before anything else is posted: 0, or the
// call's result. While the slave is still busy the master says so and waits; the operator's
// interrupt ends that wait (and is the master's to take at its next poll point).
int64_t settle_debt(int vid) {
  if (!g_owes_home[vid]) return 0;
  kav_pda_t& p = kav_pda(vid);
  if (!settled(p.status.load(std::memory_order_acquire))) {
    msg_printf(ALWAYS, "master(%d) waiting for vid %d to come home\n", cpuid(), vid);
    if (!wait_settled(vid, true)) return signal_pending(SIGNAL_INTR) ? KAV_INTERRUPTED : KAV_SLAVE_TIMEOUT;
  }
  stop_clear(vid);  // whatever it ran is over: the next call starts afresh
  // A slave that answered its go_home late is home already: another would wake it.
  const bool home = p.cmd.load(std::memory_order_acquire) == CMD_GO_HOME &&
                    p.status.load(std::memory_order_acquire) == ST_DONE;
  if (!home) {
    post(p, CMD_GO_HOME);
    if (!wait_settled(vid)) return KAV_SLAVE_TIMEOUT;
  }
  g_owes_home[vid] = false;
  return 0;
}

void copy_args(int vid, int argc, char** argv) {
  kav_pda_t& p = kav_pda(vid);
  ArgList& list = g_args[vid];
  msg_printf(10, "    kav_initargv:  ac 0x%x, av 0x%x, argv_strp 0x%x\n", argc, p.argv_str, p.argv_str + 64 * 8);
  size_t used = 0;
  int n = 0;
  for (int i = 0; i < argc; ++i) {
    if (!argv[i]) continue;
    const size_t len = std::strlen(argv[i]) + 1;
    if (n == ARGLIST_STRINGS || used + len > ARGLIST_TEXT) {
      msg_printf(USER_ERR, "vid %d's argument list is full: %d arguments kept\n", vid, n);
      break;
    }
    std::memcpy(list.text + used, argv[i], len);
    list.argv[n++] = list.text + used;
    used += len;
  }
  list.argv[n] = nullptr;
  p.argv.store(list.argv, std::memory_order_relaxed);
  p.argc.store(n, std::memory_order_relaxed);
}

// A slave takes the operator's interrupt only while it runs a posted function: it says so and
// unwinds to its restart point, which reports INTERRUPTED to the master.
[[noreturn]] void slave_take_interrupt() {
  char banner[64];
  mp_banner(banner);
  msg_printf(SUM, "\nInterrupt: %s", banner);
  stop_request_clear();
  throw SlaveRestart{SLAVE_RESTART_INTERRUPT};
}

class SlaveInterruptArm {
public:
  explicit SlaveInterruptArm(bool arm) : armed_(arm) {
    if (armed_) slave_take_arm(slave_take_interrupt);
  }
  ~SlaveInterruptArm() {
    if (armed_) slave_take_arm(nullptr);
  }
  SlaveInterruptArm(const SlaveInterruptArm&) = delete;
  SlaveInterruptArm& operator=(const SlaveInterruptArm&) = delete;

private:
  bool armed_;
};

int64_t do_remote(int vid, bool asynch, int argc, char** argv, MpFn fn, bool cached) {
  const int me = cpuid();
  kav_pda_t& p = kav_pda(vid);
  msg_printf(8, "  _do_remote(v%d):  remote vid %d\n", me, vid);
  msg_printf(TRACE, "  ->_do_remote(v%d): v%d's incoming cmd/stat: %s\n", me, vid, CmdText(p).text);
  if (const int64_t rc = settle_debt(vid)) return rc;
  int64_t status = p.status.load(std::memory_order_acquire);
  if (status != ST_DONE) {
    msg_printf(TRACE, "_do_remote(v%d)--v%d's d/d 0x%x, not %s (0x%x): I'll wait...", me, vid, status, "done", ST_DONE);
    msg_printf(ERROR, "  KAV(v%d): slave v%d status not done.", me, vid);
    if (!wait_settled(vid)) return KAV_SLAVE_TIMEOUT;
    status = p.status.load(std::memory_order_acquire);
    if (status == ST_DONE) {
      msg_printf(ERROR, "KAV(v%d): slave v%d's status ok now!\n", me, vid);
    } else if (status == ST_INTERRUPTED) {
      msg_printf(ERROR, "KAV(v%d): slave v%d was INTERRUPTED: abort\n", me, vid);
      panic("%s", "master: child got INTERRUPT before fn");
    } else {
      panic("%s", "_do_remote: bad status field");
    }
  }
  // The slave is idle: its call record is ours to fill.
  copy_args(vid, argc, argv);
  p.run_cached.store(cached, std::memory_order_relaxed);
  p.fn.store(fn, std::memory_order_relaxed);
  post(p, CMD_WAKE_UP);
  if (!wait_settled(vid)) return KAV_SLAVE_TIMEOUT;
  msg_printf(TRACE, "    ->_do_remote(v%d): slave v%d is awake\n", me, vid);
  post(p, CMD_EXEC_FN);
  if (asynch) return 0;
  return remote_collect(vid);
}

int64_t launch(int vid, MpFn fn, int argc, char** argv, bool asynch, bool cached) {
  const int me = cpuid();
  const int v_max = global_info().v_max;
  if (vid < 0 || vid > v_max || vid >= MAXCPU) {
    msg_printf(USER_ERR, "(vid%d): invalid vid '%d' (0 <= vid <= %d)\n", me, vid, v_max);
    return KAV_BAD_VID;
  }
  if (asynch && vid == me) return -1;
  kav_pda_t& p = kav_pda(vid);
  const uint32_t magic = p.magic.load(std::memory_order_acquire);
  if (magic != KAV_PDA_MAGIC) {
    if (asynch)
      msg_printf(KAV_ERR, "_do_slave_asynch(v%d): vid %d's pdamagic is 0x%x (need 0x%x)\n", me, vid, magic, KAV_PDA_MAGIC);
    else
      msg_printf(KAV_ERR, "_do_launch(v%d): vid %d's pdamagic is 0x%x (need 0x%x)\n", me, vid, magic, KAV_PDA_MAGIC);
    return KAV_BAD_PDA;
  }
  msg_printf(11, "    d-l: vid %d's pda 0x%x, argv_str 0x%x\n", vid, kav_pda_address(vid), p.argv_str);
  if (g_icached_exec && *g_icached_exec == 1) {
    const uint64_t address = code_address(fn);
    msg_printf(VERBOSE, "    do_launch: func 0x%x, k0func 0x%x\n", address, icached_address(address));
    cached = true;
  }
  if (vid == me) {
    copy_args(vid, argc, argv);
    p.run_cached.store(cached, std::memory_order_relaxed);
    p.fn.store(fn, std::memory_order_relaxed);
    msg_printf(8, "  (v%d)-->target vid %d: do a LOCAL fncall\n", me, vid);
    return do_local(false);  // only the slave's command loop answers the master
  }
  msg_printf(8, "  (v%d)-->target vid %d: do a REMOTE fncall\n", me, vid);
  return do_remote(vid, asynch, argc, argv, fn, cached);
}

}  // namespace

void remote_bind(const int64_t* slave_timeout, const int64_t* icached_exec) {
  g_slave_timeout = slave_timeout;
  g_icached_exec = icached_exec;
}

uint64_t icached_address(uint64_t a) {
  if (a >= K0SEG && a <= K0SEG_END) {
    msg_printf(TRACE, " ?fn address (0x%x) is already in K0SEG!\n", a);
    return a;
  }
  if (a >= K2SEG && a <= K2SEG_END) {
    msg_printf(ALWAYS, " ?fnaddr (0x%x) is in K2SEG!\n", a);
    return a;
  }
  if (a < KUSEG_END) {
    msg_printf(ALWAYS, "WARNING: fnaddr (0x%x) in KUSEG!  Launching icached (0x%x)\n", a, a | K0SEG);
    return a | K0SEG;
  }
  const uint64_t k0 = (a & LOW40) | K0SEG;
  msg_printf(TRACE, " -run icached (0x%x --> 0x%x)\n", a, k0);
  return k0;
}

int64_t do_launch(int vid, MpFn fn, int argc, char** argv, bool cached) {
  return launch(vid, fn, argc, argv, false, cached);
}

int64_t do_slave_asynch(int vid, MpFn fn, int argc, char** argv, bool cached) {
  return launch(vid, fn, argc, argv, true, cached);
}

int64_t do_local(bool sync) {
  const int me = cpuid();
  kav_pda_t& p = kav_pda(me);
  const char* how = sync ? "SYNC" : "NOSYNC";
  if (sync)
    msg_printf(TRACE, "  +>_do_local(v%d): %s\n", me, CmdText(p).text);
  else
    msg_printf(TRACE, "  +>_do_local(v%d)\n", me);
  const MpFn fn = p.fn.load(std::memory_order_acquire);
  const int argc = p.argc.load(std::memory_order_acquire);
  char** argv = p.argv.load(std::memory_order_acquire);
  msg_printf(6, "    ++> _do_local(v%d <%s>): call fn %s (addr 0x%x), argc %d\n", me, how,
             argv && argv[0] ? argv[0] : "", fn ? code_address(fn) : 0, argc);
  int64_t rc = -1;
  if (fn) {
    const SlaveInterruptArm arm(!kav_is_master());
    const WindowGuard window(p.run_cached.load(std::memory_order_relaxed));
    rc = static_cast<int32_t>(fn(argc, argv));
  }
  p.retval.store(rc, std::memory_order_release);
  if (sync) {
    p.status.store(ST_DONE, std::memory_order_release);
    while (p.status.load(std::memory_order_acquire) != ST_PENDING) machine::idle();
  }
  msg_printf(TRACE, "    ++> _do_local(v%d <%s>): fn rc %d\n", me, how, rc);
  if (sync) msg_printf(TRACE, "  +>_do_local(v%d), exits: %s\n", me, CmdText(p).text);
  return rc;
}

int64_t remote_collect(int vid) {
  const int me = cpuid();
  kav_pda_t& p = kav_pda(vid);
  if (!wait_settled(vid)) return KAV_SLAVE_TIMEOUT;
  const int64_t rc = static_cast<int32_t>(p.retval.load(std::memory_order_acquire));
  const int64_t status = p.status.load(std::memory_order_acquire);
  if (status != ST_DONE) {
    msg_printf(TRACE, "  master: !!!slave(v%d)'s %s!!  retval %d\n", vid, CmdText(p).text, rc);
    if (status != ST_INTERRUPTED) panic("%s", "_do_remote: bad status field");
    post(p, CMD_GO_HOME);
    if (!wait_settled(vid)) return KAV_INTERRUPTED;
    msg_printf(TRACE, "slave v%d ACKed `GOHOME' cmd, (%s)\n", vid, CmdText(p).text);
    return KAV_INTERRUPTED;
  }
  post(p, CMD_GO_HOME);
  wait_settled(vid);  // a slave that does not come home owes it; the result stands
  msg_printf(TRACE, "  ->_do_remote(v%d):  slave(v%d) return val %d: %s\n", me, vid, rc, CmdText(p).text);
  return rc;
}

void remote_abandon(int vid) {
  if (vid >= 0 && vid < MAXCPU) leave_behind(vid);
}

int64_t local_result() { return static_cast<int32_t>(kav_pda(cpuid()).retval.load(std::memory_order_acquire)); }
