// Faults injected into the processors: each changes what the hardware does, as a diagnostic
// would see it through the machine interface.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "machine/cache.h"
#include "machine/cpu.h"
#include "machine/fpu.h"
#include "processor_fixture.h"

namespace kavtest {
namespace {

using ProcessorFaultTest = MachineTest;

// P is the physical page that the checks map and read.
constexpr uint64_t P = 0x21000000;

struct Case {
  const char* name;
  // The text is appended after a "[[fault]]\n" header, and check runs on the machine booted with
  // it.
  const char* fault;  // the fields of one [[fault]] entry (a second entry follows its own header)
  std::function<void()> check;
};

uint64_t fp_add_single(uint32_t fcsr) {
  set_sr(0x34000080);
  SetFPSR(fcsr);
  // 0x3F800000 is 1.0 in IEEE single precision, so an exact sum is 2.0 (0x40000000) with no flags
  // raised.
  return fp::on_registers(machine::FpOp::ADD_S, 0x3F800000, 0x3F800000);
}

const Case kCases[] = {
    {"Status CU1 stuck at 0", "kind = \"cp0.stuck\"\ncpu = 0\nregister = \"status\"\nbit = 29\nvalue = 0\n",
     [] {
       // With bit 29 stuck at 0, writing 0x24000080 reads back as 0x04000080.
       EXPECT_EQ(set_sr(0x24000080), 0x80u);
       EXPECT_EQ(get_sr(), 0x04000080u);
     }},
    {"BadVAddr low byte never loads", "kind = \"cp0.noload\"\ncpu = 0\nregister = \"badvaddr\"\nmask = 0xFF\n",
     [] {
       // The masked low byte never loads, so a trap at 0x1234 leaves 0x1200 in BadVAddr.
       EXPECT_TRUE(trapped([] { reg_read8(0x1234); }));
       EXPECT_EQ(get_cp0(C0_BADVADDR), 0x1200u);
     }},
    {"BadVAddr bit 15 stuck at 1: the exception record reads the register",
     "kind = \"cp0.stuck\"\ncpu = 0\nregister = \"badvaddr\"\nbit = 15\nvalue = 1\n",
     [] {
       auto e = trapped([] { reg_read8(0x1234); });
       ASSERT_TRUE(e);
       // 0x1234 with bit 15 forced becomes 0x9234. The exception record shows the same value,
       // because it is read from the register.
       EXPECT_EQ(e->badvaddr, 0x9234u);
       EXPECT_EQ(get_cp0(C0_BADVADDR), 0x9234u);
     }},
    {"CacheErr bit 0 stuck at 1: the exception record reads the register",
     "kind = \"cp0.stuck\"\ncpu = 0\nregister = \"cacheerr\"\nbit = 0\nvalue = 1\n"
     "[[fault]]\nkind = \"cache.checker\"\ncpu = 0\ncache = \"S\"\nmode = \"always\"\n",
     [] {
       // The second fault entry makes the S-cache checker fire, so the access raises a cache error
       // whose CacheErr has bit 0 forced.
       invalidate_caches();
       auto e = trapped([] { reg_read32(C(P)); });
       ASSERT_TRUE(e);
       EXPECT_EQ(e->kind, sim::VEC_CACHE_ERROR);
       EXPECT_EQ(e->cacheerr & 1, 1u);
       EXPECT_EQ(e->cacheerr, get_cacheerr());
     }},
    {"a PFN bit stuck at 1", "kind = \"tlb.stuck\"\ncpu = 0\nfield = \"pfn\"\nbit = 0\nvalue = 1\n",
     [] {
       tlb_write(9, 0, 0, P >> 6 | 0x16, 0);
       // PFN bit 0 appears as 0x40 in the value written to EntryLo0.
       EXPECT_EQ(tlb_read_lo0(9), (P >> 6 | 0x16) | 0x40);
     }},
    {"D that does not store", "kind = \"tlb.nostore\"\ncpu = 0\nentry = 9\nfield = \"d\"\n",
     [] {
       tlb_write(9, 0, 0, P >> 6 | 0x16, 0);
       // Only entry 9 loses the 0x4 bit, so 0x16 reads back as 0x12.
       EXPECT_EQ(tlb_read_lo0(9), P >> 6 | 0x12);
       tlb_write(8, 0, 0, P >> 6 | 0x16, 0);
       EXPECT_EQ(tlb_read_lo0(8), P >> 6 | 0x16) << "the other entries are healthy";
     }},
    {"the C field ignored", "kind = \"tlb.c_ignored\"\ncpu = 0\n",
     [] {
       reg_write32(C(P), 0x87654321);
       reg_write32(U(P), 0x12345678);
       tlb_write(0, 0, 0, P >> 6 | 0x1E, 0);
       // Different values are written through C(P) and U(P), and the read through virtual 0 sees
       // the U(P) value.
       EXPECT_EQ(reg_read32(0), 0x12345678u);
     }},
    {"a wrong exception code", "kind = \"cpu.exception\"\ncpu = 0\ncode = 2\nnew_code = 3\n",
     [] {
       auto e = trapped([] { reg_read8(0x1000); });
       ASSERT_TRUE(e);
       // Code 2 becomes 3, both in the record and in Cause bits 2 to 6.
       EXPECT_EQ(e->code, 3);
       EXPECT_EQ((get_cause() >> 2) & 0x1F, 3u);
     }},
    {"a missing TLB modified exception", "kind = \"cpu.exception\"\ncpu = 0\ncode = 1\nmissing = true\n",
     [] {
       // The entry lacks the 0x4 bit, so the store to page 0 should trap, yet it lands at P + 1.
       tlb_write(0, 0, 0, P >> 6 | 0x12, 0);
       EXPECT_FALSE(trapped([] { reg_write8(1, 0x5A); }));
       EXPECT_EQ(reg_read8(U(P + 1)), 0x5A);
     }},
    {"Count frozen", "kind = \"cpu.count\"\ncpu = 0\nmultiplier = 0\n",
     [] {
       const uint32_t c = get_count();
       us_delay(100);
       EXPECT_EQ(get_count(), c);
     }},
    {"a wrong processor number", "kind = \"cpu.number\"\ncpu = 0\nvalue = 1\n",
     [] { EXPECT_EQ(reg_read64(U(0x0FF50000)), 1u); }},
    {"divide by zero never traps", "kind = \"fpu.no_trap\"\ncpu = 0\ncause = \"Z\"\n",
     [] {
       set_sr(0x34000080);
       SetFPSR(0xF80);
       EXPECT_FALSE(trapped([] { fp::on_registers(machine::FpOp::DIV_S, 0x3F800000, 0); }));
       // Even with 0xF80 set in FCSR, the divide does not trap, and FCSR reads 0x8FA0 afterwards.
       EXPECT_EQ(GetFPSR(), 0x8FA0u);
     }},
    {"a forced mantissa LSB", "kind = \"fpu.lsb\"\ncpu = 0\nvalue = 1\n", [] { EXPECT_EQ(fp_add_single(0), 0x40000001u); }},
    {"a wrong flag", "kind = \"fpu.wrong_bits\"\ncpu = 0\nflags_xor = 4\n",
     [] {
       fp_add_single(0);
       // The add raises no flags, so the XOR of 4 is all that FCSR shows.
       EXPECT_EQ(GetFPSR(), 0x4u);
     }},
    {"an FPR bit stuck at 1", "kind = \"fpu.stuck\"\ncpu = 0\nregister = \"f3\"\nbit = 0\nvalue = 1\n",
     [] {
       set_sr(0x34000080);
       fp::mtc1(3, 0);
       EXPECT_EQ(fp::mfc1(3), 1u);
       // f4 shows that only the named register is stuck.
       fp::mtc1(4, 0);
       EXPECT_EQ(fp::mfc1(4), 0u);
     }},
    {"FCSR.C stuck at 1", "kind = \"fpu.stuck\"\ncpu = 0\nregister = \"fcsr\"\nbit = 23\nvalue = 1\n",
     [] {
       EXPECT_EQ(fp_add_single(0), 0x40000000u);
       // The stuck C bit shows in FCSR (bit 23 is 0x800000) but leaves the sum intact.
       EXPECT_EQ(GetFPSR(), 0x800000u);
     }},
    {"a D-cache data bit stuck at 1", "kind = \"cache.stuck\"\ncpu = 0\ncache = \"D\"\narray = \"data\"\nbit = 0\nvalue = 1\n",
     [] {
       invalidate_caches();
       // Memory at P reads 0 here, so the 1 in bit 0 of each 32-bit half comes from the stuck
       // cache bit.
       EXPECT_EQ(reg_read64(C(P)), 0x0000000100000001u);
     }},
    {"an S-cache checker that always fires", "kind = \"cache.checker\"\ncpu = 0\ncache = \"S\"\nmode = \"always\"\n",
     [] {
       invalidate_caches();
       auto e = trapped([] { reg_read32(C(P)); });
       ASSERT_TRUE(e);
       EXPECT_EQ(e->kind, sim::VEC_CACHE_ERROR);
       EXPECT_EQ(get_cacheerr() >> 30, 2u);
     }},
    {"a D refill that never sets valid", "kind = \"cache.refill_invalid\"\ncpu = 0\ncache = \"D\"\n",
     [] {
       invalidate_caches();
       reg_read32(C(P));
       uint32_t tag[2];
       load_tag(CACHE_D, C(P), tag);
       // After the refill, tag bits 6 and 7 remain 0.
       EXPECT_EQ(tag[0] >> 6 & 3, 0u);
     }},
    {"a lossy secondary write-back", "kind = \"cache.lossy_writeback\"\ncpu = 0\ncache = \"S\"\n",
     [] {
       reg_write32(C(P), 0x77);
       flush_cache();
       // The write-back is lost, so memory at P still reads 0 after the flush.
       EXPECT_EQ(reg_read32(U(P)), 0u);
     }},
    {"CPU 1's fault leaves CPU 0 alone", "kind = \"cp0.stuck\"\ncpu = 1\nregister = \"status\"\nbit = 29\nvalue = 0\n",
     [] {
       EXPECT_EQ(set_sr(0x24000080), 0x80u);
       // The same write as the first case reads back whole, because the fault is bound to CPU 1.
       EXPECT_EQ(get_sr(), 0x24000080u);
     }},
};

TEST_F(ProcessorFaultTest, EachFaultChangesWhatTheHardwareDoes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh boot per case keeps one case's fault from carrying into the next.
    boot(std::string("[[fault]]\n") + c.fault);
    set_pagemask(0x6000);
    c.check();
  }
}

TEST(ProcessorFaultDescription, BadEntriesNameTheirField) {
  struct Case {
    const char* fault;
    const char* error;
  };
  const Case cases[] = {
      {"kind = \"cache.stuck\"\ncpu = 0\ncache = \"L3\"\narray = \"data\"\nbit = 0\nvalue = 1\n",
       "t.toml:9: fault.cache: must be one of \"I\", \"D\", \"S\""},
      {"kind = \"cache.stuck\"\ncpu = 0\ncache = \"I\"\narray = \"data\"\nbit = 36\nvalue = 1\n",
       "t.toml:11: fault.bit: must be from 0 to 35"},
      {"kind = \"tlb.stuck\"\ncpu = 2\nfield = \"asid\"\nbit = 0\nvalue = 1\n", "t.toml:8: fault.cpu: must be from 0 to 1"},
      {"kind = \"cpu.stall\"\ncpu = 0\nat = \"launch\"\n",
       "t.toml:8: fault.cpu: CPU 0 runs the console and cannot stall; stall another CPU"},
      {"kind = \"fpu.stuck\"\ncpu = 0\nregister = \"f32\"\nbit = 0\nvalue = 1\n",
       "t.toml:9: fault.register: must be \"fcsr\" or \"f0\" to \"f31\""},
      {"kind = \"cpu.exception\"\ncpu = 0\ncode = 2\n",
       "t.toml:7: fault.kind: says nothing: give new_code, new_kind, badvaddr_xor or missing = true"},
  };
  for (const Case& c : cases) {
    // error stays "(none)" when the description is accepted, which fails the expectation for every
    // case. The line numbers count the lines of kM64 that come before the fault.
    std::string error = "(none)";
    try {
      sim::Machine m(sim::parse_description(std::string(kM64) + "[[fault]]\n" + c.fault, "t.toml"));
    } catch (const sim::DescError& e) {
      error = e.text();
    }
    EXPECT_EQ(error, c.error) << c.fault;
  }
}

}  // namespace
}  // namespace kavtest
