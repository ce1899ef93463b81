// A slave's life under KAV: its entry from the firmware's slave loop, its boot checks, its
// restart point and its command loop. A slave never touches the interpreter: it runs only the
// functions the master posts in its PDA, and an interrupt only stops its own work.
#include "diag/msg.h"
#include "machine/boot.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "mp/mp.h"
#include "mp/remote.h"
#include "mp/sets.h"
#include "runtime/fault.h"
#include "runtime/owner.h"
#include "runtime/signals.h"

namespace {

constexpr uint32_t SLAVE_SR = 0x80;  // 64-bit kernel addressing, interrupts off
constexpr uint64_t FAULT_STACK = 0x1000;

// The slave idles until the master posts to it (the master wakes it), then looks. An idle slave
// has nothing to stop: a stop request raised at the poll (the operator's interrupt, which the
// master will take) is dropped here.
void slave_poll() {
  machine::idle();
  rt_poll_now();
  stop_request_clear();
}

// Answers `status` and waits for the master's next posting.
void answer_and_wait(kav_pda_t& p, int64_t status) {
  p.status.store(status, std::memory_order_release);
  while (p.status.load(std::memory_order_acquire) != ST_PENDING) slave_poll();
}

// Joins the waiting set: from here on the slave only polls, so the master, which waits at boot
// for the set to fill, goes on only after the slave's own start-up lines.
void join_waiting_set(int vid) {
  const uint64_t set = global_info().waiting_set.fetch_or(vid_bit(vid), std::memory_order_acq_rel) | vid_bit(vid);
  if (msg_report() > 9) {
    char text[256];
    sprintf_cset(text, set);
    msg_printf(ALWAYS, "    waiting-vid set: %s\n", text);
  }
}

int64_t slave_wait(int vid, kav_pda_t& p) {
  msg_printf(TRACE, "    +>slave_wait(v%d/pidx%d): %s\n", vid, vid, CmdText(p).text);
  join_waiting_set(vid);
  answer_and_wait(p, ST_DONE);
  processor_point("wake_up");
  msg_printf(TRACE, "    +>slave_wait(v%d): I'm awake, %s!\n", vid, CmdText(p).text);
  answer_and_wait(p, ST_DONE);
  msg_printf(TRACE, "    +>slave_wait(v%d/pidx %d) exits: %s\n", vid, vid, CmdText(p).text);
  return p.cmd.load(std::memory_order_acquire);
}

[[noreturn]] void kav_slave(int vid, kav_pda_t& p) {
  msg_printf(TRACE, "  +>kav_slave(v%d): initial cmd 0x%x, d/d 0x%x\n", vid, p.cmd.load(), p.status.load());
  for (;;) {
    msg_printf(6, "  +>kav_slave(v%d) pre-switch: %s\n", vid, CmdText(p).text);
    switch (p.cmd.load(std::memory_order_acquire)) {
      case CMD_GO_HOME:
        slave_wait(vid, p);
        msg_printf(TRACE, "  +>kav_slave(v%d): after wait, %s\n", vid, CmdText(p).text);
        break;
      case CMD_EXEC_FN: {
        msg_printf(TRACE, "  +>kav_slave(v%d): %s\n", vid, CmdText(p).text);
        const int64_t rc = do_local(true);
        processor_point("go_home");
        msg_printf(TRACE, "  +>kav_slave(v%d) after CALL_FN: fn rc %d, %s\n", vid, rc, CmdText(p).text);
        break;
      }
      case CMD_SWTCH_CPUS:
        msg_printf(KAV_ERR, "kav_slave(v%d): switch cpus not implemented!\n", vid);
        answer_and_wait(p, ST_DONE);
        break;
      default:
        msg_printf(KAV_ERR, "kav_slave(v%d): invalid task (0x%x)!\n", vid, p.cmd.load());
        answer_and_wait(p, ST_DONE);
        break;
    }
  }
}

// Where an interrupted slave comes back to: it tells the master and waits to be sent home.
void slave_restarted(int vid, kav_pda_t& p, int code) {
  if (code == SLAVE_RESTART_INTERRUPT) {
    msg_printf(TRACE, "  slave %d longjmp'ed from handler\n", vid);
    if (p.cmd.load(std::memory_order_acquire) == CMD_EXEC_FN) {
      msg_printf(ERROR, "--> slave interrupted, ACK and abort!\n");
      p.status.store(ST_INTERRUPTED, std::memory_order_release);
      while (p.status.load(std::memory_order_acquire) != ST_PENDING) machine::idle();
    }
    msg_printf(TRACE, "  slave(v%d), setjmp: master's %s\n", vid, CmdText(p).text);
    if (p.cmd.load(std::memory_order_acquire) != CMD_GO_HOME)
      msg_printf(KAV_ERR, "slave(v%d): unexpected cmd %d!\n", vid, p.cmd.load());
  } else {
    msg_printf(KAV_ERR, "slave(v%d)setjmp: cmd %d unexpected! (stat 0x%x)\n", vid, p.cmd.load(), p.status.load());
  }
  p.cmd.store(CMD_GO_HOME, std::memory_order_release);
  p.status.store(ST_PENDING, std::memory_order_release);
}

// An unexpected exception on a slave, once reported, breaks off its work as an interrupt does.
[[noreturn]] void slave_fault_restart() { throw SlaveRestart{SLAVE_RESTART_INTERRUPT}; }

[[noreturn]] void kav_slave_boot(uint64_t sp, int vid_me) {
  const int vid = cpuid();
  msg_printf(TRACE, "    ==> kav_slave_boot <vid %d>: sp 0x%x\n", vid, sp);
  const GlobalInfo& info = global_info();
  if (vid < 0 || vid > info.v_max || vid >= MAXCPU) {
    msg_printf(KAV_ERR, "slave %d's cpuid() returned %d (OUT OF RANGE)\n", vid, vid);
    // Without a PDA of its own the processor has nothing to answer: it stops for good.
    machine::park();
  }
  kav_pda_t& p = kav_pda(vid);
  msg_printf(10, "        stack 0x%x, &arcspda 0x%x, &kavpda 0x%x\n", sp, gen_pda_address(vid), kav_pda_address(vid));
  if (vid_me != vid) msg_printf(KAV_ERR, "my_virtid (%d) != vid_me (%d)\n", vid_me, vid);
  if (p.mode.load(std::memory_order_acquire) != PDA_SLAVE)
    msg_printf(KAV_ERR, "slave %d's kav_mode (%d) not SLAVE (%d)\n", vid, p.mode.load(), PDA_SLAVE);
  char banner[64];
  mp_banner(banner);
  msg_printf(SUM, "    ");
  msg_printf(ALWAYS, "%s", banner);
  fault_set_recovery(slave_fault_restart);
  for (;;) {
    try {
      kav_slave(vid, p);
    } catch (const SlaveRestart& r) {
      slave_restarted(vid, p, r.code);
    }
  }
}

}  // namespace

void kav_slave_entry(uint64_t) {
  set_sr(SLAVE_SR);
  // The stack launch_slaves gave names the vid this processor was launched as.
  const uint64_t sp = get_sp();
  const int vid_me = slave_vid_of_stack(sp + 16);  // the loop runs us 16 bytes below the given top
  if (vid_me >= 0 && vid_me < MAXCPU) {
    Gpda& g = gen_pda(vid_me);
    g.init_sp = sp;
    g.fault_sp = sp + FAULT_STACK;
    set_sp(g.fault_sp - 3 * 8);  // a frame of three words at the top of the fault stack
  }
  kav_slave_boot(sp, vid_me);
}
