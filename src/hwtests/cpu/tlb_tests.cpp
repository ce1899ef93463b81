// tlb and utlb: the TLB of the processor that runs them, with 16 KB pages over the test pages
// from the test area: entry storage, probing, mapping, protection, address spaces, cache
// attributes, and refills after TLB-miss exceptions.
#include <array>

#include "diag/report.h"
#include "hwtests/cpu/cpu_common.h"
#include "hwtests/cpu/cpu_diags.h"
#include "machine/cache.h"
#include "machine/exception.h"
#include "machine/machine.h"

namespace {

// Each sub-test walks every entry and keeps only one entry mapped at a time.
constexpr unsigned ENTRIES = 64;
// Two pages per entry: 128 pages of 16 KB cover the 64 entries.
constexpr unsigned PAGES = 128;
// PAIR spans one entry's even and odd page.
constexpr uint64_t PAGE = 0x4000, PAIR = 0x8000;
// PageMask by size code; code 2 is 16 KB.
constexpr uint32_t PAGE_MASKS[] = {0x0, 0x1800, 0x6000, 0x1E000, 0x7E000, 0x1FE000, 0x7FE000};
// tlb and utlb install this through PageMaskGuard for their duration.
constexpr uint32_t PAGES_16K = PAGE_MASKS[2];

// lo() ORs these below the frame number; each mapping uses exactly one of the first two.
constexpr uint64_t LO_UNCACHED = 0x10, LO_CACHED = 0x18, LO_DIRTY = 0x04, LO_VALID = 0x02, LO_GLOBAL = 0x01;
// The cached-mapping addresses; entry i uses number i mod 4.
constexpr uint64_t CACHED_MAPPINGS[4] = {0x0, 0x20000000, 0xC000000000000000ull, 0xC000000020000000ull};
constexpr uint64_t XKSEG = 0xC000000000000000ull;

// The physical pages of each entry: pages 2i and 2i + 1.
struct PageTable {
  // tlb() fills both: entry 3 gets CPU_TEST_AREA + 0x18000 and CPU_TEST_AREA + 0x1C000.
  std::array<uint64_t, ENTRIES> even, odd;
};

// Shifting by 6 puts the frame number above the attribute bits: a pa of 0x18000 gives 0x600.
uint64_t lo(uint64_t pa, uint64_t attributes) { return (pa >> 6) | attributes; }

void map(unsigned i, uint32_t asid, uint64_t va, const PageTable& pt, uint64_t attributes) {
  tlb_write(i, asid, va, lo(pt.even[i], attributes), lo(pt.odd[i], attributes));
}

void invalidate_all() {
  for (unsigned i = 0; i < ENTRIES; ++i) tlb_invalidate(i);
}

// The reference read, through the uncached window and not the TLB.
uint8_t uncached_byte(uint64_t pa) { return reg_read8(PHYS_TO_UNCACHED(pa)); }

// An exception the sub-test did not expect: shown, left, and counted.
int unexpected(int count) {
  // Callers return right after this, skipping their remaining entries, and invalidate their own
  // entry first.
  show_caught_fault();
  eret_return();
  return count + 1;
}

int entry_storage(const PageTable&) {
  int errors = 0;
  // The page-mask bits at EntryLo's frame position: 0x6000 >> 13 is 3, << 6 is 0xC0, and those
  // bits are expected back as zero.
  const uint64_t covered = uint64_t{get_pagemask() >> 13} << 6;
  for (unsigned i = 0; i < ENTRIES; ++i) {
    for (uint32_t v : {0xA5A5A5A5u, ~0xA5A5A5A5u}) {
      // A pattern and its complement go into the two halves with the low two bits cleared:
      // 0xA5A5A5A5 is expected back in LO 0 as 0xA5A5A524.
      tlb_write(i, 0, 0, v & ~3u, ~v & ~3u);
      const uint64_t lo0 = tlb_read_lo0(i), lo1 = tlb_read_lo1(i);
      const uint64_t want0 = (v & ~3u) & ~covered, want1 = (~v & ~3u) & ~covered;
      if (lo0 != want0) msg_printf(CPU_ERROR, "TLB entry %2d LO 0: Expected:0x%x, Actual:0x%x\n", i, want0, lo0), ++errors;
      if (lo1 != want1) msg_printf(CPU_ERROR, "TLB entry %2d LO 1: Expected:0x%x, Actual:0x%x\n", i, want1, lo1), ++errors;
    }
    tlb_invalidate(i);
  }
  for (unsigned i = 0; i < ENTRIES; ++i) {
    for (uint32_t v : {0xA5A5A5A5u, ~0xA5A5A5A5u}) {
      // The pattern's low byte is the ASID and the whole pattern the address; only the low 32 bits
      // of EntryHi are compared: 0xA5A5A5A5 is expected as 0xA5A580A5.
      tlb_write(i, v & 0xFF, v, 0, 0);
      const uint32_t hi = static_cast<uint32_t>(tlb_read_hi(i));
      if (hi != (v & 0xFFFF80FFu))
        msg_printf(CPU_ERROR, "TLB entry %2d HI: Expected:0x%x, Actual:0x%x\n", i, v & 0xFFFF80FFu, hi), ++errors;
    }
    tlb_invalidate(i);
  }
  return errors;
}

// With only entry i valid, probing either page of its pair with ASID 0 must give index i.
int probe(const PageTable& pt) {
  int errors = 0;
  for (unsigned i = 0; i < ENTRIES; ++i) {
    map(i, 0, i * PAIR, pt, LO_UNCACHED | LO_VALID);
    for (uint64_t va : {i * PAIR, i * PAIR + PAGE}) {
      const uint32_t got = tlb_probe(va, 0);
      if (got != i) msg_printf(CPU_ERROR, "Index probed, Expected: 0x%08x, Actual: 0x%8x\n", i, got), ++errors;
    }
    tlb_invalidate(i);
  }
  return errors;
}

int mapped_reads(const PageTable& pt) {
  StatusGuard status;
  set_sr(get_sr() | SR_UX);
  int errors = 0;
  for (unsigned i = 0; i < ENTRIES; ++i) {
    // v runs 0, 0x4000, 0xC000, 0x1C000, ..., setting one more address bit each step; v = 0xC000
    // maps even 0x8000 and odd 0xC000.
    for (uint64_t v = 0; v < (1ull << 40); v = 2 * v + PAGE) {
      const uint64_t even = v & ~PAGE, odd = v | PAGE;
      map(i, 0, even, pt, LO_UNCACHED | LO_VALID | LO_GLOBAL);
      for (unsigned half = 0; half < 2; ++half) {
        // Each mapped byte must equal the first byte of its physical page, which tlb() set to the
        // page number.
        const uint64_t va = half ? odd : even, pa = half ? pt.odd[i] : pt.even[i];
        uint8_t got = 0;
        if (auto taken = with_fault_hook([&] { got = reg_read8(va); })) return tlb_invalidate(i), unexpected(errors);
        const uint8_t want = uncached_byte(pa);
        if (got == want) continue;
        msg_printf(CPU_ERROR, "looking at *0x%x(uncached) vs *0x%x(cached)\n", PHYS_TO_UNCACHED(pa), va);
        msg_printf(CPU_ERROR, "Data, Expected: 0x%x, Actual: 0x%x\n", want, got);
        ++errors;
      }
    }
    tlb_invalidate(i);
  }
  return errors;
}

// An access that must raise an exception: false, with `missing` printed, when it does not;
// else its bad address, left at exception level already.
template <typename Access>
bool raises(Access access, const char* missing, uint64_t& badvaddr) {
  auto taken = with_fault_hook(access);
  if (!taken) {
    msg_printf(CPU_ERROR, missing);
    return false;
  }
  eret_return();
  badvaddr = taken->badvaddr;
  return true;
}

// Maps each entry without LO_VALID; a read must raise an exception at that address. A missing
// exception or a wrong address counts one error.
int invalid_entries(const PageTable& pt) {
  int errors = 0;
  for (unsigned i = 0; i < ENTRIES; ++i) {
    const uint64_t va = XKSEG + i * PAIR;
    map(i, 0, va, pt, LO_UNCACHED);
    uint64_t bad = 0;
    if (!raises([&] { (void)reg_read8(va); }, "Did not receive expected exception\n", bad))
      ++errors;
    else if (bad != va)
      msg_printf(CPU_ERROR, "BadVaddr, Expected: 0x%08x, Actual: 0x%08x\n", va, bad), ++errors;
    tlb_invalidate(i);
  }
  return errors;
}

// Without LO_DIRTY, a byte store to address 1 must raise an exception reporting address 1.
int write_protection(const PageTable& pt) {
  int errors = 0;
  for (unsigned i = 0; i < ENTRIES; ++i) {
    map(i, 0, 0, pt, LO_UNCACHED | LO_VALID);
    uint64_t bad = 0;
    if (!raises([] { reg_write8(1, 0); }, "Did not receive expected exception\n", bad))
      ++errors;
    else if (bad != 1)
      msg_printf(CPU_ERROR, "BadVaddr, Expected: 0x00000001, Actual: 0x%x\n", bad), ++errors;
    tlb_invalidate(i);
  }
  // With LO_DIRTY the store must succeed. Byte 0 of entry i's even page holds page number 2i, so
  // writing 2 * i to byte 1 makes the two equal: entry 5 writes 10.
  for (unsigned i = 0; i < ENTRIES; ++i) {
    map(i, 0, 0, pt, LO_UNCACHED | LO_DIRTY | LO_VALID);
    uint8_t first = 0, second = 0;
    if (auto taken = with_fault_hook([&] {
          reg_write8(1, static_cast<uint8_t>(2 * i));
          first = reg_read8(0);
          second = reg_read8(1);
        }))
      return tlb_invalidate(i), unexpected(errors);
    if (first != second) msg_printf(CPU_ERROR, "Bad data, Expected: 0x%02x, Actual: 0x%02x\n", first, second), ++errors;
    tlb_invalidate(i);
  }
  return errors;
}

// Tries every pairing of a one-bit current ASID with a one-bit mapping ASID, 64 per entry: the 8
// matches must read without exception, the other 56 must raise one at address 0.
int address_spaces(const PageTable& pt) {
  int errors = 0;
  for (unsigned i = 0; i < ENTRIES; ++i) {
    for (uint32_t current = 1; current <= 0x80; current <<= 1) {
      set_asid(current);
      for (uint32_t asid = 1; asid <= 0x80; asid <<= 1) {
        map(i, asid, 0, pt, LO_UNCACHED | LO_VALID);
        if (asid == current) {
          if (auto taken = with_fault_hook([] { (void)reg_read8(0); }))
            return tlb_invalidate(i), set_asid(0), unexpected(errors);
        } else {
          uint64_t bad = 0;
          if (!raises([] { (void)reg_read8(0); }, "Did not get expected exception\n", bad))
            ++errors;
          else if (bad != 0)
            msg_printf(CPU_ERROR, "BadVaddr, Expected: 0x0, Actual: 0x%08x\n", bad), ++errors;
        }
        tlb_invalidate(i);
      }
    }
  }
  set_asid(0);
  return errors;
}

// The same ASID grid with LO_GLOBAL: every read must succeed, and only the first unexpected
// exception makes the result 1.
int global_entries(const PageTable& pt) {
  for (unsigned i = 0; i < ENTRIES; ++i)
    for (uint32_t current = 1; current <= 0x80; current <<= 1) {
      set_asid(current);
      for (uint32_t asid = 1; asid <= 0x80; asid <<= 1) {
        map(i, asid, 0, pt, LO_UNCACHED | LO_VALID | LO_GLOBAL);
        auto taken = with_fault_hook([] { (void)reg_read8(0); });
        tlb_invalidate(i);
        if (taken) return set_asid(0), unexpected(0);
      }
    }
  set_asid(0);
  return 0;
}

// Entry i's even page holds a cached and a different uncached copy of one word: a cacheable
// mapping must see the cached one, an uncached mapping the memory's.
int cache_attributes(const PageTable& pt) {
  int errors = 0;
  for (int uncached = 0; uncached < 2; ++uncached)
    for (unsigned i = 0; i < ENTRIES; ++i) {
      // The cached pass comes first and cycles the entries through the four cached addresses; the
      // uncached pass maps every entry at 0.
      const uint64_t va = uncached ? 0 : CACHED_MAPPINGS[i % 4];
      map(i, 0, va, pt, (uncached ? LO_UNCACHED : LO_CACHED) | LO_DIRTY | LO_VALID);
      uint32_t got = 0;
      auto taken = with_fault_hook([&] {
        reg_write32(PHYS_TO_CACHED(pt.even[i]), 0x87654321);
        reg_write32(PHYS_TO_UNCACHED(pt.even[i]), 0x12345678);
        got = reg_read32(va);
      });
      // Invalidated before anything is checked, so the entry never stays mapped on an early
      // return.
      tlb_invalidate(i);
      if (taken) return unexpected(errors);
      const uint32_t want = uncached ? 0x12345678 : 0x87654321;
      if (got == want) continue;
      msg_printf(CPU_ERROR,
                 uncached ? "Uncached TLB, Expected: 0x%08x, Actual: 0x%08x\n" : "Cached TLB, Expected: 0x%08x, Actual: 0x%08x\n",
                 want, got);
      ++errors;
    }
  return errors;
}

// One step of utlb: the miss at v, its refill into entry k, and a read through the refill.
bool utlb_step(uint64_t v, unsigned k) {
  // With no entry mapping v, the read must miss; utlb invalidates every entry before its first
  // step.
  auto miss = with_fault_hook([&] { (void)reg_read8(v); });
  if (!miss) {
    msg_printf(CPU_ERROR, "Did not receive UTLB MISS exception\n");
    return false;
  }
  if (miss->code != machine::EXC_TLBL) {
    show_caught_fault();
    eret_return();
    return false;
  }
  if (miss->badvaddr != v) {
    msg_printf(CPU_ERROR, "BadVaddr: Expected: 0x%08x, Actual: 0x%08x\n", v, miss->badvaddr);
    eret_return();
    return false;
  }
  // The refill maps pair k of the test area at v, cached, valid and global, before exception level
  // is left.
  tlb_write(k, 0, v, lo(CPU_TEST_AREA + k * PAIR, LO_CACHED | LO_VALID | LO_GLOBAL),
            lo(CPU_TEST_AREA + PAGE + k * PAIR, LO_CACHED | LO_VALID | LO_GLOBAL));
  eret_return();
  // The odd page of the same entry must now read without exception.
  if (auto taken = with_fault_hook([&] { (void)reg_read8(v + PAGE); })) {
    show_caught_fault();
    eret_return();
    return false;
  }
  return true;
}

using SubTest = int (*)(const PageTable&);
// Order matters: write_protection needs byte 0 of each even page to hold its page number, and
// cache_attributes, which writes those words, runs last.
constexpr SubTest SUB_TESTS[] = {entry_storage,  probe,         mapped_reads,   invalid_entries,
                                 write_protection, address_spaces, global_entries, cache_attributes};

}  // namespace

