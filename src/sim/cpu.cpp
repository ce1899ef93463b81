/*
 * Drives a processor's time-dependent CP0 state. tick advances the cycle count and Count, and
 * raises the timer interrupt when Count passes an armed Compare. cp0_read derives Random from the
 * cycles. take_exception applies any exception faults, loads what an exception sets into CP0, then
 * copies CP0's actual values back into the record. The current processor number is thread-local,
 * so each processor thread sees its own.
 */
#include "sim/cpu.h"

namespace sim {

using namespace cp0;

namespace {
thread_local unsigned t_cpu = 0;
}  // namespace

unsigned current_cpu() { return t_cpu; }
void set_current_cpu(unsigned cpu) { t_cpu = cpu; }

Cpu::Cpu(unsigned n) : id(n) {}

void Cpu::tick(uint64_t cycles) {
  cycles_ += cycles;
  uint64_t ticks;
  // Count steps once per two cycles, and the odd cycle carries in count_residue_. Ticks of 3
  // cycles, then 1 cycle, give one Count step each.
  if (__builtin_expect(faults.count_multiplier == 1 && faults.count_divisor == 1, 1)) {
    count_residue_ += cycles;
    ticks = count_residue_ >> 1;
    count_residue_ &= 1;
  } else {
    // With a fault, Count moves multiplier / (2 × divisor) per cycle. Multiplier 3, divisor 2 and
    // 8 cycles give 24 / 4 = 6 ticks.
    count_residue_ += cycles * faults.count_multiplier;
    const uint64_t per_tick = 2ull * faults.count_divisor;
    ticks = count_residue_ / per_tick;
    count_residue_ %= per_tick;
  }
  if (!ticks) return;
  const uint32_t before = count();
  const uint32_t after = static_cast<uint32_t>(before + ticks);
  cp0.set_count(after);
  // The timer interrupt rises when Count passes an armed Compare.
  const uint32_t compare = static_cast<uint32_t>(cp0.read(COMPARE));
  // The unsigned wrap makes this hold when Compare is in before+1..before+ticks, even across the
  // 32-bit wrap. For example, before 10, ticks 5 and Compare 15 give 4 < 5.
  if (cp0.compare_armed && static_cast<uint32_t>(compare - before - 1) < ticks) {
    cp0.load(CAUSE, cp0.cause() | CAUSE_TIMER_IP);
    cp0.compare_armed = false;
  }
}

uint64_t Cpu::cp0_read(unsigned reg) const {
  if ((reg & 31) == RANDOM) {
    // Counts down from 63 to Wired with the cycles spent, and round again.
    const uint64_t wired = cp0.read(WIRED) & 0x3F;
    // With Wired at 8, Random runs from 63 down to 8, which is 56 values, then starts again.
    return 63 - cycles_ % (64 - wired);
  }
  return cp0.read(reg);
}

bool Cpu::interrupt_pending() const {
  const uint64_t sr = cp0.status();
  // Interrupts need IE set with both EXL and ERL clear, and then any Cause IP bit enabled by IM.
  if ((sr & (SR_IE | SR_EXL | SR_ERL)) != SR_IE) return false;
  return cp0.cause() & sr & SR_IM;
}

bool Cpu::take_exception(Exception& e) {
  // Every matching fault applies, in table order, and a code below zero matches any exception. A
  // missing fault drops the exception, returning false before CP0 changes.
  for (unsigned i = 0; i < faults.nexceptions; ++i) {
    const ExceptionFault& f = faults.exceptions[i];
    if (f.code >= 0 && f.code != e.code) continue;
    if (f.missing) return false;
    if (f.new_code >= 0) e.code = f.new_code;
    if (f.new_kind >= 0) e.kind = f.new_kind;
    e.badvaddr ^= f.badvaddr_xor;
  }
  e.cpu = id;
  const uint64_t sr = cp0.status();
  if (e.kind == VEC_CACHE_ERROR) {
    cp0.load(ERROREPC, pc);
    cp0.load(CACHEERR, e.cacheerr);
    cp0.load(CAUSE, cp0.cause() & ~CAUSE_EXCCODE);
    cp0.load(STATUS, sr | SR_ERL);
  } else {
    uint64_t cause = cp0.cause();
    // A nested exception (EXL already set) keeps the first EPC and BD.
    if (!(sr & SR_EXL)) {
      cp0.load(EPC, pc);
      cause &= ~CAUSE_BD;
    }
    cause = (cause & ~(CAUSE_EXCCODE | CAUSE_CE)) | static_cast<uint64_t>(e.code & 0x1F) << 2;
    if (e.code == EXC_CPU) cause |= static_cast<uint64_t>(e.ce & 3) << 28;
    cp0.load(CAUSE, cause);
    const int c = e.code;
    if ((c >= EXC_MOD && c <= EXC_ADES) || c == EXC_DBE) cp0.load(BADVADDR, e.badvaddr);
    if (c >= EXC_MOD && c <= EXC_TLBS) {
      const uint64_t va = e.badvaddr;
      // Context keeps PTEBase and takes VA bits 31..13 at bit 4. XContext takes VA bits 39..13 at
      // bit 4 and the region bits 63..62 at bit 31.
      cp0.load(CONTEXT, (cp0.read(CONTEXT) & ~CONTEXT_BADVPN2) | ((va >> 13) & 0x7FFFF) << 4);
      cp0.load(XCONTEXT, (cp0.read(XCONTEXT) & ~XCONTEXT_BADVPN2) | ((va >> 62) & 3) << 31 | ((va >> 13) & 0x7FFFFFF) << 4);
      cp0.load(ENTRYHI, (va & (ENTRYHI_R | ENTRYHI_VPN2)) | cp0.asid());
    }
    cp0.load(STATUS, sr | SR_EXL);
    // The record holds what the register took, stuck bits and bits it never loads included.
    if ((c >= EXC_MOD && c <= EXC_ADES) || c == EXC_DBE) e.badvaddr = cp0.read(BADVADDR);
  }
  // These read-backs record what CP0 actually holds after the loads, stuck and never-load bits
  // included.
  if (e.kind == VEC_CACHE_ERROR) e.cacheerr = static_cast<uint32_t>(cp0.read(CACHEERR));
  e.epc = cp0.read(EPC);
  e.errorepc = cp0.read(ERROREPC);
  e.status = cp0.status();
  e.cause = cp0.cause();
  return true;
}

}  // namespace sim
