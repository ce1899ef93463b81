// Address translation through every kernel window and the TLB, the TLB operations, and what an
// exception records in CP0.
#include <gtest/gtest.h>

#include "machine/cpu.h"
#include "sim/translate.h"
#include "sim_fixture.h"

namespace kavtest {
namespace {

using sim::Cca;
using TranslateTest = MachineTest;

// PageMask value for 16 KB pages. One entry maps an even/odd pair of 16 KB pages, so P1 is P0 +
// 0x4000 and a VA of 0x4010 falls in the odd page.
constexpr uint32_t PAGES_16K = 0x6000;
constexpr uint64_t P0 = 0x21000000, P1 = 0x21004000;  // the even and odd page of the test pair
// Builds an EntryLo. pa >> 6 puts the PFN (pa >> 12) at bit 6, and the attributes fill the low six
// bits; lo(0x21000000, 0x1E) is 0x84001E.
constexpr uint64_t lo(uint64_t pa, uint64_t attributes) { return pa >> 6 | attributes; }
// Attribute bits are C in 5..3, D in 2, V in 1 and G in 0. So 0x16 is C = 2 with D and V, 0x1E is
// C = 3 with D and V, 0x2E is C = 5, 0x1A lacks D, and 0x1F adds G.
constexpr uint64_t UNCACHED_VD = 0x16, CACHED_VD = 0x1E, COHERENT_VD = 0x2E, CACHED_V = 0x1A, CACHED_VDG = 0x1F;
// Marks a case that must translate; -1 matches no exception code.
constexpr int OK = -1;
// Status values: KERNEL sets only bit 7 (KX), UX adds bit 5, and EXL adds bit 1, the exception
// level.
constexpr uint32_t KERNEL = 0x80, UX = 0xA0, EXL = 0x82;

struct Case {
  const char* name;
  uint32_t sr;
  uint64_t entry_va;      // mapped at TLB entry 5 with 16 KB pages; ~0: no entry
  uint32_t entry_asid;
  uint64_t lo0, lo1;
  uint32_t asid;          // the current ASID
  uint64_t va;
  bool store;
  int code;               // OK or the exception code
  // The vector as the cases use it: 2 for the 32-bit refill, 4 for the extended refill, 1 for the
  // general vector, and 0 when there is no exception.
  int kind;
  uint64_t pa;
  Cca cca;
};

// An entry_va of NONE leaves every TLB entry invalid.
constexpr uint64_t NONE = ~0ull;

// In "region must match" the entry maps an xkseg address, so kuseg 0x10 still misses. In "invalid
// page" the access reaches the odd half, whose attributes 0x18 lack V. "global needs both G bits"
// misses because G is stored as the AND of both halves.
const Case kCases[] = {
    {"ckseg0 is cached", KERNEL, NONE, 0, 0, 0, 0, 0xFFFFFFFF80001234, false, OK, 0, 0x1234, Cca::NONCOHERENT},
    {"ckseg1 is uncached", KERNEL, NONE, 0, 0, 0, 0, 0xFFFFFFFFA0001234, true, OK, 0, 0x1234, Cca::UNCACHED},
    {"xkphys CCA 5 is coherent", KERNEL, NONE, 0, 0, 0, 0, 0xA800000021000008, false, OK, 0, P0 + 8, Cca::COHERENT},
    {"xkphys CCA 2 is uncached", KERNEL, NONE, 0, 0, 0, 0, 0x9000000021000008, true, OK, 0, P0 + 8, Cca::UNCACHED},
    {"xkphys CCA 3 is non-coherent", KERNEL, NONE, 0, 0, 0, 0, 0x9800000021000008, false, OK, 0, P0 + 8, Cca::NONCOHERENT},
    {"xkphys CCA 7 is uncached", KERNEL, NONE, 0, 0, 0, 0, 0xB800000021000008, false, OK, 0, P0 + 8, Cca::UNCACHED},
    {"xkphys with bits 58..40 set", KERNEL, NONE, 0, 0, 0, 0, 0x9000010000000000, false, sim::EXC_ADEL, 1, 0, Cca::UNCACHED},
    {"xkphys store with bits 58..40 set", KERNEL, NONE, 0, 0, 0, 0, 0x9000010000000000, true, sim::EXC_ADES, 1, 0, Cca::UNCACHED},
    {"xksseg is not a kernel window", KERNEL, NONE, 0, 0, 0, 0, 0x4000000000000000, false, sim::EXC_ADEL, 1, 0, Cca::UNCACHED},
    {"above xkseg", KERNEL, NONE, 0, 0, 0, 0, 0xC00000FF80000000, false, sim::EXC_ADEL, 1, 0, Cca::UNCACHED},
    {"kuseg load miss: UTLB refill", KERNEL, NONE, 0, 0, 0, 0, 0x1000, false, sim::EXC_TLBL, 2, 0, Cca::UNCACHED},
    {"kuseg store miss: UTLB refill", KERNEL, NONE, 0, 0, 0, 0, 0x1000, true, sim::EXC_TLBS, 2, 0, Cca::UNCACHED},
    {"kuseg miss at exception level", EXL, NONE, 0, 0, 0, 0, 0x1000, false, sim::EXC_TLBL, 1, 0, Cca::UNCACHED},
    {"kuseg miss with UX: extended refill", UX, NONE, 0, 0, 0, 0, 0x1000, false, sim::EXC_TLBL, 4, 0, Cca::UNCACHED},
    {"xkuseg without UX", KERNEL, NONE, 0, 0, 0, 0, 0x100000000, false, sim::EXC_ADEL, 1, 0, Cca::UNCACHED},
    {"xkuseg miss with UX", UX, NONE, 0, 0, 0, 0, 0x100000000, true, sim::EXC_TLBS, 4, 0, Cca::UNCACHED},
    {"xkseg miss", KERNEL, NONE, 0, 0, 0, 0, 0xC000000000004000, false, sim::EXC_TLBL, 4, 0, Cca::UNCACHED},
    {"even page of a pair", KERNEL, 0, 0, lo(P0, CACHED_VD), lo(P1, CACHED_VD), 0, 0x3FF8, false, OK, 0, P0 + 0x3FF8, Cca::NONCOHERENT},
    {"odd page of a pair", KERNEL, 0, 0, lo(P0, CACHED_VD), lo(P1, CACHED_VD), 0, 0x4010, true, OK, 0, P1 + 0x10, Cca::NONCOHERENT},
    {"C = 2 maps uncached", KERNEL, 0, 0, lo(P0, UNCACHED_VD), 0, 0, 0x10, false, OK, 0, P0 + 0x10, Cca::UNCACHED},
    {"C = 5 maps coherent", KERNEL, 0, 0, lo(P0, COHERENT_VD), 0, 0, 0x10, false, OK, 0, P0 + 0x10, Cca::COHERENT},
    {"xkseg mapping", KERNEL, 0xC000000000008000, 0, lo(P0, CACHED_VD), 0, 0, 0xC000000000008010, false, OK, 0, P0 + 0x10, Cca::NONCOHERENT},
    {"xkuseg mapping with UX", UX, 0x100000000, 0, lo(P0, CACHED_VD), 0, 0, 0x100000010, false, OK, 0, P0 + 0x10, Cca::NONCOHERENT},
    {"region must match", KERNEL, 0xC000000000000000, 0, lo(P0, CACHED_VD), 0, 0, 0x10, false, sim::EXC_TLBL, 2, 0, Cca::UNCACHED},
    {"invalid page", KERNEL, 0, 0, lo(P0, CACHED_VD), lo(P1, 0x18), 0, 0x4000, false, sim::EXC_TLBL, 1, 0, Cca::UNCACHED},
    {"invalid page at exception level", EXL, 0, 0, 0, 0, 0, 0x10, true, sim::EXC_TLBS, 1, 0, Cca::UNCACHED},
    {"store to a clean page", KERNEL, 0, 0, lo(P0, CACHED_V), 0, 0, 0x11, true, sim::EXC_MOD, 1, 0, Cca::UNCACHED},
    {"load from a clean page", KERNEL, 0, 0, lo(P0, CACHED_V), 0, 0, 0x11, false, OK, 0, P0 + 0x11, Cca::NONCOHERENT},
    {"other ASID", KERNEL, 0, 4, lo(P0, CACHED_VD), 0, 8, 0x10, false, sim::EXC_TLBL, 2, 0, Cca::UNCACHED},
    {"same ASID", KERNEL, 0, 8, lo(P0, CACHED_VD), 0, 8, 0x10, false, OK, 0, P0 + 0x10, Cca::NONCOHERENT},
    {"global entry, any ASID", KERNEL, 0, 4, lo(P0, CACHED_VDG), lo(P1, CACHED_VDG), 8, 0x10, false, OK, 0, P0 + 0x10, Cca::NONCOHERENT},
    {"global needs both G bits", KERNEL, 0, 4, lo(P0, CACHED_VDG), lo(P1, CACHED_VD), 8, 0x10, false, sim::EXC_TLBL, 2, 0, Cca::UNCACHED},
};

TEST_F(TranslateTest, WindowsAndTlbGivePhysicalAddressesOrExceptions) {
  boot();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::Cpu& cpu = machine->cpu(0);
    // Setup runs with SR = KERNEL, which also clears the EXL left by the previous case's trap;
    // with EXL still set, a kuseg miss would go to the general vector. The case's own SR is
    // applied only after the TLB and ASID are set.
    set_sr(KERNEL);
    set_pagemask(PAGES_16K);
    for (unsigned i = 0; i < 64; ++i) tlb_invalidate(i);
    if (c.entry_va != NONE) tlb_write(5, c.entry_asid, c.entry_va, c.lo0, c.lo1);
    set_asid(c.asid);
    set_sr(c.sr);
    const sim::Translation t = sim::translate(cpu, c.va, c.store);
    if (c.code == OK) {
      ASSERT_TRUE(t.ok);
      EXPECT_EQ(t.pa, c.pa);
      EXPECT_EQ(t.cca, c.cca);
      continue;
    }
    ASSERT_FALSE(t.ok);
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.kind, c.kind);
    // The same access through the machine interface raises it with the address recorded.
    auto e = trapped([&] { c.store ? reg_write8(c.va, 0) : static_cast<void>(reg_read8(c.va)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->badvaddr, c.va);
    EXPECT_EQ(get_cp0(C0_BADVADDR), c.va);
    // ExcCode sits in Cause bits 6..2.
    EXPECT_EQ((get_cause() >> 2) & 0x1F, static_cast<uint32_t>(c.code));
    EXPECT_TRUE(get_sr() & SR_EXL);
    // For the TLB codes, EntryHi takes R (bits 63..62) and VPN2 (bits 39..13) from the address and
    // keeps the current ASID; in "other ASID", va 0x10 with ASID 8 gives 0x8.
    if (c.code <= sim::EXC_TLBS) {
      EXPECT_EQ(get_cp0(C0_ENTRYHI), (c.va & 0xC00000FFFFFFE000) | c.asid) << "VPN2 and R loaded, ASID kept";
    }
  }
}

// Writes a known word, then tries three misaligned 64-bit stores at offsets 1, 2 and 4, both
// uncached and cached. Each must raise ADES with its address and leave the word unchanged.
TEST_F(TranslateTest, MisalignedAccessesAreAddressErrorsWithNoSideEffect) {
  boot();
  reg_write64(U(0x21000000), 0x1122334455667788);
  for (uint64_t va : {U(0x21000001), U(0x21000002), C(0x21000004)}) {
    auto e = trapped([&] { reg_write64(va, 0); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, sim::EXC_ADES);
    EXPECT_EQ(e->badvaddr, va);
    // Clears EXL so each attempt is taken as a first exception.
    set_sr(0x80);
  }
  EXPECT_EQ(reg_read64(U(0x21000000)), 0x1122334455667788u);
}

// 0x2000 has no mapping, so the first miss is a refill and EPC records the pc. The second miss
// comes with EXL still set, so BadVAddr changes but EPC does not.
TEST_F(TranslateTest, ExceptionLevelKeepsTheFirstEpcAndTurnsRefillsNormal) {
  boot();
  sim::Cpu& cpu = machine->cpu(0);
  cpu.pc = PHYS_TO_CACHED(0x20800100);
  auto first = trapped([] { reg_read32(0x2000); });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, sim::VEC_UTLB);
  EXPECT_EQ(get_cp0(C0_EPC), PHYS_TO_CACHED(0x20800100));
  cpu.pc = PHYS_TO_CACHED(0x20800200);
  auto nested = trapped([] { reg_read32(0x4000); });
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->kind, sim::VEC_NORMAL) << "a miss at exception level goes to the general vector";
  EXPECT_EQ(get_cp0(C0_EPC), PHYS_TO_CACHED(0x20800100)) << "EPC kept";
  EXPECT_EQ(get_cp0(C0_BADVADDR), 0x4000u);
  eret_return();
  EXPECT_FALSE(get_sr() & SR_EXL);
}

// Bit 0 is set in v and clear in ~v, so without ~3u the AND of the G bits would clear lo0's G and
// break the comparison.
TEST_F(TranslateTest, EntryFieldsStoreAsTheHardwareKeepsThem) {
  boot();
  set_pagemask(PAGES_16K);
  for (uint32_t v : {0xA5A5A5A5u, ~0xA5A5A5A5u}) {
    SCOPED_TRACE(v);
    tlb_write(7, 0, 0, v & ~3u, ~v & ~3u);
    // (0x6000 >> 13) << 6 is 0xC0, which covers EntryLo bits 7..6; for v = 0xA5A5A5A5, lo0 reads
    // back 0xA5A5A524.
    const uint64_t covered = (PAGES_16K >> 13) << 6;  // PFN bits the mask covers read back 0
    EXPECT_EQ(tlb_read_lo0(7), (v & ~3u) & ~covered);
    EXPECT_EQ(tlb_read_lo1(7), (~v & ~3u) & ~covered);
    tlb_write(7, v & 0xFF, v, 0, 0);
    // The low 32 bits of EntryHi keep VPN2 from bit 15 up and the ASID byte, while bits 14..8 read
    // 0; v = 0xA5A5A5A5 reads back 0xA5A580A5.
    EXPECT_EQ(static_cast<uint32_t>(tlb_read_hi(7)), v & 0xFFFF80FF);
    EXPECT_EQ(tlb_read_pagemask(7), PAGES_16K);
  }
  tlb_write(8, 0, 0, 0x1, 0x0);
  EXPECT_EQ(tlb_read_lo0(8) & 1, 0u) << "G is the AND of both halves' G bits";
  tlb_write(8, 0, 0, 0x1, 0x1);
  EXPECT_EQ(tlb_read_lo0(8) & 1, 1u);
  EXPECT_EQ(tlb_read_lo1(8) & 1, 1u);
}

// Entry 3 maps the pair at 0x18000 with ASID 0x21 and no G. The probe hits at 0x18000 and 0x1C000
// but misses at 0x20000, since the pair spans 0x8000, and it also misses for ASID 0x22. A hit
// returns the index and a miss returns 0x80000000.
TEST_F(TranslateTest, ReadersAndProbeRestoreEntryHiAndPageMask) {
  boot();
  set_pagemask(PAGES_16K);
  for (unsigned i = 0; i < 64; ++i) tlb_invalidate(i);
  tlb_write(3, 0x21, 0x18000, lo(P0, UNCACHED_VD), lo(P1, UNCACHED_VD));
  set_pagemask(0);
  set_asid(0x42);
  const uint64_t hi = get_cp0(C0_ENTRYHI);
  // The results are dropped; only the effect on EntryHi and PageMask is checked.
  tlb_read_hi(3);
  tlb_read_pagemask(3);
  EXPECT_EQ(get_cp0(C0_ENTRYHI), hi);
  EXPECT_EQ(get_pagemask(), 0u);
  EXPECT_EQ(tlb_probe(0x18000, 0x21), 3u);
  EXPECT_EQ(tlb_probe(0x1C000, 0x21), 3u) << "both pages of the pair";
  EXPECT_EQ(tlb_probe(0x18000, 0x22), 0x80000000u);
  EXPECT_EQ(tlb_probe(0x20000, 0x21), 0x80000000u);
  EXPECT_EQ(get_cp0(C0_ENTRYHI), hi);
  EXPECT_EQ(get_cp0(C0_INDEX), 0x80000000u) << "a probe miss leaves exactly the P bit";
  tlb_invalidate(3);
  EXPECT_EQ(tlb_probe(0x18000, 0x21), 0x80000000u);
  EXPECT_EQ(tlb_read_hi(3), 0x8000000000018000u) << "region 2 (bits 61..40 are not stored): it never matches";
}

}  // namespace
}  // namespace kavtest
