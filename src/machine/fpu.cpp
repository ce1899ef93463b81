/*
 * Carries out the FP interface on the calling processor's simulated FPU. Every move, control
 * access and arithmetic call goes through operation. It charges the cycles and tries its body
 * once; when CU1 is off or the body fails, it hands sim::retrying a callback that sets the
 * exception code and runs the body again. on_registers stages operands in f2 and f4, computes into
 * f0 and returns the bits SimFp carries.
 */
#include "machine/fpu.h"

#include "machine/internal.h"
#include "machine/machine.h"
#include "isa/timing.h"

using sim::FpOp;

namespace {

// The interface's operation codes are the model's, one for one.
using Op = machine::FpOp;
// on_registers converts machine::FpOp to sim::FpOp with a static_cast, so an operation added to
// either enum needs its pair here for this check to cover it.
static_assert(machine::same_values<Op, FpOp>({{Op::ADD_S, FpOp::ADD_S}, {Op::SUB_S, FpOp::SUB_S}, {Op::MUL_S, FpOp::MUL_S},
                          {Op::DIV_S, FpOp::DIV_S}, {Op::ABS_S, FpOp::ABS_S}, {Op::NEG_S, FpOp::NEG_S},
                          {Op::ADD_D, FpOp::ADD_D}, {Op::SUB_D, FpOp::SUB_D}, {Op::MUL_D, FpOp::MUL_D},
                          {Op::DIV_D, FpOp::DIV_D}, {Op::ABS_D, FpOp::ABS_D}, {Op::NEG_D, FpOp::NEG_D},
                          {Op::CVT_S_W, FpOp::CVT_S_W}, {Op::CVT_D_W, FpOp::CVT_D_W}, {Op::CVT_S_D, FpOp::CVT_S_D},
                          {Op::CVT_D_S, FpOp::CVT_D_S}, {Op::TRUNC_W_S, FpOp::TRUNC_W_S},
                          {Op::TRUNC_W_D, FpOp::TRUNC_W_D}, {Op::C_LT_S, FpOp::C_LT_S}, {Op::C_LE_S, FpOp::C_LE_S},
                          {Op::C_LT_D, FpOp::C_LT_D}, {Op::C_LE_D, FpOp::C_LE_D}}));

// Coprocessor 1 must be usable; a processor stalled at its first FP operation stops here.
bool usable(sim::Cpu& c) {
  // The stall fault is checked before CU1, so a stalled processor stops at its first FP operation
  // even with the coprocessor disabled.
  if (__builtin_expect(c.faults.stall_on_fp, 0)) machine::the_machine().park();
  return c.cp0.status() & sim::cp0::SR_CU1;
}

bool raise_unless(sim::Fpu::Result r, sim::Exception& e) {
  if (r == sim::Fpu::OK) return true;
  // Any non-OK result other than TRAP is reported as Reserved Instruction.
  e.code = r == sim::Fpu::TRAP ? sim::EXC_FPE : sim::EXC_RI;
  return false;
}

bool unusable(sim::Exception& e) {
  e.code = sim::EXC_CPU;
  // Cause.CE names coprocessor 1 as the unusable one.
  e.ce = 1;
  return false;
}

// Runs `body` (which returns an Fpu result) as one FP operation: Coprocessor Unusable without
// CU1, a floating-point exception on a trap, Reserved Instruction on an odd double register in
// the FR = 0 mode. A handler that returns runs it again.
template <typename Body>
void operation(Body body) {
  sim::Cpu& c = machine::processor();
  // The cycles are charged once per call, before any check, and are not charged again when the
  // body is retried.
  c.tick(isa::cycles::OPERATION);
  // Without CU1 the body is not run here. After a failure the body runs again inside the retry, so
  // each body must give the same outcome when repeated.
  if (__builtin_expect(usable(c) && body(c) == sim::Fpu::OK, 1)) return;
  sim::retrying([&](uint64_t&, sim::Exception& e) {
    // CU1 is tested on every attempt, since a handler that returned may have changed Status.
    if (!usable(c)) return unusable(e);
    return raise_unless(body(c), e);
  });
}

void run(FpOp op, unsigned fd, unsigned fs, unsigned ft) {
  operation([&](sim::Cpu& c) { return c.fpu.execute(op, fd, fs, ft, c.fr()); });
}

// CVT_S_D and TRUNC_W_D read a double but produce a single or a word.
bool double_source(FpOp op) {
  switch (op) {
    case FpOp::ADD_D: case FpOp::SUB_D: case FpOp::MUL_D: case FpOp::DIV_D: case FpOp::ABS_D: case FpOp::NEG_D:
    case FpOp::CVT_S_D: case FpOp::TRUNC_W_D: case FpOp::C_LT_D: case FpOp::C_LE_D: return true;
    default: return false;
  }
}

// CVT_D_W and CVT_D_S produce a double from a 32-bit source; compares produce no register result.
bool double_result(FpOp op) {
  switch (op) {
    case FpOp::ADD_D: case FpOp::SUB_D: case FpOp::MUL_D: case FpOp::DIV_D: case FpOp::ABS_D: case FpOp::NEG_D:
    case FpOp::CVT_D_W: case FpOp::CVT_D_S: return true;
    default: return false;
  }
}

bool is_compare(FpOp op) { return op == FpOp::C_LT_S || op == FpOp::C_LE_S || op == FpOp::C_LT_D || op == FpOp::C_LE_D; }

}  // namespace

