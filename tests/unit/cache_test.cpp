// The caches: write-back behaviour, index tag and data access, parity and ECC checking with
// CacheErr, coherence between the processors, flush and invalidate, and fetch timing.
#include <gtest/gtest.h>

#include <bit>

#include <functional>

#include "machine/cache.h"
#include "machine/cpu.h"
#include "isa/cache_check.h"
#include "machine/timing.h"
#include "processor_fixture.h"

namespace kavtest {
namespace {

using CacheTest = MachineTest;

constexpr uint64_t P = 0x21000000;   // the cache tests' area
constexpr uint64_t P2 = 0x21001238;  // a word with set and index bits set
constexpr uint64_t ROUTINE = 0x20E00000;

// The D-cache line state is in TagLo bits 7..6 and the S-cache state in bits 11..10. The tests
// below expect 2 for clean exclusive, 3 for dirty and 0 for invalid.
uint32_t state_d(uint32_t taglo) { return taglo >> 6 & 3; }
uint32_t state_s(uint32_t taglo) { return taglo >> 10 & 3; }

TEST_F(CacheTest, CachedAndUncachedStoresToOneAddressLiveApart) {
  boot();
  set_pagemask(0x6000);
  // The cached store stays in the cache, and the uncached store goes to memory at the same
  // address.
  reg_write32(C(P), 0x87654321);
  reg_write32(U(P), 0x12345678);
  struct Read {
    const char* path;
    uint64_t lo;  // a TLB mapping of address 0, or 0 for the xkphys alias below
    uint64_t va;
    uint32_t expect;
  };
  const Read reads[] = {
      {"cached window", 0, C(P), 0x87654321},
      {"uncached window", 0, U(P), 0x12345678},
      {"non-coherent cached window", 0, 0x9800000000000000 | P, 0x87654321},
      {"mapped, C = 3", P >> 6 | 0x1E, 0, 0x87654321},
      {"mapped, C = 5", P >> 6 | 0x2E, 0, 0x87654321},
      {"mapped, C = 2", P >> 6 | 0x16, 0, 0x12345678},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.path);
    // The low EntryLo bits put C in bits 5..3, with D and V set. For example, 0x1E is C 3 and 0x16
    // is C 2; P >> 6 places P's frame number above them.
    if (r.lo) tlb_write(0, 0, 0, r.lo, 0);
    EXPECT_EQ(reg_read32(r.va), r.expect);
  }
  flush_cache_range(C(P), 4);
  // After the flush, the cached value replaces the uncached store in memory.
  EXPECT_EQ(reg_read32(U(P)), 0x87654321u) << "the write-back overwrites the uncached store";
}

TEST_F(CacheTest, IndexTagAndDataStoresReadBackEveryStoredBit) {
  boot();
  struct Case {
    int cache;
    uint64_t addr;
    uint32_t taglo, taghi, word0, word1, ecc;
    uint32_t taghi_kept, word1_kept, ecc_kept;  // the bits the arrays hold
  };
  const Case cases[] = {
      {CACHE_I, C(P2), 0xA5A5A5A5, 0xF, 0xDEADBEEF, 0xA, 1, 0xF, 0xF, 0x1},
      {CACHE_D, C(P2), 0x5A5A5AC1, 0x3, 0x12345678, 0x0, 0xB, 0xF, 0x0, 0xF},
      {CACHE_S, C(P2), 0xFFFFFC7F, 0x9, 0x89ABCDEF, 0x01234567, 0x1A5, 0xF, 0xFFFFFFFF, 0x1FF},
  };
  for (const Case& c : cases)
    for (uint64_t way : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "cache " << c.cache << " way " << way);
      store_tag(c.cache, c.addr | way, c.taglo, c.taghi);
      const uint32_t words[2] = {c.word0, c.word1};
      store_cache_data(c.cache, c.addr | way, words, c.ecc);
      uint32_t got[2];
      load_tag(c.cache, c.addr | way, got);
      EXPECT_EQ(got[0], c.taglo);
      // The masks are the bits each array holds; the rest of the stored value reads back as 0. For
      // example, the I-cache keeps only TagHi 3..0.
      EXPECT_EQ(got[1], c.taghi & c.taghi_kept);
      EXPECT_EQ(load_cache_data(c.cache, c.addr | way, got), c.ecc & c.ecc_kept);
      EXPECT_EQ(got[0], c.word0);
      EXPECT_EQ(got[1], c.word1 & c.word1_kept);
    }
}

