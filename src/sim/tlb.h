// The joint TLB: 64 entries, each mapping an even and an odd page of the size its page mask
// gives, matched on region, VPN2 and ASID (or the global bit).
#pragma once
#include <array>
#include <cstdint>

namespace sim {

constexpr unsigned TLB_ENTRIES = 64;

struct TlbEntry {
  uint64_t hi = 0;        // R, VPN2 (bits the mask covers are 0), ASID
  uint64_t lo[2] = {0, 0};  // even and odd page: PFN, C, D, V, G (G the same in both)
  uint32_t mask = 0;      // PageMask bits 24..13
};

namespace entrylo {
constexpr uint64_t G = 1, V = 2, D = 4, C_SHIFT = 3, C = 7ull << 3, PFN = 0x3FFFFFFC0ull;
}

// What a lookup found: the entry, which half, and the page's offset width.
struct TlbMatch {
  int index = -1;
  uint64_t lo = 0;
  unsigned page_shift = 12;
};

// Field faults: stuck bits in a field of an entry's cells, or a field that keeps its old value.
struct TlbFieldFault {
  int entry = -1;  // -1: every entry
  uint64_t hi_and = ~0ull, hi_or = 0;
  uint64_t lo_and = ~0ull, lo_or = 0;
  uint32_t mask_and = ~0u, mask_or = 0;
  uint64_t lo_keep = 0;  // EntryLo bits that never store
};

class Tlb {
public:
  // tlbwi: the entry takes EntryHi, PageMask and both EntryLo values as the hardware stores them.
  void write(unsigned index, uint64_t entryhi, uint64_t pagemask, uint64_t lo0, uint64_t lo1);
  const TlbEntry& read(unsigned index) const { return entries_[index % TLB_ENTRIES]; }
  // tlbp: the first entry matching EntryHi's region, VPN2 and ASID, or -1.
  int probe(uint64_t entryhi) const;
  // The first entry mapping `va` for `asid`.
  TlbMatch lookup(uint64_t va, uint8_t asid) const;

  void add_fault(const TlbFieldFault& f);

private:
  bool matches(const TlbEntry& e, uint64_t hi) const;

  std::array<TlbEntry, TLB_ENTRIES> entries_{};
  std::array<TlbFieldFault, 8> faults_{};
  unsigned nfaults_ = 0;
};

}  // namespace sim
