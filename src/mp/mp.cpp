// Processor numbers and counts, the global information and the per-processor data.
#include "mp/mp.h"

#include "diag/msg.h"
#include "firmware/layout.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "mp/sets.h"
#include "runtime/errstate.h"
#include "runtime/fault.h"
#include "runtime/guards.h"
#include "runtime/numbers.h"
#include "runtime/panic.h"
#include "runtime/print.h"

namespace {

// Physical address of the Corlan register cpu_counts reads uncached; its bits 7..4 are the
// present-processor mask.
constexpr uint64_t CORLAN_STATUS = 0x0FF00080;
constexpr int FIRMWARE_MASTER = 0;  // the boot firmware starts KAV on CPU 0
// The value coherence must hold for dump_global_info to print "coherent".
constexpr uint64_t COHERENT_WORD = 0xCACE;

// The areas' simulated data-window addresses, in KAV's image below the DMA arena; each is an
// array of MAXCPU slices.
struct Area {
  const char* name;
  uint64_t slice;
};
// One jump buffer's slice: 13 doublewords.
constexpr uint64_t JBUF_SIZE = 13 * 8;
constexpr uint64_t STRLIST_SIZE = 64 * 8 + 1280;  // 63 pointers and a null, then the text
constexpr uint64_t PUTBUF_SIZE = 512;
// The order here is the layout order: each area starts after the one before, so adding or
// reordering an entry moves every later area.
enum AreaIndex { GEN_PDA, EXCEP_REGS, KAV_PDA, PUTBUF, SLAVE_JBUF, WAKEUP_JBUF, ARGV_STR, ENV_STR, AREAS };
constexpr uint64_t area_slice[AREAS] = {0x200, NREGS * 8, KAV_PDASIZE, PUTBUF_SIZE, JBUF_SIZE, JBUF_SIZE,
                                        STRLIST_SIZE, STRLIST_SIZE};
constexpr uint64_t MP_DATA = PHYS_TO_CACHED(0x20380000);

// Sums each earlier area's full length, slice times MAXCPU, rounded up to 0x100; with a MAXCPU of
// 2, two 104-byte jump buffers take 208 bytes and the next area starts 0x100 after them.
constexpr uint64_t area_base(int index) {
  uint64_t a = MP_DATA;
  for (int i = 0; i < index; ++i) a += (area_slice[i] * MAXCPU + 0xFF) & ~uint64_t{0xFF};
  return a;
}
// The unpadded length the dumps print; only area_base counts the padding.
constexpr uint64_t area_len(int index) { return area_slice[index] * MAXCPU; }
// One vid's slice; vid is not range-checked.
constexpr uint64_t area_at(int index, int vid) { return area_base(index) + area_slice[index] * vid; }
// Stacks as the processors' SP holds them: in the cached window.
constexpr uint64_t SLAVE_STACKS = PHYS_TO_CACHED(layout::STACK_BASE);
constexpr uint64_t SLAVE_STACKS_END = PHYS_TO_CACHED(layout::SLAVE_STACKS_END);
constexpr uint64_t SLAVE_STACKS_LEN = layout::SLAVE_STACKS_END - layout::STACK_BASE;

// The records are host objects; the area addresses are only what the PDAs and dumps carry.
GlobalInfo g_info;
kav_pda_t g_pda[MAXCPU];

// Set bits in a 4-bit value (0xB gives 3): turns the processor masks into counts.
constexpr int nibble_bits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

bool valid_vid(int vid) { return vid >= 0 && vid < MAXCPU; }

// v_max comes from the present count and v_cnt from the enabled one, so with two present
// active_set holds vids 0 and 1 even if one is disabled. The magic's release store comes last,
// after the waiting set is cleared.
void init_global_info() {
  const CpuCounts counts = cpu_counts();
  g_info.v_max = counts.present - 1;
  g_info.v_cnt = counts.enabled;
  g_info.waiting_set.store(0, std::memory_order_release);
  uint64_t active = 0;
  for (int vid = 0; vid <= g_info.v_max; ++vid) active |= vid_bit(vid);
  g_info.active_set = active;
  g_info.master_vid = g_info.talking_vid = cpuid();
  g_info.magic.store(GLOBAL_INFO_MAGIC, std::memory_order_release);
}

// Sets up all MAXCPU slots, present or not. Each PDA's other fields are written before its magic's
// release store, so a processor that reads the magic with acquire sees them all.
void init_pdas() {
  msg_printf(VERBOSE, " -initialize PDAs- ");
  msg_printf(VERBOSE, "&slave stacks[0] 0x%x, length 0x%x (end 0x%x)\n", SLAVE_STACKS, SLAVE_STACKS_LEN, SLAVE_STACKS_END);
  msg_printf(11, "  >kav_initpdas: sizeof(kav_pda_t) %d, KAV_PDASIZE %d\n", KAV_PDASIZE, KAV_PDASIZE);
  const int me = cpuid();
  for (int vid = 0; vid < MAXCPU; ++vid) {
    kav_pda_t& p = g_pda[vid];
    p.mode.store(vid == me ? PDA_MASTER : PDA_SLAVE, std::memory_order_relaxed);
    p.fn.store(nullptr, std::memory_order_relaxed);
    p.argc.store(0, std::memory_order_relaxed);
    p.argv.store(nullptr, std::memory_order_relaxed);
    p.retval.store(0, std::memory_order_relaxed);
    p.cmd.store(CMD_GO_HOME, std::memory_order_relaxed);
    p.status.store(ST_PENDING, std::memory_order_relaxed);
    p.argv_str = area_at(ARGV_STR, vid);
    p.env_str = area_at(ENV_STR, vid);
    p.slave_jbuf = area_at(SLAVE_JBUF, vid);
    p.wakeup_jbuf = area_at(WAKEUP_JBUF, vid);
    p.putbuf = area_at(PUTBUF, vid);
    p.putbufndx = 0;
    p.magic.store(KAV_PDA_MAGIC, std::memory_order_release);

    Gpda& g = gen_pda(vid);
    // The generic record is reset whole before its vid and register slice are set; the saved k0
    // and k1 slots get their marks.
    g = Gpda{};
    g.vid = static_cast<uint64_t>(vid);
    g.regs = area_at(EXCEP_REGS, vid);
    excep_regs(vid)[R_K0] = SAVED_K0_MARK;
    excep_regs(vid)[R_K1] = SAVED_K1_MARK;
    // Only slaves get stacks from the layout; the master's record keeps its reset values, and its
    // current stack pointer goes into global info after the loop.
    if (vid == me) continue;
    g.stack_mode = 0;
    g.init_sp = PHYS_TO_CACHED(layout::slave_init_sp(static_cast<unsigned>(vid)));
    g.fault_sp = PHYS_TO_CACHED(layout::slave_fault_sp(static_cast<unsigned>(vid)));
  }
  g_info.master_init_sp = get_sp();
  g_info.master_fault_sp = gen_pda(me).fault_sp;
}

[[noreturn]] void global_info_panic() { panic("%s", "dump_global_info"); }

// Panics on a magic never stored or a master outside 0..v_max, so this must follow
// init_global_info.
void dump_global_info() {
  if (g_info.magic.load(std::memory_order_acquire) != GLOBAL_INFO_MAGIC) {
    msg_printf(KAV_ERR, "Invalid global-info magic # (0x%x, not 0x%x)\n", g_info.magic.load(), GLOBAL_INFO_MAGIC);
    global_info_panic();
  }
  if (g_info.master_vid < 0 || g_info.master_vid > g_info.v_max) {
    msg_printf(KAV_ERR, "global info: invalid master_vid (%d)\n", g_info.master_vid);
    global_info_panic();
  }
  char set[256];
  sprintf_cset(set, g_info.active_set);
  msg_printf(VERBOSE, "\n  kav_master %d; talking vid %d\n", g_info.master_vid, g_info.talking_vid);
  msg_printf(VERBOSE, "  %d active processor%s: %s\n", g_info.v_cnt, g_info.v_cnt == 1 ? "" : "s", set);
  // The waiting set shows only at report levels above 3.
  if (msg_report() > 3) {
    const uint64_t waiting = g_info.waiting_set.load(std::memory_order_acquire);
    if (waiting == 0) {
      msg_printf(DETAIL, "  no waiting slaves\n");
    } else {
      sprintf_cset(set, waiting);
      msg_printf(DETAIL, "  waiting slaves: %s\n", set);
    }
  }
  msg_printf(VERBOSE, "  KAV is operating in <%s> mode;  message level is %d (0x%x)",
             g_info.coherence == COHERENT_WORD ? "coherent" : "non-coherent", msg_report(), msg_report());
  msg_printf(11, "    v_cnt %d, v_max %d  magic 0x%x\n", g_info.v_cnt, g_info.v_max, g_info.magic.load());
}

// Prints nothing at report level 3 or below; each line gives an area's base, unpadded length and,
// for the first group, the end.
void show_data_addresses() {
  if (msg_report() <= 3) return;
  msg_printf(ALWAYS, "  Addresses and lengths of major data structs:\n");
  msg_printf(ALWAYS, "    MAXCPU %d, NREGS %d;  sizeof gpda 0x%x, kav_pda 0x%x\n", MAXCPU, NREGS,
             area_slice[GEN_PDA], area_slice[KAV_PDA]);
  struct Line {
    const char* format;
    int area;
  };
  static constexpr Line with_end[] = {
      {"    &gen_pda_tab 0x%x, len 0x%x (end 0x%x)\n", GEN_PDA},
      {"    &excep_regs 0x%x, length 0x%x (end 0x%x)\n", EXCEP_REGS},
      {"    &kav_pda_tab 0x%x, length 0x%x (end 0x%x)\n", KAV_PDA},
  };
  for (const Line& l : with_end)
    msg_printf(ALWAYS, l.format, area_base(l.area), area_len(l.area), area_base(l.area) + area_len(l.area));
  msg_printf(ALWAYS, "    &slave_stacks 0x%x, length 0x%x (end 0x%x)\n", SLAVE_STACKS, SLAVE_STACKS_LEN, SLAVE_STACKS_END);
  msg_printf(ALWAYS, "    &private_putbuf 0x%x, length 0x%x (end 0x%x)\n", area_base(PUTBUF), area_len(PUTBUF),
             area_base(PUTBUF) + area_len(PUTBUF));
  static constexpr Line without_end[] = {
      {"    &slave_jbufs 0x%x, length 0x%x\n", SLAVE_JBUF},
      {"    &wakeup_jbufs 0x%x length 0x%x\n", WAKEUP_JBUF},
      {"    &argv_str_tab 0x%x length 0x%x\n", ARGV_STR},
      {"    &environ_str_tab 0x%x length 0x%x\n", ENV_STR},
  };
  for (const Line& l : without_end) msg_printf(ALWAYS, l.format, area_base(l.area), area_len(l.area));
}

void dump_gpda(int vid) {
  const Gpda& g = gen_pda(vid);
  msg_printf(ALWAYS, "\n  VID #%d's ARCS PDA:  &pda 0x%x, &regs 0x%x, magic 0x%x\n", vid, area_at(GEN_PDA, vid), g.regs,
             g.magic);
  msg_printf(ALWAYS, "  vid %d, pid %d, init_sp 0x%x, fault_sp 0x%x, stack_mode %d\n", g.vid, g.pid, g.init_sp,
             g.fault_sp, g.stack_mode);
  msg_printf(ALWAYS, "  mode %d, EPC 0x%x, AT 0x%x, badvaddr 0x%x\n", g.mode, g.epc, g.at, g.badvaddr);
  msg_printf(ALWAYS, "  ErrEPC 0x%x, CacheErr 0x%x, cause 0x%x, v0 0x%x\n", g.err_epc, g.cache_err, g.cause, g.v0);
  msg_printf(ALWAYS, "  SP 0x%x, SR 0x%x, exc 0x%x, return_addr 0x%x\n", g.sp, g.sr, g.exc, g.return_addr);
  msg_printf(ALWAYS, "  notfirst 0x%x, firstEPC 0x%x, nofault 0x%x\n", g.notfirst, g.first_epc, g.nofault);
}

void dump_kav_pda(int vid) {
  const kav_pda_t& p = g_pda[vid];
  // The stack pointer is readable only for the processor running this, so only its own dump shows
  // it.
  if (vid == cpuid())
    msg_printf(ALWAYS, "KAV PDA, vid %d  (pda addr 0x%x, sp 0x%x)\n", vid, area_at(KAV_PDA, vid), get_sp());
  else
    msg_printf(ALWAYS, "KAV PDA, vid %d  (pda addr 0x%x)\n", vid, area_at(KAV_PDA, vid));
  msg_printf(ALWAYS, "    magic 0x%x, mode %d, argv_str 0x%x, env_str 0x%x\n", p.magic.load(), p.mode.load(),
             p.argv_str, p.env_str);
  msg_printf(ALWAYS, "    slave_jbuf 0x%x, wakeup_jbuf 0x%x, putbuf 0x%x, putbufndx %d\n", p.slave_jbuf,
             p.wakeup_jbuf, p.putbuf, p.putbufndx);
}

// Indexes are register numbers: 4..11 under arg, 12..15 tmp, 16..23 sve, 29 sp, 31 ra; 0 and 26
// are not printed.
void dump_saved_regs(int vid) {
  const uint64_t* r = excep_regs(vid);
  msg_printf(ALWAYS, "  VID %d's saved user regs in hex (gpda=0x%x):\n", vid, area_at(GEN_PDA, vid));
  msg_printf(ALWAYS, "  arg: %x %x %x %x\n       %x %x %x %x\n", r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11]);
  msg_printf(ALWAYS, "  tmp: %x %x %x %x\n", r[12], r[13], r[14], r[15]);
  msg_printf(ALWAYS, "  sve: %x %x %x %x\n       %x %x %x %x\n", r[16], r[17], r[18], r[19], r[20], r[21], r[22],
             r[23]);
  msg_printf(ALWAYS, "  t8 %x t9 %x at %x\n  v0 %x v1 %x k1 %x\n", r[24], r[25], r[1], r[2], r[3], r[27]);
  msg_printf(ALWAYS, "  gp %x fp %x sp %x ra %x\n", r[28], r[30], r[29], r[31]);
}

}  // namespace

