/*
 * Four processor commands, bound as string commands by the rows at the end. One lists the Status
 * and Cause registers, one turns on the floating-point coprocessor with every trap enabled, and
 * one is a self-test that provokes a trapped 0.0/0.0 and recovers from it. The last waits for a
 * time built from microsecond, millisecond and second options.
 */
#include "interp/proccmds.h"

#include "diag/msg.h"
#include "interp/options.h"
#include "machine/cpu.h"
#include "machine/fpu.h"
#include "machine/machine.h"
#include "mp/mp.h"
#include "runtime/fault.h"
#include "runtime/guards.h"
#include "runtime/numbers.h"
#include "runtime/regdesc.h"

namespace {

constexpr uint32_t FP_ENABLE_ALL = 0xF80;  // FCSR enables: V, Z, O, U, I
// FCSR after 0.0 / 0.0 with every enable set: the invalid-operation cause, with or without the
// condition bit.
constexpr uint32_t FP_INVALID_TRAPPED = 0x10F80, FP_INVALID_TRAPPED_C = 0x810F80;
// The bit pattern of single-precision 0.0, moved into both operand registers of the division.
constexpr uint32_t ZERO_FLOAT = 0;

const char* role() { return kav_is_master() ? "MASTER" : "  slave"; }

int64_t do_printregs(int, char**) {
  msg_printf(ALWAYS, "\n    %s(v%d): SR %R, sp 0x%x\n", role(), cpuid(), get_sr(), status_desc, get_sp());
  msg_printf(ALWAYS, "    %s(v%d): Cause %R  (ignore IP8: the count/compare timer)\n", role(), cpuid(), get_cause(),
             cause_desc);
  return 0;
}

int64_t do_enable_fp(int, char**) {
  msg_printf(ALWAYS, "  _enable_fp: set C1 bit in SR\n");
  // set_sr returns the previous Status, which is printed at detail level.
  const uint32_t old = set_sr(get_sr() | SR_CU1);
  msg_printf(DETAIL, "  Original status register setting : %R\n", old, status_desc);
  msg_printf(DETAIL, "  Current SR setting: %R\n", get_sr(), status_desc);
  // The FCSR is cleared before the enables are written, so no earlier cause or flag survives.
  SetFPSR(0);
  SetFPSR(FP_ENABLE_ALL);
  return 0;
}

// A self-test of floating-point exception recovery: 0.0 / 0.0 with the invalid-operation trap
// enabled must come back through the recovery point with the invalid cause set. The processor's
// Status and FCSR are as before afterwards.
int64_t do_fp_dump(int, char**) {
  const int vid = cpuid();
  msg_printf(ALWAYS, "  _do_fp_dump(vid %d, sp 0x%x): dump pda\n", vid, get_sp());
  dump_pda(cpuid());
  const StatusGuard status(get_sr() | SR_CU1);
  // SetFPSR returns the old FCSR, which is restored after either path below.
  const uint32_t fcsr = SetFPSR(FP_ENABLE_ALL);
  try {
    // The hook is armed only while the division runs; the trap it raises comes back as FaultTaken.
    FaultHook armed;
    fp::mtc1(2, ZERO_FLOAT);
    fp::mtc1(4, ZERO_FLOAT);
    fp::div_s(0, 2, 4);
  } catch (const FaultTaken&) {
    // If the division does not trap, this block is skipped and only the completion line shows.
    eret_return();
    const uint32_t status = GetFPSR();
    msg_printf(ALWAYS, "vid %d awake in setjmp! FP stat : 0x%x, pda:\n", vid, status);
    dump_pda(cpuid());
    if (status != FP_INVALID_TRAPPED && status != FP_INVALID_TRAPPED_C)
      msg_printf(ALWAYS, "FPU isn't FPUINVALID (0x%x)\n", status);
  }
  SetFPSR(fcsr);
  msg_printf(ALWAYS, "Completed fp_dump!\n");
  return 0;
}

int64_t do_kav_delay(int argc, char** argv) {
  optlist options;
  if (int r = get_options(argc, argv, "u:m:s:", &options)) {
    msg_printf(USER_ERR, "%s: bad option or argument (error %d)\n", "kav_delay", r);
    return r;
  }
  if (options.count == 0) {
    msg_printf(USER_ERR, "%s: must specify delay duration\n", "kav_delay");
    return -3;
  }
  uint32_t total = 0;
  for (int i = 0; i < options.count; ++i) {
    const option_rec& o = options.options[i];
    int32_t n = 0;
    parse_num32(o.values[0], &n);
    if (n < 0) {
      msg_printf(USER_ERR, "%s: '%c's arg must be a positive integer\n", "kav_delay", o.letter);
      return -14;
    }
    // Each option scales its value to microseconds and the options add up: -m 2 -u 500 waits 2500
    // microseconds.
    const uint32_t unit = o.letter == 'u' ? 1 : o.letter == 'm' ? 1000 : 1000000;
    total += static_cast<uint32_t>(n) * unit;
  }
  us_delay(total);
  return 0;
}

}  // namespace

constinit const cmd_entry row_printregs = str_row("printregs", do_printregs, CT_STRCMD, "printregs");
constinit const cmd_entry row_enable_fp = str_row("enable_fp", do_enable_fp, CT_DEBUG_STR, "enable_fp");
constinit const cmd_entry row_fp_dump = str_row("fp_dump", do_fp_dump, CT_DEBUG_STR, "fp_dump");
constinit const cmd_entry row_kav_delay =
    str_row("kav_delay", do_kav_delay, CT_STRCMD, "kav_delay { -u USECS|-m MSECS|-s SECS }");
