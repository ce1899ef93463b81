/*
 * Turns a virtual address into a physical address and a cache attribute, or into an exception code
 * and a vector kind. translate sorts the address by window and decodes unmapped windows itself.
 * Mapped windows go through mapped, which looks the address up in the TLB under the current ASID
 * and checks V and D unless an exception fault marks that exception missing.
 */
#include "sim/translate.h"

#include "sim/cpu.h"
#include "sim/exception.h"

namespace sim {

namespace {

constexpr uint64_t PA_MASK = (1ull << 40) - 1;

Translation address_error(bool store) { return {false, 0, Cca::UNCACHED, store ? EXC_ADES : EXC_ADEL, VEC_NORMAL}; }

Translation fault(int code, int kind) { return {false, 0, Cca::UNCACHED, code, kind}; }

Translation mapped(const Cpu& cpu, uint64_t va, bool store, int refill_kind) {
  const TlbMatch m = cpu.tlb.lookup(va, cpu.cp0.asid());
  const int miss_code = store ? EXC_TLBS : EXC_TLBL;
  // A miss taken with EXL already set uses the normal vector instead of the refill one.
  if (m.index < 0) return fault(miss_code, (cpu.cp0.status() & cp0::SR_EXL) ? VEC_NORMAL : refill_kind);
  auto missed = [&](int code) {
    for (unsigned i = 0; i < cpu.faults.nexceptions; ++i) {
      const ExceptionFault& f = cpu.faults.exceptions[i];
      if (f.missing && (f.code < 0 || f.code == code)) return true;
    }
    return false;
  };
  // A processor whose checks are broken goes on with the entry it found.
  if (!(m.lo & entrylo::V) && !missed(miss_code)) return fault(miss_code, VEC_NORMAL);
  if (store && !(m.lo & entrylo::D) && !missed(EXC_MOD)) return fault(EXC_MOD, VEC_NORMAL);
  const uint64_t offset = va & ((1ull << m.page_shift) - 1);
  // The PFN field starts at bit 6 and counts 4 KB frames; the result is cut to 40 bits.
  const uint64_t pa = (((m.lo & entrylo::PFN) >> 6) << 12 | offset) & PA_MASK;
  const unsigned c = (m.lo & entrylo::C) >> entrylo::C_SHIFT;
  return {true, pa, cpu.faults.tlb_c_ignored ? Cca::UNCACHED : cca_of(c), 0, 0};
}

}  // namespace

Cca cca_of(unsigned c) {
  switch (c & 7) {
    case 2: case 7: return Cca::UNCACHED;
    case 4: case 5: return Cca::COHERENT;
    default: return Cca::NONCOHERENT;
  }
}

Translation translate(const Cpu& cpu, uint64_t va, bool store) {
  const uint64_t status = cpu.cp0.status();
  // kuseg is always mapped; UX only chooses the refill vector.
  if (va < 0x80000000ull)
    return mapped(cpu, va, store, (status & cp0::SR_UX) ? VEC_XUT : VEC_UTLB);
  if (va < (1ull << 40)) return (status & cp0::SR_UX) ? mapped(cpu, va, store, VEC_XUT) : address_error(store);
  if ((va >> 62) == 2) {  // xkphys
    if (va & 0x07FFFF0000000000ull) return address_error(store);
    // Bits 61..59 give the CCA: 0x9000000000001000 yields 2, uncached, at pa 0x1000.
    return {true, va & PA_MASK, cca_of(static_cast<unsigned>(va >> 59)), 0, 0};
  }
  if (va >= 0xC000000000000000ull && va < 0xC00000FF80000000ull) return mapped(cpu, va, store, VEC_XUT);
  if (va >= 0xFFFFFFFF80000000ull && va < 0xFFFFFFFFC0000000ull) {
    const bool kseg0 = va < 0xFFFFFFFFA0000000ull;
    // kseg0 takes its CCA from the Config value and kseg1 is uncached; both keep only the low 29
    // bits.
    return {true, va & 0x1FFFFFFFull, kseg0 ? cca_of(cp0::CONFIG_VALUE & 7) : Cca::UNCACHED, 0, 0};
  }
  return address_error(store);
}

}  // namespace sim
