// The multiprocessor layer: processor numbers and counts, the global information and the
// per-processor data (PDAs), and the commands that show them. The processor the boot firmware
// starts KAV on is the master; every other one is a slave.
//
// Owners: global_info and the PDAs are written by the master in kav_mp_init before any slave is
// launched. After that the fields the other processor polls (a PDA's magic, mode, fn, argc,
// argv, retval, cmd, status; the waiting set) are atomics, each side writing them in program
// order with release and reading them with acquire. Everything else is read-only from then on.
#pragma once
#include <atomic>
#include <cstdint>

#include "runtime/gpda.h"

constexpr int KAV_PDASIZE = 512;

constexpr uint32_t GLOBAL_INFO_MAGIC = 0xDEADEDDE;
constexpr uint32_t KAV_PDA_MAGIC = 0xDBADBD;

enum PdaMode : int32_t { PDA_MASTER = 1, PDA_SLAVE = 2 };
// Commands the master posts to a slave and the status it answers with.
enum PdaCmd : int64_t { CMD_WAKE_UP = 1, CMD_EXEC_FN = 2, CMD_GO_HOME = 3, CMD_SWTCH_CPUS = 4 };
enum PdaStatus : int64_t { ST_PENDING = 1, ST_DONE = 2, ST_INTERRUPTED = 3, ST_SLAVE_ERROR = 4 };

using MpFn = int64_t (*)(int argc, char** argv);

// Thrown on a slave to its restart point in the slave boot; code is the restart value.
struct SlaveRestart {
  int code;
};
constexpr int SLAVE_RESTART_INTERRUPT = -12;
constexpr uint64_t SLAVE_POLL_US = 10000;  // KAV's polls of the other processor's words

struct GlobalInfo {
  std::atomic<uint32_t> magic{0};
  int32_t v_cnt = 0;       // enabled processors
  int32_t v_max = 0;       // highest vid: present - 1
  int32_t master_vid = 0;
  uint64_t master_init_sp = 0, master_fault_sp = 0;
  int32_t talking_vid = 0;
  uint64_t coherence = 0;  // COHERENT_WORD when coherent; nothing sets it
  std::atomic<uint64_t> waiting_set{0};  // booted slaves, in the set form of the CPU sets
  uint64_t active_set = 0;               // vids 0..v_max
};

// The areas a PDA points into are given by their simulated data-window addresses.
struct kav_pda_t {
  std::atomic<uint32_t> magic{0};
  std::atomic<int32_t> mode{0};
  std::atomic<MpFn> fn{nullptr};
  std::atomic<int32_t> argc{0};
  std::atomic<char**> argv{nullptr};
  std::atomic<int64_t> retval{0};
  std::atomic<int64_t> cmd{0};
  std::atomic<int64_t> status{0};
  std::atomic<bool> run_cached{false};  // the function runs in the cached window (icached_exec)
  uint64_t argv_str = 0, env_str = 0, slave_jbuf = 0, wakeup_jbuf = 0, putbuf = 0;
  int32_t putbufndx = 0;
};

GlobalInfo& global_info();
kav_pda_t& kav_pda(int vid);
// The records' simulated addresses, as dumps show them.
uint64_t gen_pda_address(int vid);
uint64_t kav_pda_address(int vid);
// The vid whose slave stack holds `sp`, or -1.
int slave_vid_of_stack(uint64_t sp);

// Processor counts from the Corlan: present (status bits 7..4), disabled (CORLAN_MODE 63..60),
// and enabled (present and not disabled).
struct CpuCounts {
  int present, enabled;
};
CpuCounts cpu_counts();

// Brings up global_info and the PDAs, shows them at the higher report levels, and launches every
// other processor into the slave boot through its launch block.
void kav_mp_init();
// Runs fn(arg), then rendezvous(rendezvous_arg) if given, on processor `vid`: in place for this
// processor, else posted in its launch block for the firmware's slave loop (nothing waits).
// 0, or -1 for a vid that is not 0 or 1.
int launch_slave(int vid, uint64_t fn, uint64_t arg, uint64_t rendezvous, uint64_t rendezvous_arg, uint64_t stack);
// The launch function launch_slaves posts: the slave's entry into KAV. Never returns.
[[noreturn]] void kav_slave_entry(uint64_t arg);
// "KAV CPU n [master|slave]\n" into buf; its length.
int mp_banner(char* buf);
// The command text of traces: "cmd 0x1==`wake_up': pending".
int mp_cmd_text(char* buf, int64_t cmd, int64_t status);
// A PDA's command text, as traces show it.
struct CmdText {
  char text[96];
  explicit CmdText(const kav_pda_t& p) {
    mp_cmd_text(text, p.cmd.load(std::memory_order_acquire), p.status.load(std::memory_order_acquire));
  }
};
// Whether this processor is the master: its PDA's mode (before the PDAs exist, the processor
// the firmware starts KAV on, CPU 0).
bool kav_is_master();
// 1 when more or fewer than one processor is enabled.
int64_t kav_ismp();
// The slave's vid as the master sees it: 1 on processor 0, else 0.
int64_t kav_slavecpu();
// Prints the per-processor data of `vid` (0 or 1): the generic record, the KAV PDA and the
// saved registers.
void dump_pda(int vid);
// dump_pda [VID]: 0, or -1 after saying what is wrong with VID.
int64_t dump_pda_cmd(int argc, char** argv);