TEST_F(CacheTest, RefillsWriteFreshTagsDataParityAndEcc) {
  boot();
  reg_write64(U(P2 & ~7ull), 0x0123456789ABCDEF);
  // Invalidating first forces the cached read below to refill from memory.
  invalidate_caches();
  EXPECT_EQ(reg_read32(C(P2)), 0x01234567u);
  uint32_t tag[2], word[2];
  load_tag(CACHE_D, C(P2), tag);
  // TagLo 31..8 hold PA 35..12, so P2 >> 4 = 0x2100123 masked to 0x2100100 is the expected tag.
  EXPECT_EQ(tag[0] & 0xFFFFFF00, (P2 >> 4) & 0xFFFFFF00) << "PA 35..12";
  EXPECT_EQ(state_d(tag[0]), 2u) << "clean exclusive";
  // Expectations worked out by hand: even parity over TagLo 31..1 and TagHi 3..0; one bit per
  // byte (01, 23, 45, 67 each have an odd count of ones); the S-cache code from its columns.
  EXPECT_EQ(tag[0] & 1, static_cast<uint32_t>(std::popcount(tag[0] & ~1u) + std::popcount(tag[1] & 0xFu)) % 2);
  EXPECT_EQ(load_cache_data(CACHE_D, C(P2), word), 0xFu);
  EXPECT_EQ(word[0], 0x01234567u);
  load_tag(CACHE_S, C(P2), tag);
  EXPECT_EQ(tag[0] & 0xFFFFF000, (P2 >> 4) & 0xFFFFF000) << "PA 35..16";
  EXPECT_EQ(state_s(tag[0]), 2u);
  EXPECT_EQ(load_cache_data(CACHE_S, C(P2), word), 0x15Eu) << "the quadword's low half";
  reg_write8(C(P2), 0xFF);
  load_tag(CACHE_D, C(P2), tag);
  EXPECT_EQ(state_d(tag[0]), 3u) << "dirty";
  EXPECT_EQ(load_cache_data(CACHE_D, C(P2), word), 0x7u) << "FF has an even count";
  // The D-cache and S-cache copies are both newer than memory until the flush.
  EXPECT_EQ(reg_read64(U(P2 & ~7ull)), 0x0123456789ABCDEFu) << "memory waits for the write-back";
  flush_cache();
  // The byte store at P2 changed the most significant byte of the doubleword, which shows
  // big-endian byte order.
  EXPECT_EQ(reg_read64(U(P2 & ~7ull)), 0xFF23456789ABCDEFu);
}

TEST_F(CacheTest, InvalidateDropsDirtyDataAndKeepsTheDataArrays) {
  boot();
  reg_write32(C(P), 0xCAFEF00D);
  invalidate_caches();
  uint32_t tag[2], word[2];
  for (int cache : {CACHE_D, CACHE_S}) {
    load_tag(cache, C(P), tag);
    EXPECT_EQ(tag[0], 0u);
  }
  load_cache_data(CACHE_D, C(P), word);
  // The data array still holds the dropped store, though the tags were cleared.
  EXPECT_EQ(word[0], 0xCAFEF00Du);
  // The cached read misses and refills from memory, which never received the store.
  EXPECT_EQ(reg_read32(C(P)), 0u) << "the store never reached memory";
}

TEST(ScacheEcc, PlantedSingleBitComplementsNeverMatchTheTestPatterns) {
  // All-zero data has all-zero ECC, which the cache-error test relies on when it resets its line.
  EXPECT_EQ(isa::scache_ecc(0, 0), 0);
  for (uint64_t p : {0x00000000ull, 0x55555555ull, 0xBBBBBBBBull, 0xFFFFFFFFull})
    for (unsigned k = 0; k < 9; ++k)
      EXPECT_NE(isa::scache_ecc(p << 32 | p, 0), ~(1u << k) & 0x1FF) << std::hex << p << " k " << k;
  // Each of the 128 data-bit columns has an odd number of ones.
  for (unsigned i = 0; i < 128; ++i) EXPECT_EQ(__builtin_popcount(isa::SCACHE_ECC_COLUMNS[i]) % 2, 1) << i;
}

