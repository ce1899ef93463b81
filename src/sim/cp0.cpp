/*
 * Holds one processor's coprocessor 0 registers, with two ways in. write applies mtc0 through a
 * per-register writable mask, plus the Compare and Wired side effects. load stores values the
 * processor itself produces, except bits marked never-load. Both ways end in settle, which applies
 * the stuck-bit fault masks and keeps KX set in Status.
 */
#include "sim/cp0.h"

namespace sim {

using namespace cp0;

namespace {

// Bits of each register that mtc0 changes; 0 for read-only ones.
constexpr uint64_t writable(unsigned reg) {
  switch (reg) {
    case INDEX: return 0x3F;
    case ENTRYLO0: case ENTRYLO1: return ENTRYLO_MASK;
    case CONTEXT: return ~0x7FFFFFull;         // PTEBase; BadVPN2 is loaded by TLB exceptions
    case XCONTEXT: return ~0x1FFFFFFFFull;
    case PAGEMASK: return PAGEMASK_MASK;
    case WIRED: return 0x3F;
    case ENTRYHI: return ENTRYHI_MASK;
    case COMPARE: return 0xFFFFFFFF;
    case STATUS: return STATUS_WRITABLE;
    case CAUSE: return CAUSE_SOFT_IP;
    case EPC: case ERROREPC: case LLADDR: case WATCHLO: case WATCHHI: case TAGLO: case TAGHI: return ~0ull;
    case ECC: return 0x1FF;
    default: return 0;  // Random, BadVAddr, Count, PRId, Config, CacheErr
  }
}

}  // namespace

Cp0::Cp0() {
  // Starting with all ones means the AND mask changes nothing until stick narrows it.
  stuck_and_.fill(~0ull);
  regs_[RANDOM] = 63;
  regs_[STATUS] = STATUS_RESET;
  regs_[PRID] = PRID_VALUE;
  regs_[CONFIG] = CONFIG_VALUE;
}

uint64_t Cp0::settle(unsigned reg, uint64_t value) const {
  value = (value & stuck_and_[reg]) | stuck_or_[reg];
  if (reg == STATUS) value |= SR_KX;  // 64-bit kernel addressing is always on
  return value;
}

void Cp0::write(unsigned reg, uint64_t value) {
  reg &= 31;
  const uint64_t mask = writable(reg);
  if (!mask) return;
  // Bits outside the mask keep their old value: writing ~0 to Index changes only bits 5..0.
  regs_[reg] = settle(reg, (regs_[reg] & ~mask) | (value & mask));
  if (reg == COMPARE) {
    // A Compare write clears the timer interrupt and rearms it; Cpu::tick raises it again only
    // while compare_armed is set.
    regs_[CAUSE] = settle(CAUSE, regs_[CAUSE] & ~CAUSE_TIMER_IP);
    compare_armed = true;
  } else if (reg == WIRED) {
    regs_[RANDOM] = 63;
  }
}

void Cp0::load(unsigned reg, uint64_t value) {
  reg &= 31;
  // Never-load bits keep the register's current value; every other bit comes from the loaded
  // value.
  value = (value & ~no_load_[reg]) | (regs_[reg] & no_load_[reg]);
  regs_[reg] = settle(reg, value);
}

void Cp0::stick(unsigned reg, uint64_t and_mask, uint64_t or_mask) {
  reg &= 31;
  // Masks only accumulate, so a later stick adds stuck bits and never frees earlier ones. The
  // current value is resettled at once.
  stuck_and_[reg] &= and_mask;
  stuck_or_[reg] |= or_mask;
  regs_[reg] = settle(reg, regs_[reg]);
}

void Cp0::never_load(unsigned reg, uint64_t mask) { no_load_[reg & 31] |= mask; }

}  // namespace sim