uint32_t GetFPSR() { return fp::cfc1(31); }

uint32_t SetFPSR(uint32_t fcsr) {
  const uint32_t old = fp::cfc1(31);
  fp::ctc1(31, fcsr);
  return old;
}

namespace fp {

void mtc1(unsigned fs, uint32_t v) {
  operation([&](sim::Cpu& c) {
    c.fpu.set32(fs, v, c.fr());
    return sim::Fpu::OK;
  });
}

uint32_t mfc1(unsigned fs) {
  uint32_t v = 0;
  operation([&](sim::Cpu& c) {
    v = c.fpu.get32(fs, c.fr());
    return sim::Fpu::OK;
  });
  return v;
}

void dmtc1(unsigned fs, uint64_t v) {
  operation([&](sim::Cpu& c) { return c.fpu.set64(fs, v, c.fr()); });
}

uint64_t dmfc1(unsigned fs) {
  uint64_t v = 0;
  operation([&](sim::Cpu& c) { return c.fpu.get64(fs, c.fr(), v); });
  return v;
}

void ctc1(unsigned fs, uint32_t v) {
  operation([&](sim::Cpu& c) {
    // Only the number modulo 32 counts, so 63 reaches FCSR; writes to any other control register
    // are dropped.
    if ((fs & 31) == 31) c.fpu.set_fcsr(v);
    return sim::Fpu::OK;
  });
}

uint32_t cfc1(unsigned fs) {
  uint32_t v = 0;
  operation([&](sim::Cpu& c) {
    v = (fs & 31) == 31 ? c.fpu.fcsr() : (fs & 31) == 0 ? sim::FIR_VALUE : 0;
    return sim::Fpu::OK;
  });
  return v;
}

// The memory read runs before mtc1, so a faulting address raises before CU1 is checked; swc1 and
// sdc1 read the register first, then write memory.
void lwc1(unsigned ft, uint64_t addr) { mtc1(ft, reg_read32(addr)); }
void swc1(unsigned ft, uint64_t addr) { reg_write32(addr, mfc1(ft)); }

void ldc1(unsigned ft, uint64_t addr) {
  operation([&](sim::Cpu& c) {  // the register is checked before memory is touched
    // The bits are discarded: get64 only gets the chance to reject the register, and dmtc1 checks
    // it again.
    uint64_t unused;
    return c.fpu.get64(ft, c.fr(), unused);
  });
  dmtc1(ft, reg_read64(addr));
}

void sdc1(unsigned ft, uint64_t addr) { reg_write64(addr, dmfc1(ft)); }

void add_s(unsigned fd, unsigned fs, unsigned ft) { run(FpOp::ADD_S, fd, fs, ft); }
void sub_s(unsigned fd, unsigned fs, unsigned ft) { run(FpOp::SUB_S, fd, fs, ft); }
void mul_s(unsigned fd, unsigned fs, unsigned ft) { run(FpOp::MUL_S, fd, fs, ft); }
void div_s(unsigned fd, unsigned fs, unsigned ft) { run(FpOp::DIV_S, fd, fs, ft); }
// One-operand forms repeat fs in the ft slot.
void abs_s(unsigned fd, unsigned fs) { run(FpOp::ABS_S, fd, fs, fs); }
void neg_s(unsigned fd, unsigned fs) { run(FpOp::NEG_S, fd, fs, fs); }
void add_d(unsigned fd, unsigned fs, unsigned ft) { run(FpOp::ADD_D, fd, fs, ft); }
void sub_d(unsigned fd, unsigned fs, unsigned ft) { run(FpOp::SUB_D, fd, fs, ft); }
void mul_d(unsigned fd, unsigned fs, unsigned ft) { run(FpOp::MUL_D, fd, fs, ft); }
void div_d(unsigned fd, unsigned fs, unsigned ft) { run(FpOp::DIV_D, fd, fs, ft); }
void abs_d(unsigned fd, unsigned fs) { run(FpOp::ABS_D, fd, fs, fs); }
void neg_d(unsigned fd, unsigned fs) { run(FpOp::NEG_D, fd, fs, fs); }
void cvt_s_w(unsigned fd, unsigned fs) { run(FpOp::CVT_S_W, fd, fs, fs); }
void cvt_d_w(unsigned fd, unsigned fs) { run(FpOp::CVT_D_W, fd, fs, fs); }
void cvt_s_d(unsigned fd, unsigned fs) { run(FpOp::CVT_S_D, fd, fs, fs); }
void cvt_d_s(unsigned fd, unsigned fs) { run(FpOp::CVT_D_S, fd, fs, fs); }
void trunc_w_s(unsigned fd, unsigned fs) { run(FpOp::TRUNC_W_S, fd, fs, fs); }
void trunc_w_d(unsigned fd, unsigned fs) { run(FpOp::TRUNC_W_D, fd, fs, fs); }
// Compares have no destination: fd is 0 and the outcome lands in FCSR.C.
void c_lt_s(unsigned fs, unsigned ft) { run(FpOp::C_LT_S, 0, fs, ft); }
void c_le_s(unsigned fs, unsigned ft) { run(FpOp::C_LE_S, 0, fs, ft); }
void c_lt_d(unsigned fs, unsigned ft) { run(FpOp::C_LT_D, 0, fs, ft); }
void c_le_d(unsigned fs, unsigned ft) { run(FpOp::C_LE_D, 0, fs, ft); }

// Overwrites f0, f2 and f4 of the calling processor. The width follows the operation: CVT_D_S
// writes a's low 32 bits to f2 and reads f0 as 64 bits, while TRUNC_W_D writes 64 bits and reads
// 32.
uint64_t on_registers(machine::FpOp code, uint64_t a, uint64_t b) {
  const FpOp op = static_cast<FpOp>(code);
  const bool wide = double_source(op);
  uint64_t result = 0;
  operation([&](sim::Cpu& c) {
    const bool fr = c.fr();
    if (wide) {
      c.fpu.set64(2, a, fr);
      c.fpu.set64(4, b, fr);
    } else {
      c.fpu.set32(2, static_cast<uint32_t>(a), fr);
      c.fpu.set32(4, static_cast<uint32_t>(b), fr);
    }
    const sim::Fpu::Result r = c.fpu.execute(op, 0, 2, 4, fr);
    // A failure returns before result is touched, so a later attempt writes it afresh.
    if (r != sim::Fpu::OK) return r;
    // A compare returns 1 or 0 from FCSR.C rather than register bits.
    if (is_compare(op))
      result = (c.fpu.fcsr() & sim::fcsr::C) != 0;
    else if (double_result(op))
      c.fpu.get64(0, fr, result);
    else
      result = c.fpu.get32(0, fr);
    return r;
  });
  return result;
}

}  // namespace fp
