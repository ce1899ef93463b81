// One simulated processor: its CP0, TLB and FPU, its Count, the synthetic PC, SP and RA of the
// host code it runs, and the faults injected into its logic. The processor that issues an access
// is the calling thread's current CPU; only that thread touches its state.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "sim/cp0.h"
#include "sim/exception.h"
#include "sim/fpu.h"
#include "sim/tlb.h"

namespace sim {

constexpr unsigned MAX_CPUS = 2;

unsigned current_cpu();
void set_current_cpu(unsigned cpu);

// Exception logic faults: for one exception code (or all), a wrong code, kind or bad address,
// or no exception at all.
struct ExceptionFault {
  int code = -1;
  int new_code = -1;
  int new_kind = -1;
  uint64_t badvaddr_xor = 0;
  bool missing = false;
};

struct CpuLogicFaults {
  std::array<ExceptionFault, 4> exceptions{};
  unsigned nexceptions = 0;
  unsigned count_multiplier = 1, count_divisor = 1;  // Count's rate; multiplier 0 freezes it
  bool tlb_c_ignored = false;                         // mapped pages are all uncached
  int processor_number = -1;                          // what the Corlan reports to it, -1 its own
  std::string stall_at;                               // where it stops answering
  bool stall_on_fp = false;                           // stall_at names the first FP operation
  uint64_t interrupt_at_poll = 0;                     // the operator interrupts at this poll point (1 = first)
};

class Cpu {
public:
  explicit Cpu(unsigned id);

  const unsigned id;
  Cp0 cp0;
  Tlb tlb;
  Fpu fpu;
  CpuLogicFaults faults;

  // The synthetic registers that mean something for host code: the code address of the running
  // function (its window bits are the execution window), the stack pointer and the return address.
  uint64_t pc = 0, sp = 0, ra = 0;
  // Poll points of the operator's interrupt passed so far (the interrupt_at_poll fault counts them).
  uint64_t polls = 0;
  // Where KAV's code window lies in physical memory (the low-memory tests relocate it).
  uint64_t code_base = 0;

  // Modelled cycles spent: the processor's local time. Count follows at half the rate.
  void tick(uint64_t cycles);
  uint64_t cycles() const { return cycles_; }
  uint32_t count() const { return static_cast<uint32_t>(cp0.read(cp0::COUNT)); }
  uint64_t cp0_read(unsigned reg) const;
  void cp0_write(unsigned reg, uint64_t value) { cp0.write(reg, value); }

  bool fr() const { return cp0.status() & cp0::SR_FR; }
  bool interrupt_pending() const;

  // Records an exception in CP0 (EPC or ErrorEPC, Cause, BadVAddr, Context, EntryHi, Status) and
  // fills in the snapshot fields of `e`. false: a fault makes the processor miss it.
  bool take_exception(Exception& e);

private:
  uint64_t cycles_ = 0;
  uint64_t count_residue_ = 0;
};

}  // namespace sim
