// The runtime's exception entry over every kind of exception the model raises: with a fault hook
// armed the code that armed it gets the code and the bad address; without one the report comes
// out on the console and the processor leaves to its recovery point.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "firmware/firmware.h"
#include "machine/cache.h"
#include "machine/cpu.h"
#include "machine/fpu.h"
#include "runtime/fault.h"
#include "runtime/gpda.h"
#include "runtime/owner.h"
#include "diag_run.h"
#include "sim_fixture.h"

namespace kavtest {
namespace {

// P is the RAM address the tests read, write and map; PAGE is mapped onto it, and its unaligned
// address P + 2 raises the address-error case.
constexpr uint64_t P = 0x21000000;         // RAM
constexpr uint64_t UNBACKED = 0x30000000;  // no memory, no device
constexpr uint64_t PAGE = 0x400000;        // the kuseg page the tests map at TLB entry 9
// The report table expects a call to this address to raise an Instruction Bus error with EPC equal
// to NO_CODE.
constexpr uint64_t NO_CODE = PHYS_TO_CACHED(layout::KAV_CODE_END - 16);
// reset() loads this status value; the report test decodes 0x24000082 as
// CU1,FR,IPL=8,KX,KERNEL,EXL, which is this value plus the 0x2 EXL bit that the exception sets.
constexpr uint32_t KAV_SR = 0x24000080;

// recover_here throws this, so a test catches the jump to the recovery point as a C++ exception
// and keeps control.
struct Recovered {};

using kavtest::output_of;

[[noreturn]] void recover_here() { throw Recovered{}; }

// Writes TLB entry 9 so that virtual PAGE maps onto physical P; P >> 6 places the frame number,
// and the flags go in the low bits. In the tables, 0x14 gives an invalid page, 0x12 faults on a
// write, and 0x16 lets an access through.
void map_page(uint64_t flags) { tlb_write(9, 0, PAGE, P >> 6 | flags, 0); }

// With all enables in 0xF80 set, dividing f2 = 0 by f4 = 0 is an invalid operation that traps; the
// table expects FCSR 0x10f80, which is the enables plus the invalid cause bit.
void divide_zero_by_zero() {
  set_sr(KAV_SR);
  SetFPSR(0xF80);  // every trap enabled
  fp::mtc1(2, 0);
  fp::mtc1(4, 0);
  fp::div_s(0, 2, 4);
}

// Tells which register holds the expected address; NONE means the kind has no address to check.
enum class Where { BADVADDR, EPC, NONE };
struct Kind {
  const char* name;
  std::function<void()> raise;
  int code;
  int exc;  // 1 normal, 2 TLB refill, 5 cache error
  Where where;
  uint64_t address;  // in BadVAddr or EPC, as `where` says
  const char* line;  // the report's own line for this kind
};

// Both the hook test and the report test walk these rows. code is the Cause exception code, exc
// selects the vector and its kVectorNames entry, and line is a fragment that the report must
// contain.
const Kind kKinds[] = {
    {"bus error on a load", [] { reg_read32(U(UNBACKED)); }, 7, 1, Where::BADVADDR, U(UNBACKED), "Data Bus error\n"},
    {"bus error on a store", [] { reg_write32(U(UNBACKED), 1); }, 7, 1, Where::BADVADDR, U(UNBACKED),
     "Data Bus error\n"},
    {"bus error on a fetch", [] { call_code<int64_t>(NO_CODE); }, 6, 1, Where::EPC, NO_CODE,
     "Instruction Bus error\n"},
    {"TLB refill", [] { reg_read32(0x1000); }, 2, 2, Where::BADVADDR, 0x1000,
     "Read TLB miss exception, bad address: 0x1000\n"},
    {"invalid page", [] { map_page(0x14); reg_write32(PAGE + 8, 1); }, 3, 1, Where::BADVADDR, PAGE + 8,
     "Write TLB miss exception, bad address: 0x400008\n"},
    {"modified page", [] { map_page(0x12); reg_write32(PAGE, 1); }, 1, 1, Where::BADVADDR, PAGE,
     "TLB Modified exception, bad address: 0x400000\n"},
    {"address error", [] { reg_read32(U(P) + 2); }, 4, 1, Where::BADVADDR, U(P) + 2,
     "Read address error exception, bad address: 0x9000000021000002\n"},
    {"floating-point trap", divide_zero_by_zero, 15, 1, Where::NONE, 0, "Floating-Point: 0x10f80\n"},
    {"cache error", [] { invalidate_caches(); reg_read32(C(P)); }, 0, 5, Where::NONE, 0,
     "ECC Error on the secondary cache\n"},
    {"coprocessor unusable", [] { set_sr(0x80); fp::mtc1(0, 0); }, 11, 1, Where::NONE, 0, "Coprocessor Unusable\n"},
};

// Indexed by Kind::exc and by the record's exc, so entry 0 is never used.
const char* const kVectorNames[] = {"", "Normal", "UTLB Miss", "Breakpoint", "XUT", "ECC"};

class FaultTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    fault_entry_install();
    // Only the S cache's checker fires: the cache-error case reads through it, the others never.
    boot("[[fault]]\nkind = \"cache.checker\"\ncpu = 0\ncache = \"S\"\nmode = \"always\"\n");
    owner_set_master();
    // Once recovery is set, a fault with no hook ends in a Recovered throw instead of leaving the
    // test.
    fault_set_recovery(recover_here);
  }
  void TearDown() override {
    fault_set_recovery(nullptr);
    // Clears the reporters so that the failing reporter of the nested-exception test does not
    // carry over into later tests.
    fault_set_reporters({nullptr, nullptr});
    MachineTest::TearDown();
  }
  // A fresh processor state for each case.
  static void reset() {
    // SR must have CU1 set before SetFPSR runs, because FCSR access traps without it, and the
    // coprocessor-unusable case leaves SR at 0x80.
    set_sr(KAV_SR);
    SetFPSR(0);
    set_sr(KAV_SR);
    // Clears all 64 entries, so the mappings from the invalid and modified cases do not reach the
    // next case; the refill case needs 0x1000 to be unmapped.
    for (unsigned i = 0; i < 64; ++i) tlb_invalidate(i);
  }
};

