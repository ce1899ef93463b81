// The processor diagnostics on either processor: a healthy machine passes them on both, and each
// processor fault is caught by its diagnostic, with its failure line, on the processor that has
// it, while the other processor still passes.
#include <gtest/gtest.h>

#include <string>

#include "diag/msg.h"
#include "hwtests/cpu/cpu_diags.h"
#include "mp/mp.h"
#include "mp/remote.h"
#include "processor_fixture.h"
#include "runtime/fault.h"
#include "runtime/owner.h"

namespace kavtest {
namespace {

class CpuDiagTest : public MachineTest {
protected:
  void SetUp() override {}  // each case boots its own machine
  void boot_with(const std::string& fault) {
    MachineTest::SetUp();
    owner_set_master();
    boot(fault, kM64);
    fault_entry_install();
    msg_bind_report(&report_);
    remote_bind(&timeout_, nullptr);
    testing::internal::CaptureStdout();
    kav_mp_init();
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    remote_bind(nullptr, nullptr);
    msg_bind_report(nullptr);
    MachineTest::TearDown();
  }
  // The diagnostic's result on `cpu`, and what it printed.
  int64_t run(int cpu, MpFn diag, std::string& out) {
    testing::internal::CaptureStdout();
    const int64_t r = do_launch(cpu, diag, 1, argv_);
    out.clear();
    for (char ch : testing::internal::GetCapturedStdout())
      if (ch != '\r') out += ch;  // the console's line ends
    return r;
  }
  int64_t report_ = 5;
  int64_t timeout_ = 3600;  // slave_timeout's default
  char name_[8] = "diag";
  char* argv_[2] = {name_, nullptr};
};

struct Diag {
  const char* name;
  MpFn fn;
};
const Diag QUICK_DIAGS[] = {{"icache2", icache2}, {"scache1", scache1}, {"tlb", tlb}, {"utlb", utlb}, {"fpu", fpu}};

#ifdef KAV_CPUDIAG_SLAVE_ONLY
// For the thread sanitizer's stage: each diagnostic once on the slave, the master waiting on it.
TEST_F(CpuDiagTest, EachDiagnosticPassesOnTheSlave) {
  boot_with("");
  for (const Diag& d : QUICK_DIAGS) {
    SCOPED_TRACE(d.name);
    std::string out;
    EXPECT_EQ(run(1, d.fn, out), 0) << out;
    EXPECT_NE(out.find("[CPU 1]"), std::string::npos) << out;
    EXPECT_NE(out.find("Test completed with no errors."), std::string::npos) << out;
  }
}

#else
// The whole tables: under the thread sanitizer they would take most of an hour.
TEST_F(CpuDiagTest, AHealthyMachinePassesOnBothProcessorsTwice) {
  boot_with("");
  for (int cpu : {0, 1})
    for (const Diag& d : QUICK_DIAGS)
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(std::string(d.name) + " on CPU " + std::to_string(cpu) + ", round " + std::to_string(round));
        std::string out;
        EXPECT_EQ(run(cpu, d.fn, out), 0) << out;
        EXPECT_NE(out.find("Test completed with no errors."), std::string::npos) << out;
        EXPECT_EQ(get_pagemask(), 0u) << "PageMask is back";
      }
}

struct FaultCase {
  const char* fault;  // [[fault]] tables, "@" standing for the processor
  MpFn diag;
  const char* line;   // a failure line it must print, tag included
  int64_t result;  // -1: any failing count
  bool slave_only = false;
};

// Each on CPU 0 and on CPU 1: the processor with the fault fails with the line; with the fault on
// CPU 1, CPU 0 still passes.
const FaultCase FAULT_CASES[] = {
    {"[[fault]]\ncpu = @\nkind = \"cache.stuck\"\ncache = \"I\"\narray = \"data\"\nway = 1\nset = 0\nword = 0\nbit = 3\nvalue = 1", icache2,
     "] I Cache Error: Addr 0xa800000021000000 Expected 0x0\n    Actual: way0 0x0 way1 0x8\n", 1},
    {"[[fault]]\ncpu = @\nkind = \"cache.stuck\"\ncache = \"I\"\narray = \"tag\"\nbit = 6\nvalue = 1", icache2,
     "] Cache tag err: icache not invalid at 0x21000000\nState: 0x1, Phys Address: 0x0\n", 1},
    {"[[fault]]\ncpu = @\nkind = \"cache.refill_invalid\"\ncache = \"I\"\n[[fault]]\ncpu = @\nkind = \"cache.refill_invalid\"\ncache = \"S\"",
     icache2, "] Cache err: no icache speedup in icache fetch test\n",
     1, true},  // a master whose cached stores never stay could not launch the other processor
    {"[[fault]]\ncpu = @\nkind = \"cache.stuck\"\ncache = \"S\"\narray = \"check\"\nway = 1\nset = 0\nword = 0\nbit = 0\nvalue = 1", scache1,
     "] Bad ECC at scache dword 0x21000000 - expected 0xaa, got 0xab\n", 1},
    {"[[fault]]\ncpu = @\nkind = \"cache.checker\"\ncache = \"S\"\nmode = \"never\"", scache1,
     "] Scache ECC - no exception for pattern 0x0, ECC bit 0\n", 1},
    {"[[fault]]\ncpu = @\nkind = \"cp0.noload\"\nregister = \"cacheerr\"\nmask = 0x0C000000", scache1,
     "] Did not get expected cache datafield error exception at 0xa800000021000000, CO_CACHE_ERR: 0x80000000\n", 1},
    {"[[fault]]\ncpu = @\nkind = \"tlb.stuck\"\nentry = 5\nfield = \"pfn\"\nbit = 0\nvalue = 1", tlb,
     "] TLB entry  5 LO 1: Expected:0x5a5a5a18, Actual:0x5a5a5a58\n", -1},
    {"[[fault]]\ncpu = @\nkind = \"cp0.stuck\"\nregister = \"badvaddr\"\nbit = 15\nvalue = 1", tlb,
     "] BadVaddr, Expected: 0xc000000000000000, Actual: 0xc000000000008000\n", -1},
    {"[[fault]]\ncpu = @\nkind = \"tlb.nostore\"\nfield = \"d\"", tlb, "] TLB entry  0 LO 0: Expected:0xa5a5a524, Actual:0xa5a5a520\n", -1},
    {"[[fault]]\ncpu = @\nkind = \"tlb.c_ignored\"", tlb, "] Cached TLB, Expected: 0x87654321, Actual: 0x12345678\n", 64},
    {"[[fault]]\ncpu = @\nkind = \"cpu.exception\"\ncode = 1\nmissing = true", tlb, "] Did not receive expected exception\n", 64},
    {"[[fault]]\ncpu = @\nkind = \"cpu.exception\"\ncode = 2\nmissing = true", utlb, "] Did not receive UTLB MISS exception\n", 1},
    {"[[fault]]\ncpu = @\nkind = \"cpu.exception\"\ncode = 2\nbadvaddr_xor = 0x10", utlb,
     "] BadVaddr: Expected: 0x00000000, Actual: 0x00000010\n", 1},
    {"[[fault]]\ncpu = @\nkind = \"fpu.no_trap\"\ncause = \"V\"", fpu, "] FPU invalid result test FAILED\n", 1},
    {"[[fault]]\ncpu = @\nkind = \"fpu.no_trap\"\ncause = \"E\"", fpu, "] FPU underflow result test FAILED\n", 1},
    {"[[fault]]\ncpu = @\nkind = \"fpu.wrong_bits\"\ncause_xor = 0x1000", fpu,
     "] faddsubs simple add/subtract failed\nGetFPSR returned non-zero (0x1000)\n", -1},
    {"[[fault]]\ncpu = @\nkind = \"fpu.lsb\"\nvalue = 1", fpu, "] FPU infinite series test FAILED\n", -1},
    {"[[fault]]\ncpu = @\nkind = \"fpu.stuck\"\nregister = \"f5\"\nbit = 0\nvalue = 1", fpu, "] fpmem: failed at 5, expect 0xfffffffa, got 0xfffffffb\n", -1},
};

TEST_F(CpuDiagTest, EachProcessorFaultIsCaughtOnItsProcessorOnly) {
  for (const FaultCase& c : FAULT_CASES)
    for (int cpu : {0, 1}) {
      if (c.slave_only && cpu == 0) continue;
      SCOPED_TRACE(std::string(c.fault) + "\non CPU " + std::to_string(cpu));
      std::string fault = c.fault;
      for (size_t at = fault.find('@'); at != std::string::npos; at = fault.find('@')) fault[at] = static_cast<char>('0' + cpu);
      boot_with(fault + "\n");
      std::string out;
      const int64_t r = run(cpu, c.diag, out);
      if (c.result >= 0) EXPECT_EQ(r, c.result);
      else EXPECT_GT(r, 0);
      EXPECT_NE(out.find("[CPU " + std::to_string(cpu) + c.line), std::string::npos) << out.substr(0, 3000);
      EXPECT_NE(out.find("Hardware failure detected in"), std::string::npos) << out;
      if (cpu == 1) {
        EXPECT_EQ(run(0, c.diag, out), 0) << "the master passes\n" << out.substr(0, 3000);
      }
      TearDown();
    }
}
#endif

}  // namespace
}  // namespace kavtest