GlobalInfo& global_info() { return g_info; }
uint64_t gen_pda_address(int vid) { return area_at(GEN_PDA, vid); }
uint64_t kav_pda_address(int vid) { return area_at(KAV_PDA, vid); }
// Offset divided by stack size: an sp 8 bytes into the second slave stack gives 1; anything
// outside the slave stacks gives -1.
int slave_vid_of_stack(uint64_t sp) {
  return sp >= SLAVE_STACKS && sp < SLAVE_STACKS_END ? static_cast<int>((sp - SLAVE_STACKS) / layout::SLAVE_STACK_SIZE)
                                                     : -1;
}
// No range check: vid must be 0..MAXCPU-1.
kav_pda_t& kav_pda(int vid) { return g_pda[vid]; }

// Both registers are read afresh on each call; a present mask 0x3 with disabled mask 0x2 gives
// present 2, enabled 1.
CpuCounts cpu_counts() {
  const uint64_t status = reg_read64(PHYS_TO_UNCACHED(CORLAN_STATUS));
  const uint64_t mode = reg_read64(PHYS_TO_UNCACHED(CORLAN_MODE_PA));
  const unsigned present = (status >> 4) & 0xF;
  const unsigned disabled = (mode >> 60) & 0xF;
  return {nibble_bits[present], nibble_bits[present & ~disabled]};
}

