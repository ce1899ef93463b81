/*
 * Runs each exception the model delivers. entry records it in the processor's Gpda and, on a
 * non-nested entry, saves the registers. dispatch then calls the handler that the Cause code, the
 * cache-error kind or the pending interrupt levels select from the shared tables. Afterwards the
 * registers are restored and eret_return retries the operation. A table entry of 0 means
 * exception_handler: it throws FaultTaken to the running thread's innermost FaultHook, lets a
 * tolerated error go on once, or else reports through showfault and leaves to the recovery point.
 * install_handler and remove_handler edit the tables.
 */
#include "runtime/fault.h"

#include <array>
#include <atomic>

#include "machine/cpu.h"
#include "machine/exception.h"
#include "machine/fpu.h"
#include "machine/machine.h"
#include "runtime/errstate.h"
#include "runtime/gpda.h"
#include "runtime/guards.h"
#include "runtime/owner.h"
#include "runtime/panic.h"
#include "runtime/print.h"
#include "runtime/regdesc.h"

int32_t fault_show_regs = 1;

namespace {

constexpr uint64_t CORLAN_PROCESSOR_NUMBER = 0x0FF50000;
constexpr int EXC_CACHE_ERROR = machine::VEC_CACHE_ERROR, EXC_NMI = 6;
// set_handler checks an index's low byte against these sizes. The 32 fault entries cover every
// 5-bit ExcCode, but entry 0 is never dispatched.
constexpr int FAULT_ENTRIES = 32, INT_ENTRIES = 8, CACHE_ERR_ENTRIES = 3;

// gen_pda and excep_regs index these by vid without a bounds check, so callers vet the vid with
// valid_vid or fall back to slot 0.
Gpda g_gpda[MAXCPU];
uint64_t g_regs[MAXCPU][NREGS];
std::atomic<int> g_boot_cpu{0};

// The last exception a processor went on after (a correctable or PROM write error was found
// with it): the same exception again at once means that going on does not help, and it is
// reported instead. Each processor's own.
struct Tolerated {
  uint64_t epc, cause;
  bool valid;
};
// Both epc and cause must match for a repeat. exception_handler clears valid on every call, so
// only two consecutive exceptions can match.
Tolerated g_tolerated[MAXCPU];

// The chain of the processor this thread runs: innermost first.
thread_local FaultHook* t_innermost;
thread_local FaultRecovery t_recovery;
// These are loaded on every report, so they may be set at any time; a null one is skipped.
std::atomic<void (*)()> g_error_state_report{nullptr};
std::atomic<void (*)(int)> g_saved_regs_report{nullptr};

// Handler tables: code addresses, 0 for the default handler. Shared by every processor, changed
// only while no exception is expected.
std::array<std::atomic<uint64_t>, FAULT_ENTRIES> g_fault_tbl;
std::array<std::atomic<uint64_t>, INT_ENTRIES> g_int_tbl;
std::array<std::atomic<uint64_t>, CACHE_ERR_ENTRIES> g_cache_err_tbl;

const reg_value_name vector_names[] = {{1, "Normal"}, {2, "UTLB Miss"}, {3, "Breakpoint"}, {4, "XUT"},
                                       {5, "ECC"},    {6, "NMI"},       {0, nullptr}};
const reg_desc vector_desc[] = {{~0ull, 0, nullptr, nullptr, vector_names}, {0, 0, nullptr, nullptr, nullptr}};

// decode_fields moves a masked field right by minus its shift, so D (mask 0x0C000000, shift -26)
// prints 0 to 3, while PIDX, with shift 0, keeps its bit position. EW and EE have neither format
// nor value names, so they print only their name, and only when set.
const reg_desc primary_cache_err_desc[] = {
    {0x20000000, 0, "EW", nullptr, nullptr}, {0x10000000, 0, "EE", nullptr, nullptr},
    {0x0C000000, -26, "D", "%#x", nullptr},  {0x03000000, -24, "TA", "%#x", nullptr},
    {0x00C00000, -22, "TS", "%#x", nullptr}, {0x00300000, -20, "TM", "%#x", nullptr},
    {0x3FF8, 0, "PIDX", "%#x", nullptr},     {0, 0, nullptr, nullptr, nullptr},
};
const reg_desc secondary_cache_err_desc[] = {
    {0x20000000, 0, "EW", nullptr, nullptr}, {0x0C000000, -26, "D", "%#x", nullptr},
    {0x03000000, -24, "TA", "%#x", nullptr}, {0x7FFFC0, 0, "SIDX", "%#x", nullptr},
    {0, 0, nullptr, nullptr, nullptr},
};
const reg_desc sysad_cache_err_desc[] = {
    {0x20000000, 0, "EW", nullptr, nullptr},     {0x10000000, 0, "EE", nullptr, nullptr},
    {0x0C000000, -26, "D", "%#x", nullptr},      {0x2000000, 0, "SysAdd", nullptr, nullptr},
    {0x1000000, 0, "SysCmd", nullptr, nullptr},  {0x800000, 0, "SysRsp", nullptr, nullptr},
    {0x7FFFC0, 0, "SIDX", "%#x", nullptr},       {0, 0, nullptr, nullptr, nullptr},
};

struct CacheErrKind {
  const char* text;
  const reg_desc* table;
};
// By CacheErr bits 31..30.
constexpr CacheErrKind cache_err_kinds[] = {
    {"Parity Error on the primary instructions cache\n", primary_cache_err_desc},
    {"Parity Error on the primary data cache\n", primary_cache_err_desc},
    {"ECC Error on the secondary cache\n", secondary_cache_err_desc},
    {"ECC Error on the SYSAD bus\n", sysad_cache_err_desc},
};

// The cause-specific lines of the report whose only argument is the bad address.
struct AddressLine {
  uint32_t code;
  const char* text;
};
// Codes are Cause masked with 0x7C, so the ExcCode is still shifted left by two: 0x08 is ExcCode
// 2.
constexpr AddressLine address_lines[] = {
    {0x04, "TLB Modified"},       {0x08, "Read TLB miss"},       {0x0C, "Write TLB miss"},
    {0x10, "Read address error"}, {0x14, "Write address error"},
};
// Codes 0x64 and 0x68 have empty text, so show_cause_line prints nothing for them rather than the
// default complaint.
constexpr AddressLine fixed_lines[] = {
    {0x00, "Interrupt exception\n"}, {0x20, "System call\n"},      {0x2C, "Coprocessor Unusable\n"},
    {0x30, "Integer overflow\n"},    {0x64, ""},                   {0x68, ""},
};

bool valid_vid(int vid) { return vid >= 0 && vid < MAXCPU; }

// CP0 registers the saved-register area keeps, by slot.
struct SavedCp0 {
  int slot;
  unsigned reg;
  bool restored;  // written back when a handler returns
};
// restore_registers writes back only the entries marked true, in this order; the others are saved
// only.
constexpr SavedCp0 saved_cp0[] = {
    {R_EPC, C0_EPC, false},           {R_SR, C0_SR, true},           {R_CAUSE, C0_CAUSE, true},
    {R_ENTRYHI, C0_ENTRYHI, true},    {R_ENTRYLO0, C0_ENTRYLO0, true}, {R_BADVADDR, C0_BADVADDR, false},
    {R_INDEX, C0_INDEX, true},        {R_RANDOM, C0_RANDOM, false},  {R_CONTEXT, C0_CONTEXT, true},
    {R_ENTRYLO1, C0_ENTRYLO1, true},  {R_PAGEMASK, C0_PAGEMASK, true}, {R_WIRED, C0_WIRED, true},
    {R_COUNT, C0_COUNT, false},       {R_COMPARE, C0_COMPARE, true}, {R_LLADDR, C0_LLADDR, false},
    {R_WATCHLO, C0_WATCHLO, true},    {R_WATCHHI, C0_WATCHHI, true}, {R_ECC, C0_ECC, false},
    {R_CACHEERR, C0_CACHEERR, false}, {R_TAGLO, C0_TAGLO, true},     {R_TAGHI, C0_TAGHI, true},
    {R_ERROREPC, C0_ERROREPC, false}, {R_CONFIG, C0_CONFIG, false},  {R_XCONTEXT, C0_XCONTEXT, false},
};

// Fills a processor's saved-register area on a first entry. R_SR takes the Status captured at the
// exception, because the live one may already carry DE from entry. The floating-point registers
// are read only when that Status has CU1 on, and each 32-bit value goes in the upper half of its
// slot, where restore_registers looks for it.
void save_registers(uint64_t* r, const Gpda& g) {
  for (int i = 0; i < 32; ++i) r[i] = 0;
  r[R_K0] = SAVED_K0_MARK;
  r[R_K1] = SAVED_K1_MARK;
  r[R_SP] = g.sp;
  r[R_RA] = get_ra();
  r[R_HI] = r[R_LO] = 0;
  for (const SavedCp0& s : saved_cp0) r[s.slot] = get_cp0(s.reg);
  r[R_SR] = g.sr;
  r[R_EXCTYPE] = g.exc;
  const bool fp = g.sr & SR_CU1;
  for (unsigned f = 0; f < 32; ++f) r[R_F0 + f] = fp ? uint64_t{fp::mfc1(f)} << 32 : 0;
  r[R_FCR30] = 0;
  r[R_FPSR] = fp ? GetFPSR() : 0;
}

// A handler returned: the processor goes on as it was when the exception came.
void restore_registers(const uint64_t* r) {
  // CU1 is switched on first so that mtc1 can run; the loop below then writes the saved Status
  // back, which puts CU1 as it was.
  if (r[R_SR] & SR_CU1) {
    set_sr(get_sr() | SR_CU1);
    for (unsigned f = 0; f < 32; ++f) fp::mtc1(f, static_cast<uint32_t>(r[R_F0 + f] >> 32));
  }
  for (const SavedCp0& s : saved_cp0)
    if (s.restored) set_cp0(s.reg, r[s.slot]);
  set_sp(r[R_SP]);
}

// Address 0 calls the default handler directly; any other address is run as code returning
// int64_t.
int64_t call_handler(uint64_t address) { return address ? call_code<int64_t>(address) : exception_handler(); }

// ExcCode 0 never reaches the fault table: it is either a cache error or an interrupt. A cache
// error is routed by CacheErr bits 31..30, with both primary kinds going to entry 2, secondary to
// 1 and SysAD to 0. For interrupts, levels run from 7 down to 0, each only when both its Cause and
// Status bit are set, that bit being 0x100 shifted by the level (level 2 tests 0x400).
void dispatch(const Gpda& g) {
  const uint32_t code = (g.cause >> 2) & 0x1F;
  if (code) {
    call_handler(g_fault_tbl[code].load(std::memory_order_relaxed));
  } else if (g.exc == EXC_CACHE_ERROR) {
    static constexpr int by_kind[] = {2, 2, 1, 0};
    call_handler(g_cache_err_tbl[by_kind[(g.cache_err >> 30) & 3]].load(std::memory_order_relaxed));
  } else {
    int64_t any = 0;
    for (int level = 7; level >= 0; --level) {
      const uint64_t bit = uint64_t{0x100} << level;
      if (g.cause & g.sr & bit) any |= call_handler(g_int_tbl[level].load(std::memory_order_relaxed));
    }
    (void)any;
  }
}

void entry(const machine::ExceptionInfo& e) {
  const int vid = cpuid();
  Gpda& g = gen_pda(valid_vid(vid) ? vid : 0);
  g.return_addr = get_pc();
  g.at = g.v0 = 0;
  g.exc = static_cast<uint64_t>(e.vector);
  g.epc = e.epc;
  g.sr = e.status;
  g.badvaddr = e.badvaddr;
  g.cause = e.cause;
  g.sp = get_sp();
  g.cache_err = e.cacheerr;
  g.err_epc = e.errorepc;
  // DE is set on a cache error so that further cache errors do not trap while this one is handled.
  if (e.vector == EXC_CACHE_ERROR) set_sr(get_sr() | SR_DE);
  // mode records whether this exception came while another was being handled; exception_handler
  // then refuses to tolerate it.
  g.mode = g.stack_mode;
  const bool first = !g.stack_mode;
  uint64_t* regs = excep_regs(valid_vid(vid) ? vid : 0);
  if (first) {
    g.stack_mode = 1;
    save_registers(regs, g);
  }
  set_sr(get_sr() & ~(SR_EXL | SR_IE));
  dispatch(g);
  if (first) restore_registers(regs);
  g.stack_mode = 0;
  eret_return();  // the exception return: the model retries the operation
}

// The nested line of an exception taken while one is being reported; then the machine halts.
[[noreturn]] void nested(const Gpda& g) {
  con_printf("\r\nNESTED EXCEPTION #%d (vid %d)", g.notfirst - 1, g.vid);
  if (g.exc == EXC_CACHE_ERROR) con_printf(" at ErrorEPC: %x", g.err_epc);
  else con_printf(" at EPC: %x", g.epc);
  con_printf("; first exception at PC: %x\r\n", g.first_epc);
  panic_halt();
}

// The lookup goes through address_lines (with BadVAddr), then fixed_lines, then the cases below. A
// Reserved Instruction shows the instruction word read at EPC.
void show_cause_line(const Gpda& g) {
  const uint32_t code = g.cause & 0x7C;
  for (const AddressLine& l : address_lines)
    if (l.code == code) {
      con_printf("%s exception, bad address: 0x%x\n", l.text, g.badvaddr);
      return;
    }
  for (const AddressLine& l : fixed_lines)
    if (l.code == code) {
      con_printf("%s", l.text);
      return;
    }
  switch (code) {
    case 0x18: con_printf("%s Bus error\n", "Instruction"); break;
    case 0x1C: con_printf("%s Bus error\n", "Data"); break;
    case 0x24: con_printf("Breakpoint exception at address 0x%x\n", g.badvaddr); break;
    case 0x28: con_printf("Reserved Instruction exception, contents of PC = 0x%x\n", reg_read32(g.epc)); break;
    case 0x34: con_printf("Processor Trap exception at address 0x%x\n", g.badvaddr); break;
    case 0x3C: con_printf("Floating-Point: 0x%x\n", GetFPSR()); break;
    case 0x5C: con_printf("Watchpoint-Reference exception at address 0x%x\n", g.badvaddr); break;
    default: con_printf("  ??, showfault, bad `cause' case:  code %d (0x%x)\n", code, g.cause); break;
  }
}

// notfirst counts the reports in progress on this processor, so a second one before the first ends
// goes to nested and halts. Cache errors and NMIs are located by ErrorEPC and the rest by EPC,
// which is kept as first_epc for a nested report. notfirst returns to 0 at the end.
void showfault(int vid) {
  Gpda& g = gen_pda(vid);
  if (++g.notfirst != 1) nested(g);
  const uint64_t ra = excep_regs(vid)[R_RA];
  // A slave's report says whose it is: the console is shared.
  con_printf("\n");
  if (!owner_is_master()) con_printf("[CPU %d] ", vid);
  con_printf("Exception: %r\n", g.exc, vector_desc);
  con_printf("Status register: %R\n", g.sr, status_desc);
  if (g.exc == EXC_CACHE_ERROR) {
    g.first_epc = g.err_epc;
    con_printf("Error EPC: %#x, Exception RA: %#x\n", g.err_epc, ra);
    const CacheErrKind& k = cache_err_kinds[(g.cache_err >> 30) & 3];
    con_printf("%s", k.text);
    con_printf("\tCacheErr %R\n", g.cache_err, k.table);
  } else if (g.exc == EXC_NMI) {
    g.first_epc = g.err_epc;
    con_printf("Error EPC: %#x\n", g.err_epc);
    con_printf("Cause register: %R\n", g.cause, cause_desc);
    con_printf("Exception PC: 0x%x, Exception RA: 0x%x\n", g.epc, ra);
  } else {
    g.first_epc = g.epc;
    con_printf("Cause register: %R\n", g.cause, cause_desc);
    con_printf("Exception PC: 0x%x, Exception RA: 0x%x\n", g.epc, ra);
    show_cause_line(g);
  }
  if (auto report = g_error_state_report.load()) report();
  if (auto report = g_saved_regs_report.load(); report && fault_show_regs) report(vid);
  g.notfirst = 0;
}

[[noreturn]] void recover(Gpda& g) {
  g.notfirst = 0;
  g.nofault = 0;
  g.stack_mode = 0;
  eret_return();  // the recovery point runs outside exception level
  // The recovery routine must not return; if none is set, or it does return, the runtime panics.
  if (t_recovery) t_recovery();
  panic("%s", "Unexpected exception");
}

// The high byte is the class and the low byte the entry: 0x205 is interrupt level 5, while 0x208
// fails because level 8 is beyond INT_ENTRIES.
bool index_in(uint64_t index, uint64_t cls, uint64_t count) { return (index >> 8) == cls && (index & 0xFF) < count; }

// Sets the entry `index` names to `handler` (0: the default); the messages begin with `verb`.
int64_t set_handler(uint64_t handler, uint64_t index, const char* verb) {
  const auto bad = [&](const char* table) {
    con_printf("Bad %s index into %s: %x\n", verb, table, index);
    return int64_t{1};
  };
  // 0x100 is refused because ExcCode 0 never uses the fault table, and 0x400 skips that entry too.
  // Any other index, including other 0x4nn values, is reported and returns 1.
  switch (index >> 8) {
    case 1:
      if (!index_in(index, 1, FAULT_ENTRIES) || (index & 0xFF) == 0) return bad("FaultTbl");
      g_fault_tbl[index & 0xFF] = handler;
      return 0;
    case 2:
      if (!index_in(index, 2, INT_ENTRIES)) return bad("IntTbl");
      g_int_tbl[index & 0xFF] = handler;
      return 0;
    case 5:
      if (!index_in(index, 5, CACHE_ERR_ENTRIES)) return bad("CacheErrTbl");
      g_cache_err_tbl[index & 0xFF] = handler;
      return 0;
    default:
      if (index != 0x400) return bad("fault tables");
      if (handler) con_printf("FillAll(addr= %x) Routine\n", handler);
      for (int i = 1; i < FAULT_ENTRIES; ++i) g_fault_tbl[i] = handler;
      for (auto& e : g_int_tbl) e = handler;
      for (auto& e : g_cache_err_tbl) e = handler;
      return 0;
  }
}

}  // namespace

