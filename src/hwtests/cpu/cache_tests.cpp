// icache2 and scache1: the instruction cache's data, tags and fetch speed-up, and the secondary
// cache's ECC storage and cache-error exception, on the processor that runs them.
#include "diag/report.h"
#include "firmware/layout.h"
#include "hwtests/cpu/cpu_common.h"
#include "hwtests/cpu/cpu_diags.h"
#include "machine/cache.h"
#include "machine/machine.h"
#include "machine/timing.h"

namespace {

// Bytes per instruction-cache line. Line addresses are multiples of it.
constexpr unsigned ILINE = 64;
// 36 bits: a 32-bit instruction word and its 4 predecode bits, held as data word 0 and the low
// nibble of word 1.
constexpr uint64_t MASK36 = 0xFFFFFFFFFull;
// TagLo bit 6. itag shifts it down so that a state reads as 0 or 1.
constexpr uint32_t TAG_STATE_BIT = 0x40;
// Includes TAG_STATE_BIT, so a tag written by fill_iline reads back with state 1. Its bit 0 is
// clear, which leaves room for the parity.
constexpr uint32_t ITAG_VALID = 0x4C;

uint64_t test_cached(uint64_t offset = 0) { return PHYS_TO_CACHED(CPU_TEST_AREA + offset); }

// KAV's own parity rules for what it plants in the instruction cache (even parity: the check
// bit is the XOR of the bits it covers), from a table of the sixteen nibbles.
constexpr uint8_t NIBBLE_PARITY[16] = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0};

// XORs the parities of the nibbles from the low end. Example: v = 0x13 gives 1 ^ 0 = 1, which
// matches its three set bits.
unsigned parity_of(uint64_t v) {
  unsigned p = 0;
  for (; v; v >>= 4) p ^= NIBBLE_PARITY[v & 0xF];
  return p;
}

// An instruction word: its 32 bits and 4 predecode bits.
unsigned icache_word_parity(uint64_t word36) { return parity_of(word36 & MASK36); }
// A tag: TagLo bits 31..1 and TagHi bits 3..0 (TagLo bit 0 holds the parity).
unsigned primary_tag_parity(uint32_t taglo, uint32_t taghi) { return parity_of(taglo & ~1u) ^ parity_of(taghi & 0xFu); }

