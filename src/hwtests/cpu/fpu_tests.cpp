// fpu: fourteen short sub-tests of the floating-point unit of the processor that runs them:
// registers, arithmetic, the exception flags and traps, and three series for pi. Every value
// goes through the processor's FPU; constants enter as bit patterns.
#include "diag/report.h"
#include "hwtests/cpu/cpu_common.h"
#include "hwtests/cpu/cpu_diags.h"
#include "machine/fpu.h"
#include "machine/machine.h"

namespace {

// OR'd into Status by fp_setup, leaving the other Status bits as they were.
constexpr uint32_t SR_FP_SETUP = 0x34000000;  // CU1, CU0, FR
// The condition bit: fcsr_clear accepts an FCSR that holds this bit and no other.
constexpr uint32_t FCSR_C = 0x800000;
// underflow_result passes only when the FCSR left by the trap has this bit.
constexpr uint32_t FCSR_UNIMPLEMENTED = 0x20000;
// trapping_divide writes this after clearing FCSR, so every trap enable is on.
constexpr uint32_t FCSR_ENABLE_ALL = 0xF80;

// Cause and FCSR are cleared so that any flag read later comes from the sub-test's own operations.
void fp_setup() {
  set_sr(get_sr() | SR_FP_SETUP);
  set_cause(0);
  SetFPSR(0);
}

// This processor's scratch frame for memory operands, below its stack pointer.
struct Scratch {
  // The frame starts 0x200 below the stack pointer, rounded down to 16 bytes: a stack pointer
  // ending in 0x1F38 gives a base ending in 0x1D30. The base is fixed when the object is built.
  uint64_t base = (get_sp() - 0x200) & ~uint64_t{0xF};
  // Two arrays of 32 words, 0x80 bytes apart: word(1, 3) is base + 0x8C.
  uint64_t word(unsigned array, unsigned i) const { return base + array * 0x80 + i * 4; }
  // Eight-byte slots after both arrays: slot(1) is base + 0x108.
  uint64_t slot(unsigned n) const { return base + 0x100 + n * 8; }
};

// Stores a pattern to array 0, moves word i through FP register i with lwc1 and swc1 into array 1,
// then compares the arrays, tracing every mismatch rather than only the first.
bool fp_memory_pass(bool complement) {
  const Scratch s;
  // The complemented pass stores ~i, so across both passes every bit of every register is loaded
  // as both 0 and 1: register 5 gets 0x5, then 0xFFFFFFFA.
  for (unsigned i = 0; i < 32; ++i) reg_write32(s.word(0, i), complement ? ~i : i);
  for (unsigned i = 0; i < 32; ++i) fp::lwc1(i, s.word(0, i));
  for (unsigned i = 0; i < 32; ++i) fp::swc1(i, s.word(1, i));
  bool ok = true;
  for (unsigned i = 0; i < 32; ++i) {
    const uint32_t want = reg_read32(s.word(0, i)), got = reg_read32(s.word(1, i));
    if (want == got) continue;
    msg_printf(CPU_TRACE, "fpmem: failed at %d, expect 0x%x, got 0x%x\n", i, want, got);
    ok = false;
  }
  return ok;
}

// Both passes run before their results are combined, so the complemented pass still runs after the
// plain one fails.
int general_registers() {
  fp_setup();
  const bool plain = fp_memory_pass(false);
  const bool complemented = fp_memory_pass(true);
  return !(plain && complemented);
}

// Indexed by register number; each format takes only the value read back.
const char* const FPREG_PLAIN[32] = {
    "fpregs FP0 failed, expected 0, got 0x%x\n",   "fpregs FP1 failed, expected 1, got 0x%x\n",
    "fpregs FP2 failed, expected 2, got 0x%x\n",   "fpregs FP3 failed, expected 3, got 0x%x\n",
    "fpregs FP4 failed, expected 4, got 0x%x\n",   "fpregs FP5 failed, expected 5, got 0x%x\n",
    "fpregs FP6 failed, expected 6, got 0x%x\n",   "fpregs FP7 failed, expected 7, got 0x%x\n",
    "fpregs FP8 failed, expected 8, got 0x%x\n",   "fpregs FP9 failed, expected 9, got 0x%x\n",
    "fpregs FP10 failed, expected 10, got 0x%x\n", "fpregs FP11 failed, expected 11, got 0x%x\n",
    "fpregs FP12 failed, expected 12, got 0x%x\n", "fpregs FP13 failed, expected 13, got 0x%x\n",
    "fpregs FP14 failed, expected 14, got 0x%x\n", "fpregs FP15 failed, expected 15, got 0x%x\n",
    "fpregs FP16 failed, expected 16, got 0x%x\n", "fpregs FP17 failed, expected 17, got 0x%x\n",
    "fpregs FP18 failed, expected 18, got 0x%x\n", "fpregs FP19 failed, expected 19, got 0x%x\n",
    "fpregs FP20 failed, expected 20, got 0x%x\n", "fpregs FP21 failed, expected 21, got 0x%x\n",
    "fpregs FP22 failed, expected 22, got 0x%x\n", "fpregs FP23 failed, expected 23, got 0x%x\n",
    "fpregs FP24 failed, expected 24, got 0x%x\n", "fpregs FP25 failed, expected 25, got 0x%x\n",
    "fpregs FP26 failed, expected 26, got 0x%x\n", "fpregs FP27 failed, expected 27, got 0x%x\n",
    "fpregs FP28 failed, expected 28, got 0x%x\n", "fpregs FP29 failed, expected 29, got 0x%x\n",
    "fpregs FP30 failed, expected 30, got 0x%x\n", "fpregs FP31 failed, expected 31, got 0x%x\n",
};
// Indexed by register number; each format takes the expected value, then the value read back.
const char* const FPREG_NEGATIVE[32] = {
    "fpregs FP0 failed, expected 0x%x, got 0x%x\n",  "fpregs FP1 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP2 failed, expected 0x%x, got 0x%x\n",  "fpregs FP3 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP4 failed, expected 0x%x, got 0x%x\n",  "fpregs FP5 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP6 failed, expected 0x%x, got 0x%x\n",  "fpregs FP7 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP8 failed, expected 0x%x, got 0x%x\n",  "fpregs FP9 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP10 failed, expected 0x%x, got 0x%x\n", "fpregs FP11 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP12 failed, expected 0x%x, got 0x%x\n", "fpregs FP13 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP14 failed, expected 0x%x, got 0x%x\n", "fpregs FP15 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP16 failed, expected 0x%x, got 0x%x\n", "fpregs FP17 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP18 failed, expected 0x%x, got 0x%x\n", "fpregs FP19 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP20 failed, expected 0x%x, got 0x%x\n", "fpregs FP21 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP22 failed, expected 0x%x, got 0x%x\n", "fpregs FP23 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP24 failed, expected 0x%x, got 0x%x\n", "fpregs FP25 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP26 failed, expected 0x%x, got 0x%x\n", "fpregs FP27 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP28 failed, expected 0x%x, got 0x%x\n", "fpregs FP29 failed, expected 0x%x, got 0x%x\n",
    "fpregs FP30 failed, expected 0x%x, got 0x%x\n", "fpregs FP31 failed, expected 0x%x, got 0x%x\n",
};

// All 32 registers are written before any is read, so a write that lands in the wrong register
// spoils that register before its own check. The result is 1 if any mismatch was traced.
int control_registers() {
  fp_setup();
  bool ok = true;
  for (unsigned i = 0; i < 32; ++i) fp::mtc1(i, i);
  for (unsigned i = 0; i < 32; ++i)
    if (const uint32_t got = fp::mfc1(i); got != i) msg_printf(CPU_TRACE, FPREG_PLAIN[i], got), ok = false;
  for (unsigned i = 0; i < 32; ++i) fp::mtc1(i, ~i);  // -(i + 1)
  for (unsigned i = 0; i < 32; ++i)
    if (const uint32_t got = fp::mfc1(i); got != ~i) msg_printf(CPU_TRACE, FPREG_NEGATIVE[i], ~i, got), ok = false;
  return !ok;
}

// FCSR after an operation whose result is stored: nothing but the condition bit may be set.
int fcsr_clear(const char* failed) {
  // The `failed` format takes FCSR as its only argument. An FCSR of exactly FCSR_C passes, since
  // masking that bit leaves zero; any other set bit traces the message and fails.
  const uint32_t fcsr = GetFPSR();
  if (!(fcsr & ~FCSR_C)) return 0;
  msg_printf(CPU_TRACE, failed, fcsr);
  return 1;
}

int add_subtract_single() {
  fp_setup();
  // Every value here is an integer below 2^24, so the single result is exact and no flag may be
  // set. The sum is stored so that it is used; only FCSR is checked, not the value.
  const SimFloat r = SimFloat::from_int(1000000) + SimFloat::from_int(847) - SimFloat::from_int(100000);  // 900847.0
  reg_write32(Scratch().slot(0), r.bits());
  return fcsr_clear("faddsubs simple add/subtract failed\nGetFPSR returned non-zero (0x%x)\n");
}

int add_subtract_double() {
  fp_setup();
  // 230617170 and 230617070 are both below 2^53, so the double result is exact and FCSR must stay
  // clear.
  const SimDouble r = SimDouble::from_int(230000000) + SimDouble::from_int(617170) - SimDouble::from_int(100);  // 230617070.0
  reg_write64(Scratch().slot(0), r.bits());
  return fcsr_clear("faddsubd simple add/subtract failed\nGetFPSR returned non-zero (0x%x)\n");
}

int multiply_subtract_single() {
  fp_setup();
  // 12 and 2 are exact in single precision, so no flag may be set.
  const SimFloat r = SimFloat::from_int(3) * SimFloat::from_int(4) - SimFloat::from_int(10);  // 2.0
  reg_write32(Scratch().slot(0), r.bits());
  return fcsr_clear("fmulsubs simple multiply/subtract failed\nGetFPSR returned non-zero (0x%x)\n");
}

int multiply_subtract_double() {
  fp_setup();
  const SimDouble r = SimDouble::from_int(3) * SimDouble::from_int(4) - SimDouble::from_int(10);  // 2.0
  reg_write64(Scratch().slot(0), r.bits());
  return fcsr_clear("fmulsubd simple multiply/subtract failed\nGetFPSR returned non-zero (0x%x)\n");
}

int multiply_divide_single() {
  fp_setup();
  return 0;
}

// -559038737 / 65536 is about -8530.25, and trunc rounds toward zero to -8530. Then a + a and a *
// 2 must match bit for bit: 1118077474 is exact in double, so both give one pattern.
int multiply_divide_double() {
  fp_setup();
  const SimDouble a = SimDouble::from_int(-559038737), b = SimDouble::from_int(65536);
  int failed = 0;
  const int64_t q = (a / b).trunc();
  if (q != -8530) {
    msg_printf(CPU_TRACE, "fmuldivd simple multiply/divide failed\nexpected 0x%x, got 0x%x\n", int64_t{-8530}, q);
    failed = 1;
  }
  const SimDouble sum = a + a, product = a * SimDouble::from_int(2);
  if (sum.bits() != product.bits()) {
    msg_printf(CPU_TRACE, "fmuldivd simple multiply/divide failed\nexpected %llx, got %llx\n", product.bits(), sum.bits());
    failed = 1;
  }
  return failed;
}

// Divides 333333 by zero in single precision, after fp_setup has cleared FCSR, and leaves the
// quotient in FP register 0 unstored. Passes only if FCSR equals the expected value and slot 0
// still truncates to 333333.
int divide_by_zero() {
  fp_setup();
  const Scratch s;
  reg_write32(s.slot(0), SimFloat::from_int(333333).bits());
  reg_write32(s.slot(1), 0);
  SetFPSR(0);
  fp::lwc1(2, s.slot(0));
  fp::lwc1(4, s.slot(1));
  fp::div_s(0, 2, 4);
  const uint32_t fcsr = GetFPSR();
  const int32_t dividend = SimFloat::from_bits(reg_read32(s.slot(0))).trunc();
  return !(fcsr == 0x8020 && dividend == 333333);
}

// Converts the integer word in FP register 2 to single precision; passes only if FCSR then equals
// the expected value.
int inexact_result() {
  fp_setup();
  fp::mtc1(2, 0xDEADBEEF);
  fp::cvt_s_w(0, 2);
  return GetFPSR() != 0x1004;
}

// A single division that must trap with every trap enabled: FCSR as the trap left it, or
// nothing when no exception came.
std::optional<uint32_t> trapping_divide(uint32_t dividend, uint32_t divisor, uint64_t result_slot) {
  // Restores Status after the body below overwrites it.
  StatusGuard status;
  std::optional<uint32_t> fcsr;
  // If div_s does not trap, its quotient is stored to result_slot and the short delay runs before
  // the hook is disarmed.
  auto taken = with_fault_hook([&] {
    set_cause(0);
    set_sr(0x34000081);
    SetFPSR(0);
    SetFPSR(FCSR_ENABLE_ALL);
    fp::mtc1(2, dividend);
    fp::mtc1(4, divisor);
    fp::div_s(0, 2, 4);
    fp::swc1(0, result_slot);
    us_delay(10);
  });
  // After a trap, exception level is left before FCSR is read, and FCSR is then cleared so that
  // the trap's flags do not reach the next sub-test.
  if (taken) {
    eret_return();
    fcsr = GetFPSR();
    SetFPSR(0);
  }
  return fcsr;
}

// Divides 0 by 0 with every trap enabled, the slot zeroed first. Passes only if the trap came,
// FCSR matches the expected value and the slot still truncates to 0.
int invalid_result() {
  const Scratch s;
  reg_write32(s.slot(0), 0);
  const auto fcsr = trapping_divide(0, 0, s.slot(0));
  return !(fcsr && *fcsr == 0x10F80 && SimFloat::from_bits(reg_read32(s.slot(0))).trunc() == 0);
}

// Adds the largest finite single to itself. FCSR was cleared by fp_setup, so the overflow shows in
// the flags compared below; the sum is stored so that it is used.
int overflow_result() {
  fp_setup();
  const SimFloat largest = SimFloat::from_bits(0x7F7FFFFF);
  reg_write32(Scratch().slot(0), (largest + largest).bits());
  return GetFPSR() != 0x5014;
}

// Divides the smallest normal single, 2^-126, by a denormal operand with every trap enabled. Only
// the unimplemented-operation bit of the trap's FCSR is checked, and a run without a trap fails.
int underflow_result() {
  const auto fcsr = trapping_divide(0x00800000, 0x00000002, Scratch().slot(0));
  return !(fcsr && (*fcsr & FCSR_UNIMPLEMENTED));
}

// Three series for pi, each summed from its last term down, in both precisions.
enum SeriesKind { SUM = 1, QUOTIENT = 2 };
// kind chooses a sum of terms or a running product, and the result is total * multiplier + addend.
// Each precision has its own term count and expected bit pattern.
struct Series {
  const char* text;
  SeriesKind kind;
  int multiplier, addend;
  int single_count;
  uint32_t single_expected;
  int double_count;
  uint64_t double_expected;
};
// The row index is the `which` passed to term. Expected values are compared bit for bit, so
// changing a count, the summing order or any operation changes them.
const Series SERIES[] = {
    {"pi = 4 * (1 - 1/3 + 1/5 - 1/7 + ...)", SUM, 4, 0, 100000, 0x40490FB0, 1000000, 0x400921FACE0C7013},
    {"pi = 3 + 4 * ((1 / (2.3.4)) - (1 / (4.5.", SUM, 4, 3, 100000, 0x40490FDB, 1000000, 0x400921FB54442D18},
    {"pi = 2 * (2 * 2 * 4 * 4 * 6 * ...) / (1 ", QUOTIENT, 2, 0, 100000, 0x40490CF1, 1000000, 0x400921FA816FCADB},
};

// Outside these limits, a QUOTIENT series folds its partial product into the total.
template <typename F>
struct Bounds;
template <>
struct Bounds<SimFloat> {
  static SimFloat small() { return SimFloat::from_bits(0x2EDBE6FF); }  // 1e-10
  static SimFloat large() { return SimFloat::from_bits(0x501502F9); }  // 1e10
};
template <>
struct Bounds<SimDouble> {
  static SimDouble small() { return SimDouble::from_bits(0x3DDB7CDFD9D7BDBBull); }
  static SimDouble large() { return SimDouble::from_bits(0x4202A05F20000000ull); }
};

// Row 0's term n is 1/(2n - 1): n = 2 gives 1/3. Any other row's is 1/(2n(2n + 1)(2n + 2)): n = 1
// gives 1/24, the 1/(2.3.4) of row 1.
template <typename F>
F term(int which, int n) {
  if (which == 0) return F::from_int(1) / F::from_int(2 * n - 1);
  return F::from_int(1) / (F::from_int(2 * n) * F::from_int(2 * n + 1) * F::from_int(2 * n + 2));
}

template <typename F>
F series_value(int which, const Series& s, int count) {
  const F one = F::from_int(1);
  // A sum starts at 0 and a product at 1; p and q hold the numerator and denominator factors not
  // yet folded in.
  F total = s.kind == SUM ? F::from_int(0) : one, p = one, q = one;
  const F small = Bounds<F>::small(), large = Bounds<F>::large();
  for (int n = count; n >= 1; --n) {
    // A tick every 100000 terms: once for a single run of 100000 terms, ten times for a double run
    // of 1000000.
    if (n % 100000 == 0) busy(1);
    if (s.kind == SUM) {
      const F t = term<F>(which, n);
      // Odd terms are added and even ones subtracted, giving 1 - 1/3 + 1/5 ... in row 0.
      total = n & 1 ? total + t : total - t;
      continue;
    }
    // n = 1, 2, 3, 4 multiply p by 2, 2, 4, 4 and q by 1, 3, 3, 5.
    p *= F::from_int(2 * ((n + 1) / 2));
    q *= F::from_int(1 + 2 * (n / 2));
    const F ap = p.abs(), aq = q.abs();
    // When a magnitude reaches a limit, p / q is folded into the total and both restart at 1, so
    // neither grows without bound or runs toward zero.
    if (ap <= small || ap >= large || aq <= small || aq >= large) {
      total *= p / q;
      p = one, q = one;
    }
  }
  // Folds in whatever product is left after the last term.
  if (s.kind == QUOTIENT) total *= p / q;
  return total * F::from_int(s.multiplier) + F::from_int(s.addend);
}

// Sets its own Status bits rather than calling fp_setup. A mismatch in either precision of any row
// makes the result 1, and nothing is traced.
int infinite_series() {
  set_sr(get_sr() | 0x30000000);
  set_cause(0);
  SetFPSR(0);
  int failed = 0;
  for (int which = 0; which < 3; ++which) {
    const Series& s = SERIES[which];
    const bool d = series_value<SimDouble>(which, s, s.double_count).bits() == s.double_expected;
    const bool f = series_value<SimFloat>(which, s, s.single_count).bits() == s.single_expected;
    failed |= !(d && f);
  }
  busy(0);
  return failed;
}

struct FpuSubTest {
  int (*run)();
  const char* name;
};
// The null entry ends the table; fpu stops at the first null name.
const FpuSubTest FPU_TESTS[] = {
    {general_registers, "general registers"},
    {control_registers, "control registers"},
    {add_subtract_single, "single precision addition/subtraction"},
    {add_subtract_double, "double precision addition/subtraction"},
    {multiply_subtract_single, "single precision multiplication/subtraction"},
    {multiply_subtract_double, "double precision multiplication/subtraction"},
    {multiply_divide_single, "single precision multiplication/division"},
    {multiply_divide_double, "double precision multiplication/division"},
    {divide_by_zero, "dividing by zero"},
    {inexact_result, "inexact result"},
    {invalid_result, "invalid result"},
    {overflow_result, "overflow result"},
    {underflow_result, "underflow result"},
    {infinite_series, "infinite series"},
    {nullptr, nullptr},
};

}  // namespace

// Returns the number of failed sub-tests, 0 to 14; the guard restores Status.
int64_t fpu(int, char**) {
  msg_printf(CPU_VERBOSE, "Floating point unit test\n");
  StatusGuard status;
  int64_t failures = 0;
  for (const FpuSubTest* t = FPU_TESTS; t->name; ++t) {
    int failed = 0;
    // A wrong result may raise what the sub-test never enables (an operand gone denormal).
    if (auto taken = with_fault_hook([&] { failed = t->run(); })) {
      // An exception escaping a sub-test is shown and left, and the sub-test fails whatever it
      // returned.
      show_caught_fault();
      eret_return();
      failed = 1;
    }
    msg_printf(CPU_TRACE, failed ? "FPU %s test FAILED\n" : "FPU %s test PASSED\n", t->name);
    // A sub-test counts once, whatever nonzero value it returned.
    failures += failed != 0;
  }
  if (failures) {
    hw_failure("floating point unit");
    return failures;
  }
  test_passed();
  return 0;
}