Gpda& gen_pda(int vid) { return g_gpda[vid]; }
uint64_t* excep_regs(int vid) { return g_regs[vid]; }
int cpuid() { return static_cast<int>(reg_read64(PHYS_TO_UNCACHED(CORLAN_PROCESSOR_NUMBER))); }

// Pushes the hook on the thread's chain and marks the processor nofault. The destructor pops it
// and keeps nofault set only while an outer hook remains. With an invalid vid only the chain
// changes.
FaultHook::FaultHook() : outer_(t_innermost) {
  t_innermost = this;
  if (const int vid = cpuid(); valid_vid(vid)) gen_pda(vid).nofault = 1;
}

FaultHook::~FaultHook() {
  t_innermost = outer_;
  if (const int vid = cpuid(); valid_vid(vid)) gen_pda(vid).nofault = outer_ ? 1 : 0;
}

void fault_entry_install() { machine::set_exception_entry(entry); }

void fault_set_boot_cpu(int vid) { g_boot_cpu = vid; }

int fault_boot_cpu() { return g_boot_cpu; }

void fault_set_recovery(FaultRecovery recovery) { t_recovery = recovery; }

void fault_set_reporters(FaultReporters reporters) {
  g_error_state_report.store(reporters.error_state);
  g_saved_regs_report.store(reporters.saved_regs);
}