TEST_F(FaultTest, AnArmedHookGetsEachKindWithItsCodeAndAddress) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    reset();
    bool taken = false;
    try {
      // Constructing the hook arms it (nofault = 1); a fault then comes back as a FaultTaken
      // throw, which unwinds out of this block.
      FaultHook armed;
      EXPECT_EQ(gen_pda(0).nofault, 1u);
      k.raise();
    } catch (const FaultTaken& f) {
      taken = true;
      // Leaves the exception state the fault entered before the next case's reset and raise.
      eret_return();
      EXPECT_EQ(f.code, k.code);
      EXPECT_EQ(f.exc, k.exc);
      if (k.where == Where::BADVADDR) {
        EXPECT_EQ(f.badvaddr, k.address);
      } else if (k.where == Where::EPC) {
        EXPECT_EQ(f.epc, k.address);
      }
    }
    EXPECT_TRUE(taken);
    const Gpda& g = gen_pda(0);
    EXPECT_EQ(g.nofault, 0u) << "the hook is disarmed once it is taken";
    EXPECT_EQ(g.stack_mode, 0u);
    EXPECT_EQ(static_cast<int>(g.exc), k.exc);
    // ExcCode sits in Cause bits 6..2: for example, an address error with code 4 gives Cause 0x10,
    // which is the RADE line of the report test.
    EXPECT_EQ(static_cast<int>((g.cause >> 2) & 0x1F), k.code);
    EXPECT_EQ(excep_regs(0)[R_EXCTYPE], g.exc);
    EXPECT_EQ(excep_regs(0)[R_K0], SAVED_K0_MARK);
  }
}

TEST_F(FaultTest, WithoutAHookEachKindIsReportedAndLeavesToTheRecoveryPoint) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    reset();
    bool recovered = false;
    const std::string out = output_of([&] {
      try {
        k.raise();
      } catch (const Recovered&) {
        recovered = true;
      }
    });
    EXPECT_TRUE(recovered);
    // Offset 0 means the report opens with this header; for example, exc 2 must open with "<UTLB
    // Miss>".
    EXPECT_EQ(out.find(std::string("\nException: <") + kVectorNames[k.exc] + ">\nStatus register: 0x"), 0u) << out;
    EXPECT_NE(out.find(k.line), std::string::npos) << out;
    const Gpda& g = gen_pda(0);
    // notfirst is back at 0 after the report, so the next case is again reported as a first
    // exception.
    EXPECT_EQ(g.notfirst, 0u);
    EXPECT_EQ(g.stack_mode, 0u);
    EXPECT_FALSE(get_sr() & (SR_EXL | SR_ERL)) << "the recovery point runs outside exception level";
  }
}

TEST_F(FaultTest, TheReportDecodesStatusAndCause) {
  reset();
  // The read is 2 bytes off word alignment, so it raises the address-error case without a hook.
  const std::string out = output_of([] { EXPECT_THROW(reg_read32(U(P) + 2), Recovered); });
  EXPECT_NE(out.find("Status register: 0x24000082<CU1,FR,IPL=8,KX,MODE=KERNEL,EXL>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Cause register: 0x10<CE=0,EXC=RADE>\n"), std::string::npos) << out;
}

TEST_F(FaultTest, AnExceptionWhileReportingOneSaysSoOnceAndHalts) {
  reset();
  // The first reporter does an unbacked read, so a second exception arrives while the first is
  // being reported; the expected exit status is 3.
  fault_set_reporters({[] { reg_read32(U(UNBACKED)); }, nullptr});
  int status = -1;
  const std::string out = output_of([&] {
    try {
      reg_read32(U(P) + 2);
    } catch (const firmware::Exit& e) {
      status = e.status;
    }
  });
  EXPECT_EQ(status, 3);
  EXPECT_NE(out.find("\nNESTED EXCEPTION #1 (vid 0) at EPC: "), std::string::npos) << out;
  // Searching again just past the first "NESTED" must find nothing, so the nested line appears
  // exactly once.
  EXPECT_EQ(out.find("NESTED", out.find("NESTED") + 1), std::string::npos) << "one line only";
}