// On its own vid the calls run at once and `stack` is unused. Otherwise the launch block is
// filled, launch address last, and idle processors woken; nothing waits for the slave to start.
int launch_slave(int vid, uint64_t fn, uint64_t arg, uint64_t rendezvous, uint64_t rendezvous_arg, uint64_t stack) {
  if (!valid_vid(vid)) {
    msg_printf(ALWAYS, "launch_slave: error: virt_id (%d) is too big.\n", vid);
    return -1;
  }
  if (vid == cpuid()) {
    call_code<void, uint64_t>(fn, arg);
    if (rendezvous) call_code<void, uint64_t>(rendezvous, rendezvous_arg);
    return 0;
  }
  const uint64_t block = PHYS_TO_CACHED(layout::launch_block(static_cast<unsigned>(vid)));
  reg_write64(block + layout::LB_ARG, arg);
  reg_write64(block + layout::LB_RENDEZVOUS, rendezvous);
  reg_write64(block + layout::LB_RENDEZVOUS_ARG, rendezvous_arg);
  reg_write64(block + layout::LB_STACK, stack);
  reg_write64(block + layout::LB_LAUNCH, fn);  // last: the request
  machine::wake_idle();
  return 0;
}

namespace {

// Machine time every slave gets before the master first checks the waiting set.
constexpr uint64_t SLAVE_BOOT_US = 1000000;
constexpr uint64_t SLAVE_BOOT_LIMIT_US = 3600ull * 1000000;  // slave_timeout's default

// Panics unless this processor's PDA carries its magic, so init_pdas must run first; a vid whose
// launch fails is left out of `launched` and not waited for.
void launch_slaves() {
  msg_printf(VERBOSE, " -launch slaves-\n");
  const int me = cpuid();
  if (!valid_vid(me) || g_pda[me].magic.load(std::memory_order_acquire) != KAV_PDA_MAGIC) {
    msg_printf(KAV_ERR, "launch_slaves: KAV PDAs aren't initialized!\n");
    panic("%s", "launch_slaves");
  }
  uint64_t launched = 0;
  for (int vid = 0; vid <= g_info.v_max; ++vid) {
    if (vid == me) continue;
    const uint64_t stack = valid_vid(vid) ? gen_pda(vid).init_sp : 0;
    if (int r = launch_slave(vid, code_address(&kav_slave_entry), 0, 0, 0, stack))
      msg_printf(KAV_ERR, "launch_slaves: vid %d's launch res %d\n", vid, r);
    else
      launched |= vid_bit(vid);
  }
  // The slaves boot before the master goes on, so that their banners come before anything the
  // master prints next: a second of machine time, and up to slave_timeout's default for a slave
  // that has not joined by then.
  us_delay(SLAVE_BOOT_US);
  // Polls every SLAVE_POLL_US until every launched vid is in the waiting set; once the limit
  // passes, the master goes on without a message.
  for (uint64_t t = 0; t < SLAVE_BOOT_LIMIT_US; t += SLAVE_POLL_US) {
    if ((g_info.waiting_set.load(std::memory_order_acquire) & launched) == launched) break;
    us_delay(SLAVE_POLL_US);
  }
}

}  // namespace