void show_fault() {
  const int vid = cpuid();
  if (valid_vid(vid)) showfault(vid);
}

void show_caught_fault() {
  StatusGuard keep;
  show_fault();
}

int64_t exception_handler() {
  const int vid = cpuid();
  if (!valid_vid(vid)) {
    con_printf("\n!--> invalid _cpuid() %d\n", vid);
    panic("%s", "\n_exception_handler: invalid vid_me !");
  }
  Gpda& g = gen_pda(vid);
  Tolerated& last = g_tolerated[vid];
  // This is computed before valid is cleared. So a correctable error tolerated at one EPC, whose
  // retry faults again there with the same Cause, is reported rather than retried forever.
  const bool again = last.valid && last.epc == g.epc && last.cause == g.cause;
  last.valid = false;
  if (t_innermost) {
    // The throw skips entry's restore and stack_mode reset, so that state is cleared here first.
    g.nofault = 0;
    g.stack_mode = 0;
    throw FaultTaken{static_cast<int>((g.cause >> 2) & 0x1F), g.badvaddr, g.epc, static_cast<int>(g.exc),
                     static_cast<uint32_t>(g.cache_err)};
  }
  // Not while handling another exception: the check itself may be what faulted.
  if (!again && !g.mode && tolerate_error(g.epc, excep_regs(vid)[R_RA])) {
    // Returning 0 lets entry restore the registers and retry the operation.
    last = {g.epc, g.cause, true};
    return 0;
  }
  showfault(vid);
  recover(g);
}

int64_t install_handler(uint64_t handler, uint64_t index) {
  // Either of the low two bits set means the address is not word aligned: 0x80001002 is refused
  // with 1.
  if (handler & 3) {
    con_printf("Bad install handler address. Not word aligned\n");
    con_printf("Address %x\n", handler);
    return 1;
  }
  return set_handler(handler, index, "install");
}

int64_t remove_handler(uint64_t index) { return set_handler(0, index, "remove"); }