// Both ways of an instruction-cache line: its words and its tag, with their parity.
void fill_iline(uint64_t line, uint64_t way0, uint64_t way1) {
  const uint64_t pa = kvtophys(line);
  for (unsigned way = 0; way < 2; ++way) {
    const uint64_t v = (way ? way1 : way0) & MASK36;
    const uint32_t word[2] = {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
    // Every 4-byte word of the line gets the same value, and ORing way into bit 0 of the address
    // selects the way.
    for (unsigned off = 0; off < ILINE; off += 4) store_cache_data(CACHE_I, (line + off) | way, word, icache_word_parity(v));
    // Puts physical address bits 35..12 into TagLo bits 31..8; itag reverses this.
    uint32_t taglo = (static_cast<uint32_t>(pa >> 4) & 0xFFFFFF00u) | ITAG_VALID;
    const uint32_t taghi = static_cast<uint32_t>(pa >> 36) & 0xF;
    // Parity is taken while bit 0 is still clear, then stored in that bit.
    taglo |= primary_tag_parity(taglo, taghi);
    store_tag(CACHE_I, line | way, taglo, taghi);
  }
}

// The values of a line by op: 0 the pattern in both ways, 1 the line's address (way 1 with
// bit 0 set), 2 the complements of op 1.
void line_values(uint64_t line, uint64_t pattern, int op, uint64_t& way0, uint64_t& way1) {
  way0 = op == 0 ? pattern : line;
  way1 = op == 0 ? pattern : line | 1;
  if (op == 2) way0 = ~way0, way1 = ~way1;
  way0 &= MASK36, way1 &= MASK36;
}

bool icache_pass(uint64_t base, uint64_t pattern, int op) {
  msg_printf(CPU_TRACE, "Instruction cache data pattern=0x%x op %d\n", pattern, op);
  // One line per set: fill_iline writes both ways, so half the cache size divided by the line size
  // covers the whole cache.
  const unsigned lines = icache_size() / ILINE / 2;
  uint64_t way0, way1;
  for (unsigned i = 0; i < lines; ++i) {
    const uint64_t line = base + uint64_t{i} * ILINE;
    line_values(line, pattern, op, way0, way1);
    fill_iline(line, way0, way1);
  }
  bool ok = true;
  // Each way holds size / 2 bytes, which is size / 8 four-byte words, and each word is checked in
  // both ways.
  for (unsigned w = 0; w < icache_size() / 8; ++w) {
    const uint64_t addr = base + uint64_t{w} * 4;
    // The expected values come from the word's line address, computed the same way the fill
    // computed them.
    line_values(addr & ~uint64_t{ILINE - 1}, pattern, op, way0, way1);
    uint32_t word[2];
    load_cache_data(CACHE_I, addr, word);
    const uint64_t got0 = (uint64_t{word[1] & 0xF} << 32) | word[0];
    load_cache_data(CACHE_I, addr | 1, word);
    const uint64_t got1 = (uint64_t{word[1] & 0xF} << 32) | word[0];
    if (got0 == way0 && got1 == way1) continue;
    // Only one expected value is printed: way 0's if it differs, otherwise way 1's.
    msg_printf(CPU_ERROR, "I Cache Error: Addr 0x%x Expected 0x%x\n    Actual: way0 0x%x way1 0x%x\n", addr,
               got0 != way0 ? way0 : way1, got0, got1);
    ok = false;
  }
  return ok;
}

bool icache_data_test() {
  invalidate_caches();
  bool ok = true;
  // Four fixed patterns, then a walking one from bit 35 down to bit 0, for 40 passes. Because of
  // &=, every pass runs even after a failure.
  for (uint64_t p : {0x0ull, 0xFFFFFFFFFull, 0x555555555ull, 0xAAAAAAAAAull}) ok &= icache_pass(test_cached(), p, 0);
  for (uint64_t p = 0x800000000ull; p; p >>= 1) ok &= icache_pass(test_cached(), p, 0);
  return ok;
}

// Op 2 runs only if op 1 passed.
bool icache_address_test() { return icache_pass(test_cached(), 0, 1) && icache_pass(test_cached(), 0, 2); }

struct TagState {
  uint32_t state;
  uint64_t phys;
};

TagState itag(uint64_t addr) {
  uint32_t tag[2];
  load_tag(CACHE_I, addr, tag);
  // Rebuilds the physical address from TagHi bits 3..0 and TagLo bits 31..8, the inverse of
  // fill_iline.
  return {(tag[0] & TAG_STATE_BIT) >> 6, (uint64_t{tag[1] & 0xF} << 36) | (uint64_t{tag[0] >> 8} << 12)};
}

bool icache_tag_test() {
  invalidate_caches();
  const unsigned lines = icache_size() / ILINE;
  bool ok = true;
  // After invalidation, every way of every line must read state 0. Any valid tag ends the test
  // before the fill.
  for (unsigned i = 0; i < lines; ++i)
    for (unsigned way = 0; way < 2; ++way) {
      const TagState t = itag(test_cached(uint64_t{i} * ILINE) | way);
      if (!t.state) continue;
      msg_printf(CPU_ERROR, "Cache tag err: icache not invalid at 0x%x\nState: 0x%x, Phys Address: 0x%x\n",
                 CPU_TEST_AREA + uint64_t{i} * ILINE, t.state, t.phys);
      ok = false;
    }
  if (!ok) return false;

  invalidate_caches();
  // A non-empty result means the fill took an exception, and its bad address is then printed.
  if (auto taken = with_fault_hook([&] {
        set_sr(get_sr() | SR_DE);
        // Half the lines here equals the per-way count used in icache_pass, and way 1's value
        // still fits in 36 bits.
        for (unsigned i = 0; i < lines / 2; ++i) fill_iline(test_cached(uint64_t{i} * ILINE), 0x55555555, 0x1AAAAAAAAull);
        us_delay(2);
      })) {
    msg_printf(CPU_ERROR, "exception on cache fill at 0x%x\n", taken->badvaddr);
    // Only a cache error raises the error level.
    if (!(get_sr() & SR_ERL)) {
      msg_printf(CPU_ERROR, "no cache error seen - dumping status\n");
      show_caught_fault();
    }
    // Every path here that caught an exception calls eret_return before leaving.
    eret_return();
    return false;
  }
  // Each filled line must now read state 1 in both ways, which ITAG_VALID's state bit supplies.
  for (unsigned i = 0; i < lines / 2; ++i)
    for (unsigned way = 0; way < 2; ++way) {
      const TagState t = itag(test_cached(uint64_t{i} * ILINE) | way);
      if (t.state == 1) continue;
      msg_printf(CPU_ERROR, "Cache tag err: icache not valid at 0x%lx\nState: 0x%x, Phys Address: 0x%lx\n",
                 CPU_TEST_AREA + uint64_t{i} * ILINE, t.state, t.phys);
      ok = false;
    }
  return ok;
}

// The timing loop at its cached and its uncached address: fetches through the instruction cache
// must beat fetches from memory.
bool icache_timing_test() {
  invalidate_caches();
  // Times the same routine through the cached and the uncached mapping, both starting from invalid
  // caches.
  const uint32_t cached = count_ticks(PHYS_TO_CACHED(layout::COUNT_ROUTINE));
  const uint32_t uncached = count_ticks(PHYS_TO_UNCACHED(layout::COUNT_ROUTINE));
  msg_printf(CPU_TRACE, "Cached Time: %x, Uncached Time: %x\n", cached, uncached);
  // Equal times count as a failure, since the cached run must be strictly faster.
  if (cached < uncached) return true;
  msg_printf(CPU_ERROR, "Cache err: no icache speedup in icache fetch test\nCached Time: %x, Uncached Time: %x\n",
             cached, uncached);
  return false;
}

// Opens the uncached run with the caches flushed and invalid, and closes it the same way.
class CacheTestWindow {
public:
  // Flushes before the uncached run begins so that dirty lines reach memory, then invalidates so
  // the tests start from empty caches. The destructor repeats these steps in reverse order.
  CacheTestWindow() {
    flush_cache();
    run_.emplace();
    invalidate_caches();
  }
  ~CacheTestWindow() {
    invalidate_caches();
    run_.reset();
    flush_cache();
  }
  CacheTestWindow(const CacheTestWindow&) = delete;
  CacheTestWindow& operator=(const CacheTestWindow&) = delete;

private:
  // Optional only so that the run can start after the flush and end before the final flush.
  std::optional<UncachedRun> run_;
};

// A failure gives 1, not report_pass_fail's -1.
int64_t closing(bool ok, const char* name) {
  if (ok) {
    test_passed();
    return 0;
  }
  hw_failure(name);
  return 1;
}

// Secondary SRAM names, by module type and, for type 2, processor.
const char* const SRAM_TYPE2_CPU0[8] = {"U524 ", "U11 ", "U525 ", "U10 ", "U523 ", "U9 ", "U522 ", "U7 "};
const char* const SRAM_TYPE2_CPU1[8] = {"U529 ", "U19 ", "U530 ", "U18 ", "U528 ", "U17 ", "U527 ", "U15 "};
const char* const SRAM_GENERIC[8] = {"U517 ", "U11 ", "U518 ", "U10 ", "U516 ", "U9 ", "U515 ", "U7 "};
// Module type by Corlan status bits 7..4.
const int MODULE_TYPE[16] = {0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint64_t CORLAN_STATUS = 0x0FF00080;

std::string sram_names(uint64_t pa, uint64_t diff) {
  const unsigned type = MODULE_TYPE[(reg_read64(PHYS_TO_UNCACHED(CORLAN_STATUS)) >> 4) & 0xF];
  const char* const* names = type == 2 ? (cpuid() == 1 ? SRAM_TYPE2_CPU1 : SRAM_TYPE2_CPU0) : SRAM_GENERIC;
  // Address bit 3 picks the second four names of the table.
  names += (pa & 8) ? 4 : 0;
  std::string out;
  // With a 1 MB cache, each nonzero 16-bit lane of diff names one part: diff 0x10001 names
  // names[0] and names[1]. Otherwise the low and high 32 bits name the second and the fourth.
  if (scache_size() == 0x100000) {
    for (unsigned lane = 0; lane < 4; ++lane)
      if ((diff >> (16 * lane)) & 0xFFFF) out += names[lane];
  } else {
    if (diff & 0xFFFFFFFFull) out += names[1];
    if (diff >> 32) out += names[3];
  }
  return out;
}

bool ecc_storage_test() {
  StatusGuard status;
  invalidate_caches();
  set_sr(get_sr() | SR_DE);
  msg_printf(CPU_TRACE, "Initializing Memory\n");
  // Zeroes one cache's worth of the test area, uncached, before any line is loaded.
  for (uint64_t off = 0; off < scache_size(); off += 4) reg_write32(PHYS_TO_UNCACHED(CPU_TEST_AREA + off), 0);
  bool ok = true;
  const uint64_t dwords = scache_size() / 8;
  for (uint32_t pattern : {0x55u, 0xAAu, 0xFFu, 0x00u}) {
    msg_printf(CPU_TRACE, "ECC Ram - Writing 0x%x\n", pattern);
    for (uint64_t n = 0; n < dwords; ++n) {
      const uint64_t d = test_cached(n * 8);
      // The first half of the doublewords goes through way 1 and the rest through way 0.
      const uint64_t way = n < dwords / 2 ? 1 : 0;
      reg_write64(d, 0);
      const uint32_t zero[2] = {0, 0};
      // Stores zero data with the pattern as its check bits, and the check bits read back must
      // equal that pattern.
      store_cache_data(CACHE_S, d | way, zero, pattern);
      uint32_t word[2];
      const uint32_t got = load_cache_data(CACHE_S, d | way, word);
      if (got == pattern) continue;
      // On a mismatch the line is zeroed, its check bits are set to 0 and it is written back. This
      // pattern stops at its first bad doubleword, but the next pattern still runs.
      reg_write64(d, 0);
      set_ecc(0);
      cache_op(HIT_WB_INVALIDATE_D, d);
      msg_printf(CPU_ERROR, "Bad ECC at scache dword 0x%x - expected 0x%x, got 0x%x\n\tSRAM: %s\n", kvtophys(d),
                 pattern, got, sram_names(kvtophys(d), pattern ^ got));
      ok = false;
      break;
    }
  }
  set_ecc(0);
  invalidate_caches();
  return ok;
}

// One planted single-bit ECC error in `way` of the test line: the write-back must raise a
// cache-error exception that names the data field.
bool ecc_exception_case(uint64_t way, uint32_t pattern, unsigned bit) {
  const uint64_t addr = test_cached();
  invalidate_caches();
  // The plain store must not change CacheErr. A change fails this case even when the exception
  // comes.
  const uint32_t cacheerr = get_cacheerr();
  reg_write32(addr, pattern);
  bool ok = get_cacheerr() == cacheerr;
  auto taken = with_fault_hook([&] {
    set_sr(get_sr() & ~SR_DE);
    const uint32_t word[2] = {pattern, pattern};
    // Check bits are all ones except the one numbered bit: bit 0 gives 0x1FE and bit 8 gives
    // 0x0FF, nine bits in all.
    store_cache_data(CACHE_S, addr | way, word, ~(1u << bit) & 0x1FF);
    // Writing the line back with the bad check bits is what should raise the exception.
    cache_op(HIT_WB_INVALIDATE_S, addr);
    us_delay(10);
  });
  if (!taken) {
    msg_printf(CPU_ERROR, "Scache ECC - no exception for pattern 0x%x, ECC bit %d\n", pattern, bit);
    return false;
  }
  const uint32_t err = get_cacheerr();
  if (!(err & 0x0C000000)) {
    msg_printf(CPU_ERROR, "Did not get expected cache datafield error exception at 0x%08lx, CO_CACHE_ERR: 0x%08x\n",
               addr, err);
    ok = false;
  }
  // Invalidates the line so the bad check bits go no further.
  cache_op(HIT_INVALIDATE_S, addr);
  eret_return();
  // Interrupts stay disabled after the return.
  set_sr(get_sr() & ~SR_IE);
  return ok;
}

bool ecc_exception_test() {
  StatusGuard status;
  // 2 ways by 4 patterns by 9 check bits makes 72 cases, stopping at the first failure.
  for (uint64_t way = 0; way < 2; ++way)
    for (uint32_t pattern : {0x00000000u, 0x55555555u, 0xBBBBBBBBu, 0xFFFFFFFFu}) {
      msg_printf(CPU_TRACE, "Testing pattern 0x%x\n", pattern);
      for (unsigned bit = 0; bit <= 8; ++bit)
        if (!ecc_exception_case(way, pattern, bit)) return false;
    }
  return true;
}

}  // namespace

int64_t icache2(int, char**) {
  msg_printf(CPU_VERBOSE, "Instruction cache misc tests\n");
  bool ok;
  {
    // The window closes at the end of this block, before the closing message prints.
    CacheTestWindow window;
    // Each test runs only if the ones before it passed.
    ok = icache_data_test() && icache_address_test() && icache_tag_test() && icache_timing_test();
  }
  return closing(ok, "instruction cache misc");
}

int64_t scache1(int, char**) {
  // Without a secondary cache the test returns 0, the same as a pass.
  if (scache_size() == 0) {
    msg_printf(CPU_VERBOSE, "*** No Secondary Cache detected, test skipped\n");
    return 0;
  }
  msg_printf(CPU_VERBOSE, "Secondary Cache ECC RAM/Interrupt Test\n");
  bool ok;
  {
    CacheTestWindow window;
    ok = ecc_storage_test() && ecc_exception_test();
  }
  return closing(ok, "secondary cache");
}
