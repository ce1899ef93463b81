/*
 * Stores the 64 joint-TLB entries as the hardware keeps them and searches them in index order.
 * write trims the fields to the page mask and then runs the recorded field faults; probe and
 * lookup share matches. add_fault replays every entry through write, so a new fault reaches
 * entries already stored.
 */
#include "sim/tlb.h"

#include <bit>

#include "sim/cp0.h"

namespace sim {

namespace {

// The page offset width for a page mask: 12 bits, widened up to the mask's highest bit
// (masks come in pairs of bits: 4 KB, 16 KB, 64 KB ...).
unsigned page_shift(uint32_t mask) { return 12 + static_cast<unsigned>(std::bit_width(mask >> 13)); }

}  // namespace

void Tlb::write(unsigned index, uint64_t entryhi, uint64_t pagemask, uint64_t lo0, uint64_t lo1) {
  TlbEntry& e = entries_[index % TLB_ENTRIES];
  const TlbEntry old = e;
  const uint32_t mask = static_cast<uint32_t>(pagemask & cp0::PAGEMASK_MASK);
  // PFN bits that the page offset covers are dropped: a 16 KB mask 0x6000 gives 3 << 6, which
  // clears PFN bits 7..6.
  const uint64_t pfn_covered = static_cast<uint64_t>(mask >> 13) << 6;
  // G is kept only when both halves set it, and it is then stored in both.
  const uint64_t global = lo0 & lo1 & entrylo::G;
  e.mask = mask;
  e.hi = entryhi & cp0::ENTRYHI_MASK & ~static_cast<uint64_t>(mask);
  e.lo[0] = ((lo0 & cp0::ENTRYLO_MASK & ~pfn_covered) & ~entrylo::G) | global;
  e.lo[1] = ((lo1 & cp0::ENTRYLO_MASK & ~pfn_covered) & ~entrylo::G) | global;
  for (unsigned i = 0; i < nfaults_; ++i) {
    const TlbFieldFault& f = faults_[i];
    if (f.entry >= 0 && static_cast<unsigned>(f.entry) != index % TLB_ENTRIES) continue;
    e.hi = (e.hi & f.hi_and) | f.hi_or;
    e.mask = (e.mask & f.mask_and) | f.mask_or;
    // lo_keep bits take the entry's value from before this write.
    for (int h = 0; h < 2; ++h) e.lo[h] = (((e.lo[h] & ~f.lo_keep) | (old.lo[h] & f.lo_keep)) & f.lo_and) | f.lo_or;
  }
}

bool Tlb::matches(const TlbEntry& e, uint64_t hi) const {
  const uint64_t compare = (cp0::ENTRYHI_R | cp0::ENTRYHI_VPN2) & ~static_cast<uint64_t>(e.mask);
  if ((e.hi ^ hi) & compare) return false;
  return (e.lo[0] & e.lo[1] & entrylo::G) || ((e.hi ^ hi) & cp0::ENTRYHI_ASID) == 0;
}

int Tlb::probe(uint64_t entryhi) const {
  for (unsigned i = 0; i < TLB_ENTRIES; ++i)
    if (matches(entries_[i], entryhi)) return static_cast<int>(i);
  return -1;
}

TlbMatch Tlb::lookup(uint64_t va, uint8_t asid) const {
  const uint64_t hi = (va & (cp0::ENTRYHI_R | cp0::ENTRYHI_VPN2)) | asid;
  TlbMatch m;
  m.index = probe(hi);
  if (m.index < 0) return m;
  const TlbEntry& e = entries_[m.index];
  m.page_shift = page_shift(e.mask);
  // Bit page_shift of va picks the even or odd half: bit 12 with 4 KB pages.
  m.lo = e.lo[va >> m.page_shift & 1];
  return m;
}

void Tlb::add_fault(const TlbFieldFault& f) {
  // Faults past the eighth are not recorded, but every entry is still rewritten.
  if (nfaults_ < faults_.size()) faults_[nfaults_++] = f;
  for (unsigned i = 0; i < TLB_ENTRIES; ++i) {
    TlbEntry& e = entries_[i];
    write(i, e.hi, e.mask, e.lo[0], e.lo[1]);
  }
}

}  // namespace sim