TEST_F(CacheTest, BadEccInEitherWayRaisesACacheErrorOnHitWritebackInvalidate) {
  boot();
  struct Case {
    unsigned bad_ways;
    uint32_t cacheerr;
  };
  // bad_ways is a mask of the ways given bad ECC: 1 is way 0, 2 is way 1, and 3 is both. Each mask
  // has its own CacheErr value.
  const Case cases[] = {{1, 0x84000000}, {2, 0x88000000}, {3, 0x8C000000}};
  for (const Case& c : cases)
    for (uint32_t pattern : {0x00000000u, 0x55555555u, 0xBBBBBBBBu, 0xFFFFFFFFu})
      for (unsigned k : {0u, 4u, 8u}) {
        SCOPED_TRACE(testing::Message() << "ways " << c.bad_ways << " pattern " << std::hex << pattern << " k " << k);
        invalidate_caches();
        reg_write32(C(P), pattern);
        const uint32_t words[2] = {pattern, pattern};
        for (uint64_t w : {0, 1})
          if (c.bad_ways >> w & 1) store_cache_data(CACHE_S, C(P) | w, words, ~(1u << k) & 0x1FF);
        // A known PC is set first, so ErrorEPC can be compared against it.
        machine->cpu(0).pc = PHYS_TO_UNCACHED(0x20800040);
        auto e = trapped([] { cache_op(HIT_WB_INVALIDATE_S, C(P)); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, sim::VEC_CACHE_ERROR);
        EXPECT_EQ(get_cacheerr(), c.cacheerr);
        EXPECT_EQ(get_cp0(C0_ERROREPC), PHYS_TO_UNCACHED(0x20800040));
        EXPECT_TRUE(get_sr() & SR_ERL);
        uint32_t tag[2];
        load_tag(CACHE_S, C(P), tag);
        EXPECT_NE(state_s(tag[0]), 0u) << "nothing was written back or invalidated";
        // The line is not written back, so memory keeps its zero under the cached pattern.
        EXPECT_EQ(reg_read32(U(P)), 0u);
        // Returning from the error clears ERL before the DE pass starts.
        eret_return();
        EXPECT_FALSE(get_sr() & SR_ERL);
        // With DE set nothing is raised or recorded, and the line goes as usual.
        set_sr(get_sr() | SR_DE);
        set_cp0(C0_CACHEERR, 0);
        // With DE set, the operation hits and completes. The line is written back and invalidated,
        // so memory now holds the pattern.
        EXPECT_EQ(cache_op(HIT_WB_INVALIDATE_S, C(P)), SR_CH);
        // The write of 0 just before this leaves CacheErr at the value latched by the earlier
        // error.
        EXPECT_EQ(get_cacheerr(), c.cacheerr) << "CacheErr changes only with a detected error";
        EXPECT_EQ(reg_read32(U(P)), pattern) << "written back";
        set_sr(get_sr() & ~SR_DE);
        reg_write32(U(P), 0);
        const uint32_t zero[2] = {0, 0};
        // Both ways get zero data with ECC 0. That pair is consistent, so the next iteration
        // begins with no planted error.
        for (uint64_t w : {0, 1}) store_cache_data(CACHE_S, C(P) | w, zero, 0);
      }
}

TEST_F(CacheTest, PrimaryParityErrorsOnLoadHitsWritebacksAndFetches) {
  boot();
  struct Case {
    const char* name;
    std::function<void()> fill;  // leaves the checked line in way 0
    int cache;
    uint64_t word;               // the word whose parity goes bad
    std::function<void()> access;
    uint32_t cacheerr;
  };
  const Case cases[] = {
      {"D load hit", [] { reg_read32(C(P2)); }, CACHE_D, C(P2), [] { reg_read32(C(P2)); }, 0x44001238},
      {"D write-back", [] { reg_write32(C(P2), 5); }, CACHE_D, C(P2),
       [] { cache_op(HIT_WB_INVALIDATE_D, C(P2)); }, 0x44001238},
      {"I fetch", [] { count_ticks(C(ROUTINE)); }, CACHE_I, C(ROUTINE + 8), [] { count_ticks(C(ROUTINE)); }, 0x04000008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool de : {false, true}) {
      invalidate_caches();
      c.fill();
      uint32_t word[2];
      // The stored parity is read back and then written with one bit flipped, so only that word's
      // check fails.
      const uint32_t parity = load_cache_data(c.cache, c.word, word);
      store_cache_data(c.cache, c.word, word, parity ^ 1);
      // 0x10080 is 0x80 with DE (bit 16) added.
      set_sr(de ? 0x10080 : 0x80);
      auto e = trapped(c.access);
      if (de) {
        EXPECT_FALSE(e) << "DE: the data pass unchanged";
        continue;
      }
      ASSERT_TRUE(e);
      EXPECT_EQ(e->kind, sim::VEC_CACHE_ERROR);
      EXPECT_EQ(get_cacheerr(), c.cacheerr);
      eret_return();
    }
    // SR is restored without DE before the next case.
    set_sr(0x80);
  }
}

TEST_F(CacheTest, CoherentAccessesSnoopTheOtherProcessor) {
  boot();
  const uint64_t x = P + 0x100;
  // The 64-bit store leaves the line dirty in CPU 0's cache only.
  reg_write64(C(x), 0xA);  // dirty in CPU 0
  uint64_t seen = 0;
  on_cpu1([&] { seen = reg_read64(C(x)); });
  EXPECT_EQ(seen, 0xAu) << "CPU 0 wrote its dirty line back";
  on_cpu1([&] { reg_write64(C(x), 0xB); });
  EXPECT_EQ(reg_read64(C(x)), 0xBu) << "CPU 1's store invalidated CPU 0's shared copy";
  // Non-coherent accesses neither snoop nor are snooped.
  const uint64_t nc = 0x9800000000000000ull | (P + 0x200);
  // This store stays in CPU 0's cache. CPU 1 reads memory, which still holds 0.
  reg_write64(nc, 0xC);
  on_cpu1([&] { seen = reg_read64(nc); });
  EXPECT_EQ(seen, 0u);
}

TEST_F(CacheTest, ASnoopIgnoringProcessorKeepsItsDirtyLine) {
  // Such a CPU 1 would not see its launch requests either (its stale copy of the launch block
  // stays), so the test makes its store in the cache model directly.
  boot("[[fault]]\nkind = \"cache.no_snoop\"\ncpu = 1\n");
  sim::CacheOutcome out;
  // The store goes straight into CPU 1's cache model as an 8-byte store of 0xA. It must succeed,
  // or the memory check below would prove nothing.
  ASSERT_TRUE(machine->caches().store(sim::CacheAccess{1, C(P), P, true, true}, 8, 0xA, out));
  EXPECT_EQ(reg_read64(C(P)), 0u) << "CPU 1 never wrote its dirty line back";
}

TEST_F(CacheTest, WithoutASecondaryCachePrimariesReachMemory) {
  boot("[processors]\nsecondary_cache = false\n", kM64NoCpus);
  // With no secondary cache, the primaries still report 32 KB each.
  EXPECT_EQ(scache_size(), 0u);
  EXPECT_EQ(icache_size(), 32768u);
  EXPECT_EQ(dcache_size(), 32768u);
  reg_write32(C(P), 0x77);
  uint32_t tag[2] = {1, 1};
  load_tag(CACHE_S, C(P), tag);
  // Secondary cache operations return 0 and leave the primaries' dirty data in place.
  EXPECT_EQ(cache_op(HIT_WB_INVALIDATE_S, C(P)), 0u) << "secondary operations do nothing";
  EXPECT_EQ(reg_read32(U(P)), 0u);
  flush_cache();
  // Only a flush of the primaries writes the value to memory.
  EXPECT_EQ(reg_read32(U(P)), 0x77u);
}

TEST_F(CacheTest, CachedFetchesRunTheTimingLoopFasterThanUncached) {
  boot();
  // The caches are emptied, so the first cached run also pays its refills.
  invalidate_caches();
  for (uint64_t sp : {C(0x20DFFFF0), U(0x20DFFFF0)}) {
    SCOPED_TRACE(sp);
    set_sp(sp);
    const uint32_t cached = count_ticks(C(ROUTINE));
    const uint32_t uncached = count_ticks(U(ROUTINE));
    EXPECT_LT(cached, uncached);
    // 10000 × 5 / 2 is 25000 ticks.
    EXPECT_GT(cached, 10000u * 5 / 2) << "at least a cycle per instruction";
    // The loop's local lives at the stack pointer set above, in whichever window the case uses.
    EXPECT_EQ(reg_read32(sp), 0u) << "the loop counted its local down to zero";
  }
  // icache2's conditions: its stack uncached, so both runs pay two memory accesses per pass.
  const uint32_t cached = count_ticks(C(ROUTINE)), uncached = count_ticks(U(ROUTINE));
  EXPECT_LT(cached * 3, uncached);
}

TEST_F(CacheTest, TheFetchInterpreterRaisesReservedInstruction) {
  boot();
  // The bad word is written uncached, and the uncached run fetches it from memory.
  reg_write32(U(ROUTINE + 0x10), 0x7C000000);  // not an instruction the routine uses
  auto e = trapped([] { count_ticks(U(ROUTINE)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, sim::EXC_RI);
  EXPECT_EQ(get_cp0(C0_EPC), U(ROUTINE + 0x10));
  // After the trap, control returns to the caller's cached address, not to the faulting routine.
  EXPECT_EQ(get_pc(), PHYS_TO_CACHED(0x20800000)) << "the caller's PC is back";
}

}  // namespace
}  // namespace kavtest
