// The floating-point unit: each operation's result, FCSR and trap; FR modes; Coprocessor
// Unusable; rounding that never fuses a multiply into an add.
#include <gtest/gtest.h>

#include <functional>

#include "machine/cpu.h"
#include "machine/fpu.h"
#include "processor_fixture.h"

namespace kavtest {
namespace {

using machine::FpOp;
using FpuTest = MachineTest;

constexpr uint32_t FP_SETUP = 0x34000080;  // CU1, CU0, FR: 32 double registers
// Placed in f0 before each case; a trapping case must leave it unchanged.
constexpr uint64_t SENTINEL = 0x5EAF00D5EAF00D00;
// ENABLES is the five trap-enable bits, and FS is the flush bit (bit 24) that the flush cases set.
constexpr uint32_t ENABLES = 0xF80, FS = 1u << 24;
// Rounding modes go in FCSR bits 1..0, and the rounding cases OR them into the FCSR they expect.
constexpr uint32_t RN = 0, RZ = 1, RP = 2, RM = 3;
constexpr uint64_t ONE_S = 0x3F800000, TWO_S = 0x40000000, HALF_S = 0x3F000000, INF_S = 0x7F800000,
                   MAX_S = 0x7F7FFFFF, MIN_NORMAL_S = 0x00800000, DENORMAL_S = 0x00000002;
constexpr uint64_t ONE_D = 0x3FF0000000000000;

struct Case {
  const char* name;
  FpOp op;
  uint64_t a, b;
  uint32_t fcsr_before;
  uint64_t result;  // ignored when it traps: the destination must keep its value
  uint32_t fcsr_after;
  bool trap;
};

// Expected FCSR values combine the cause bits (17..12), the flag bits (6..2) and the condition bit
// C (0x800000). For example, x / 0 gives 0x8020 (divide-by-zero cause plus flag), and overflow
// gives 0x5014 (overflow and inexact causes plus flags). 0x3F07C becomes 0x7C because each
// operation rewrites the cause bits and keeps the flags.
const Case kCases[] = {
    {"exact add", FpOp::ADD_S, ONE_S, ONE_S, 0, TWO_S, 0, false},
    {"add overwrites cause, keeps flags", FpOp::ADD_S, ONE_S, ONE_S, 0x3F07C, TWO_S, 0x7C, false},
    {"x / 0", FpOp::DIV_S, 0x48A2C2A0, 0, 0, INF_S, 0x8020, false},
    {"inexact conversion", FpOp::CVT_S_W, 0xDEADBEEF, 0, 0, 0xCE054904, 0x1004, false},
    {"overflow", FpOp::ADD_S, MAX_S, MAX_S, 0, INF_S, 0x5014, false},
    {"0 / 0: default NaN", FpOp::DIV_S, 0, 0, 0, 0x7FBFFFFF, 0x10040, false},
    {"0 / 0 double: default NaN", FpOp::DIV_D, 0, 0, 0, 0x7FF7FFFFFFFFFFFF, 0x10040, false},
    {"0 / 0 with traps enabled", FpOp::DIV_S, 0, 0, ENABLES, 0, 0x10F80, true},
    {"an inexact trap", FpOp::CVT_S_W, 0xDEADBEEF, 0, 0x80, 0, 0x1080, true},
    {"a disabled trap does not fire", FpOp::DIV_S, ONE_S, 0, 0xB80, INF_S, 0x8BA0, false},
    {"denormal operand: unimplemented", FpOp::DIV_S, MIN_NORMAL_S, DENORMAL_S, ENABLES, 0, 0x20F80, true},
    {"denormal operand traps whatever the enables", FpOp::ADD_S, DENORMAL_S, ONE_S, 0, 0, 0x20000, true},
    {"FS flushes a denormal operand", FpOp::DIV_S, MIN_NORMAL_S, DENORMAL_S, FS, INF_S, FS | 0x8020, false},
    {"tiny result: unimplemented", FpOp::MUL_S, MIN_NORMAL_S, HALF_S, 0, 0, 0x20000, true},
    {"FS flushes a tiny result", FpOp::MUL_S, MIN_NORMAL_S, HALF_S, FS, 0, FS | 0x300C, false},
    {"signalling NaN operand", FpOp::ADD_S, 0x7FC00000, ONE_S, 0, 0x7FBFFFFF, 0x10040, false},
    {"quiet NaN operand", FpOp::ADD_S, 0x7FBFFFFF, ONE_S, 0, 0x7FBFFFFF, 0, false},
    {"1/3 round to nearest", FpOp::DIV_S, ONE_S, 0x40400000, RN, 0x3EAAAAAB, RN | 0x1004, false},
    {"1/3 round toward zero", FpOp::DIV_S, ONE_S, 0x40400000, RZ, 0x3EAAAAAA, RZ | 0x1004, false},
    {"1/3 round up", FpOp::DIV_S, ONE_S, 0x40400000, RP, 0x3EAAAAAB, RP | 0x1004, false},
    {"1/3 round down", FpOp::DIV_S, ONE_S, 0x40400000, RM, 0x3EAAAAAA, RM | 0x1004, false},
    {"a tie rounds to even", FpOp::ADD_S, ONE_S, 0x33800000, RN, ONE_S, RN | 0x1004, false},
    {"the same tie rounds up", FpOp::ADD_S, ONE_S, 0x33800000, RP, 0x3F800001, RP | 0x1004, false},
    {"trunc of a quotient", FpOp::TRUNC_W_D, 0xC0C0A92088800000, 0, 0, 0xFFFFDEAE, 0x1004, false},
    {"trunc of NaN", FpOp::TRUNC_W_S, 0x7FC00000, 0, 0, 0x7FFFFFFF, 0x10040, false},
    {"trunc out of range", FpOp::TRUNC_W_D, 0x41E65A0BC0000000, 0, 0, 0x7FFFFFFF, 0x10040, false},
    {"a + a", FpOp::ADD_D, 0xC1C0A92088800000, 0xC1C0A92088800000, 0, 0xC1D0A92088800000, 0, false},
    {"a * 2", FpOp::MUL_D, 0xC1C0A92088800000, 0x4000000000000000, 0, 0xC1D0A92088800000, 0, false},
    {"abs", FpOp::ABS_D, 0xC000000000000000, 0, 0, 0x4000000000000000, 0, false},
    {"neg", FpOp::NEG_S, ONE_S, 0, 0, 0xBF800000, 0, false},
    {"single to double is exact", FpOp::CVT_D_S, 0x3FC00000, 0, 0, 0x3FF8000000000000, 0, false},
    {"double to single overflows", FpOp::CVT_S_D, 0x7E37E43C8800759C, 0, 0, INF_S, 0x5014, false},
    {"integer to double", FpOp::CVT_D_W, 0xFFFFFFFF, 0, 0, 0xBFF0000000000000, 0, false},
    {"c.lt true", FpOp::C_LT_S, ONE_S, TWO_S, 0, 1, 0x800000, false},
    {"c.le false clears C", FpOp::C_LE_S, TWO_S, ONE_S, 0x800000, 0, 0, false},
    {"c.le equal", FpOp::C_LE_D, ONE_D, ONE_D, 0, 1, 0x800000, false},
    {"c.lt of NaN is invalid", FpOp::C_LT_D, 0x7FF7FFFFFFFFFFFF, ONE_D, 0x800000, 0, 0x10040, false},
    {"c.lt of NaN traps when enabled", FpOp::C_LT_S, 0x7FBFFFFF, ONE_S, 0x800800, 0, 0x810800, true},
};

TEST_F(FpuTest, EachOperationSetsItsResultFcsrAndTrap) {
  boot();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    set_sr(FP_SETUP);
    SetFPSR(c.fcsr_before);
    fp::dmtc1(0, SENTINEL);
    uint64_t result = 0;
    // trapped yields the exception that the operation raised, or nothing when it completed.
    auto e = trapped([&] { result = fp::on_registers(c.op, c.a, c.b); });
    // FCSR is checked on both paths, because a trap still records its cause bits.
    EXPECT_EQ(GetFPSR(), c.fcsr_after);
    if (c.trap) {
      ASSERT_TRUE(e);
      EXPECT_EQ(e->code, sim::EXC_FPE);
      // Cause code 15 is the floating-point trap, the same code the fault test expects.
      EXPECT_EQ((get_cause() >> 2) & 0x1F, 15u);
      EXPECT_EQ(fp::dmfc1(0), SENTINEL) << "a trapping operation writes nothing but the cause";
    } else {
      ASSERT_FALSE(e);
      EXPECT_EQ(result, c.result);
    }
  }
}

TEST_F(FpuTest, MultiplyAndAddRoundSeparately) {
  boot();
  set_sr(FP_SETUP);
  SetFPSR(0);
  // x * x = 1 + 2^-26 + 2^-54 rounds to 1 + 2^-26; a fused multiply-add would keep 2^-54.
  const SimDouble x = SimDouble::from_bits(0x3FF0000002000000), y = SimDouble::from_bits(0x3FF0000004000000);
  EXPECT_EQ((x * x - y).bits(), 0u);
  // 0x4 is the inexact flag, left by the multiply's rounding with no cause bit set.
  EXPECT_EQ(GetFPSR(), 0x4u) << "no cause: the subtraction was exact; the multiply's inexact stays a flag";
  const SimDouble a = SimDouble::from_int(-559038737), two = SimDouble::from_int(2);
  EXPECT_EQ((a + a).bits(), (a * two).bits());
  // -559038737 / 65536 = -8530.2..., which truncates toward zero to -8530.
  EXPECT_EQ((a / SimDouble::from_int(65536)).trunc(), -8530);
  EXPECT_TRUE(SimDouble::from_int(1) < two);
  EXPECT_EQ(SimFloat::from(SimDouble::from_int(3)).bits(), 0x40400000u);
  EXPECT_EQ(SimDouble::from(SimFloat::from_bits(0x3FC00000)).bits(), 0x3FF8000000000000u);
}

TEST_F(FpuTest, RegisterModesPairOrWidenTheRegisters) {
  boot();
  set_sr(FP_SETUP);
  for (unsigned r = 0; r < 32; ++r) fp::mtc1(r, r);
  for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(fp::mfc1(r), r) << "FR = 1: 32 registers";
  // With FR = 1, a 64-bit write to f5 leaves its low word 0x22222222 for the 32-bit read.
  fp::dmtc1(5, 0x1111111122222222);
  EXPECT_EQ(fp::mfc1(5), 0x22222222u);
  set_sr(FP_SETUP & ~SR_FR);
  fp::mtc1(2, 0xAAAAAAAA);
  fp::mtc1(3, 0xBBBBBBBB);
  EXPECT_EQ(fp::dmfc1(2), 0xBBBBBBBBAAAAAAAAu) << "FR = 0: odd is the high half of the even register";
  // With FR = 0, odd registers only hold high halves, so a 64-bit move to f3 and an add_d naming
  // f1 each raise a reserved-instruction exception.
  auto e = trapped([] { fp::dmtc1(3, 0); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, sim::EXC_RI);
  e = trapped([] { fp::add_d(1, 2, 4); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, sim::EXC_RI);
}

TEST_F(FpuTest, WithoutCu1EveryFloatingPointOperationIsUnusable) {
  boot();
  set_sr(FP_SETUP);
  // FCSR is set while CU1 is enabled; the end of the test checks that none of the traps changed
  // it.
  SetFPSR(0x3);
  // 0x80 leaves CU1 clear, so each operation below raises Coprocessor Unusable.
  set_sr(0x80);
  const std::function<void()> ops[] = {
      [] { GetFPSR(); },          [] { SetFPSR(0); },           [] { fp::mtc1(0, 1); },
      [] { fp::dmfc1(0); },       [] { fp::add_s(0, 2, 4); },   [] { fp::c_lt_d(0, 2); },
      [] { fp::lwc1(0, U(0x21000000)); }, [] { (void)(SimDouble::from_bits(0) + SimDouble::from_bits(0)); },
  };
  for (const auto& op : ops) {
    auto e = trapped(op);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, sim::EXC_CPU);
    // The CE field, Cause bits 29..28, names the coprocessor that was unusable.
    EXPECT_EQ(get_cause() >> 28 & 3, 1u) << "CE names coprocessor 1";
    // SR is set back to 0x80 before the next operation, so each one starts from the same state.
    set_sr(0x80);
  }
  set_sr(FP_SETUP);
  EXPECT_EQ(GetFPSR(), 0x3u);
}

TEST_F(FpuTest, LoadsAndStoresGoThroughMemoryAndLeaveFcsrAlone) {
  boot();
  set_sr(FP_SETUP);
  SetFPSR(0x1004);
  reg_write64(U(0x21000000), 0x400921FB54442D18);
  fp::ldc1(6, C(0x21000000));
  fp::sdc1(6, U(0x21000010));
  // The word at +4 is the low half 0x54442D18 of the stored double, so memory holds the high word
  // first.
  fp::lwc1(7, U(0x21000004));
  fp::swc1(7, C(0x21000020));
  EXPECT_EQ(reg_read64(U(0x21000010)), 0x400921FB54442D18u);
  EXPECT_EQ(reg_read32(C(0x21000020)), 0x54442D18u);
  EXPECT_EQ(GetFPSR(), 0x1004u);
  // The address is 2 bytes off word alignment, so the load raises an address error on load, and f7
  // keeps the value loaded earlier.
  auto e = trapped([] { fp::lwc1(7, U(0x21000002)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, sim::EXC_ADEL);
  EXPECT_EQ(fp::mfc1(7), 0x54442D18u);
}

}  // namespace
}  // namespace kavtest