// Kinds the model never raises, from a record built by hand: the report's own lines for them.
TEST_F(FaultTest, TheReportOfKindsTheModelDoesNotRaise) {
  struct Case {
    const char* name;
    uint64_t exc, cause, epc, err_epc, badvaddr;
    const char* report;
  };
  const Case cases[] = {
      {"breakpoint", 3, 0x24, 0xA800000020800010, 0, 0xA800000020800010,
       "\nException: <Breakpoint>\n"
       "Status register: 0x24000082<CU1,FR,IPL=8,KX,MODE=KERNEL,EXL>\n"
       "Cause register: 0x24<CE=0,EXC=BREAK>\n"
       "Exception PC: 0xa800000020800010, Exception RA: 0x0\n"
       "Breakpoint exception at address 0xa800000020800010\n"},
      {"non-maskable interrupt", 6, 0x400, 0xA800000020800020, 0xFFFFFFFFBFC00000, 0,
       "\nException: <NMI>\n"
       "Status register: 0x24000082<CU1,FR,IPL=8,KX,MODE=KERNEL,EXL>\n"
       "Error EPC: 0xffffffffbfc00000\n"
       "Cause register: 0x400<CE=0,IP3,EXC=INT>\n"
       "Exception PC: 0xa800000020800020, Exception RA: 0x0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    Gpda& g = gen_pda(0);
    g.notfirst = 0;  // a halted report before leaves it counted
    g.exc = c.exc;
    g.cause = c.cause;
    g.epc = c.epc;
    g.err_epc = c.err_epc;
    g.badvaddr = c.badvaddr;
    g.sr = 0x24000082;
    // RA is zeroed so that the "Exception RA: 0x0" line is fixed.
    excep_regs(0)[R_RA] = 0;
    EXPECT_EQ(output_of(show_fault), c.report);
    EXPECT_EQ(g.notfirst, 0u);
    // An NMI (exc 6) records ErrorEPC as its first EPC; every other kind records EPC.
    EXPECT_EQ(g.first_epc, c.exc == 6 ? c.err_epc : c.epc);
  }
}

TEST_F(FaultTest, AHandlerInstalledForACodeRunsInsteadAndTheOperationIsRetried) {
  // The lambda captures nothing so that it can convert to a function pointer, which is why the
  // counter is static.
  static int calls;
  calls = 0;
  // The handler maps the page the access missed: the retried access then succeeds.
  int64_t (*mapper)() = [] {
    ++calls;
    // After reset the read of PAGE misses; this mapping makes the retried read reach P.
    map_page(0x16);
    return int64_t{0};
  };
  reset();
  // The word written at P is what the retried read through PAGE must return.
  reg_write32(U(P), 0x5EED);
  ASSERT_EQ(install_handler(code_address(mapper), 0x102), 0);
  EXPECT_EQ(reg_read32(PAGE), 0x5EEDu);
  EXPECT_EQ(calls, 1);
  // After the handler returns and the read is retried, SR holds KAV_SR again.
  EXPECT_EQ(get_sr(), KAV_SR) << "Status is as before the exception";
  EXPECT_EQ(remove_handler(0x102), 0);
}

TEST_F(FaultTest, HandlerIndicesOutsideTheTablesAreRefused) {
  struct Case {
    uint64_t index;
    const char* message;
  };
  // The messages show the index ranges: 0x1xx goes to FaultTbl, 0x2xx to IntTbl and 0x5xx to
  // CacheErrTbl, while 0x3xx fits no table. Indices are printed in hex without a 0x prefix.
  const Case cases[] = {
      {0x100, "Bad install index into FaultTbl: 100\n"},  {0x120, "Bad install index into FaultTbl: 120\n"},
      {0x208, "Bad install index into IntTbl: 208\n"},    {0x503, "Bad install index into CacheErrTbl: 503\n"},
      {0x300, "Bad install index into fault tables: 300\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(output_of([&] { EXPECT_EQ(install_handler(0x1000, c.index), 1); }), c.message);
  }
  // 0x101 is an accepted index, so only the handler address 0x1002, which is not a multiple of 4,
  // causes the refusal.
  EXPECT_EQ(output_of([] { EXPECT_EQ(install_handler(0x1002, 0x101), 1); }),
            "Bad install handler address. Not word aligned\nAddress 1002\n");
  EXPECT_EQ(output_of([] { EXPECT_EQ(remove_handler(0x100), 1); }), "Bad remove index into FaultTbl: 100\n");
}

}  // namespace
}  // namespace kavtest