// Order matters: init_pdas records the master's stacks in global info, dump_global_info checks the
// magic init_global_info stores, and launch_slaves checks the PDA magic init_pdas stores.
void kav_mp_init() {
  fault_set_boot_cpu(cpuid());
  fault_set_reporters({show_error_state, dump_saved_regs});
  init_global_info();
  init_pdas();
  dump_global_info();
  launch_slaves();
  show_data_addresses();
}

int mp_banner(char* buf) { return buf_printf(buf, "KAV CPU %d [%s]\n", cpuid(), kav_is_master() ? "master" : "slave"); }

int mp_cmd_text(char* buf, int64_t cmd, int64_t status) {
  static const char* const cmds[] = {"?", "wake_up", "exec_fn", "go_home", "swtch_cpus"};
  static const char* const stats[] = {"?", "pending", "done", "INTERRUPTED", "SLAVE_ERROR"};
  // A value outside 1..4 prints as "?"; cmd 3 with status 2 gives "cmd 0x3==`go_home': done".
  const auto name = [](const char* const* names, int64_t v) { return v >= 1 && v <= 4 ? names[v] : names[0]; };
  return buf_printf(buf, "cmd 0x%x==`%s': %s", cmd, name(cmds, cmd), name(stats, status));
}

bool kav_is_master() {
  const int vid = cpuid();
  if (!valid_vid(vid)) return false;
  const kav_pda_t& p = g_pda[vid];
  if (p.magic.load(std::memory_order_acquire) != KAV_PDA_MAGIC) return vid == FIRMWARE_MASTER;
  return p.mode.load(std::memory_order_acquire) == PDA_MASTER;
}

// Reads the counts afresh; zero enabled processors also gives 1.
int64_t kav_ismp() { return cpu_counts().enabled != 1; }

int64_t kav_slavecpu() { return cpuid() == 0 ? 1 : 0; }

void dump_pda(int vid) {
  msg_printf(ALWAYS, "  dump vid %d's PDAs (gpda 0x%x, kav_pda 0x%x)\n", vid, area_at(GEN_PDA, vid),
             area_at(KAV_PDA, vid));
  dump_gpda(vid);
  dump_kav_pda(vid);
  dump_saved_regs(vid);
}

int64_t dump_pda_cmd(int argc, char** argv) {
  // Without an argument the dump is of this processor; an argument must be a whole number, so "1x"
  // and "" are refused, and then a valid vid.
  int32_t vid = cpuid();
  if (argc > 1) {
    const char* end = parse_num32(argv[1], &vid);
    if (!end || *end || end == argv[1]) {
      msg_printf(USER_ERR, "%s: must specify vid\n", argv[0]);
      return -1;
    }
  }
  if (!valid_vid(vid)) {
    msg_printf(USER_ERR, "dump_gpda: bad vid");
    return -1;
  }
  dump_pda(vid);
  return 0;
}
