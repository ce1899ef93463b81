#include "sim/translate.h"

#include "sim/exception.h"

namespace sim {

namespace {

constexpr uint64_t STATUS_EXL = 1ull << 1, STATUS_UX = 1ull << 5;
constexpr uint64_t PA_MASK = (1ull << 40) - 1;

Translation address_error(bool store) { return {false, 0, false, store ? EXC_ADES : EXC_ADEL, KIND_NORMAL}; }

Translation tlb_miss(uint64_t status, bool store, int refill_kind) {
  int kind = (status & STATUS_EXL) ? KIND_NORMAL : refill_kind;
  return {false, 0, false, store ? EXC_TLBS : EXC_TLBL, kind};
}

}  // namespace

Translation translate(uint64_t va, uint64_t status, bool store) {
  if (va < 0x80000000ull) return tlb_miss(status, store, KIND_UTLB);
  if (va < (1ull << 40)) return (status & STATUS_UX) ? tlb_miss(status, store, KIND_XUT) : address_error(store);
  if ((va >> 62) == 2) {  // xkphys
    if (va & 0x07FFFF0000000000ull) return address_error(store);
    unsigned cca = (va >> 59) & 7;
    return {true, va & PA_MASK, cca != 2 && cca != 7, 0, 0};
  }
  if (va >= 0xC000000000000000ull && va < 0xC00000FF80000000ull) return tlb_miss(status, store, KIND_XUT);
  if (va >= 0xFFFFFFFF80000000ull && va < 0xFFFFFFFFC0000000ull)
    return {true, va & 0x1FFFFFFFull, va < 0xFFFFFFFFA0000000ull, 0, 0};
  return address_error(store);
}

}  // namespace sim