int64_t tlb(int, char**) {
  msg_printf(CPU_VERBOSE, "Translation Lookaside Buffer (TLB) test\n");
  int64_t errors = 0;
  {
    PageMaskGuard pages(PAGES_16K);
    // Tags byte 0 of each test page with its number: page 5 holds 5.
    for (unsigned n = 0; n < PAGES; ++n) reg_write8(PHYS_TO_UNCACHED(CPU_TEST_AREA + n * PAGE), static_cast<uint8_t>(n));
    PageTable pt;
    for (unsigned i = 0; i < ENTRIES; ++i) pt.even[i] = CPU_TEST_AREA + i * PAIR, pt.odd[i] = pt.even[i] + PAGE;
    for (SubTest sub : SUB_TESTS) {
      // Every sub-test starts with an empty TLB and ASID 0.
      invalidate_all();
      set_asid(0);
      errors += sub(pt);
    }
  }
  flush_cache();
  invalidate_all();
  if (errors == 0)
    test_passed();
  else
    hw_failure("translation lookaside buffer");
  return errors;
}

int64_t utlb(int, char**) {
  msg_printf(CPU_VERBOSE, "Translation Lookaside Buffer Exception (UTLB) test\n");
  invalidate_all();
  bool ok = true;
  {
    PageMaskGuard pages(PAGES_16K);
    unsigned k = 0;
    // Steps of PAIR up to 0x200000 make 64 steps, so k meets each entry once; the loop stops at
    // the first failed step.
    for (uint64_t v = 0; ok && v < 0x200000; v += PAIR) ok = utlb_step(v, k++);
  }
  if (ok) {
    test_passed();
    return 0;
  }
  hw_failure("UTLB MISS exception");
  return 1;
}
