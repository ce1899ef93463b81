// The machine interface to the current processor's floating-point unit: register moves, loads
// and stores, arithmetic, conversions and compares, each one processor operation with the
// processor's rounding, flags and traps (CU1 off: Coprocessor Unusable; an enabled cause or an
// unimplemented operation: a floating-point exception). SimFloat and SimDouble carry bit
// patterns and compute only through these operations, on f0, f2 and f4.
#pragma once
#include <cstdint>

namespace machine {

// The operations of on_registers and SimFp, by their instruction names.
enum class FpOp : uint8_t {
  ADD_S, SUB_S, MUL_S, DIV_S, ABS_S, NEG_S,
  ADD_D, SUB_D, MUL_D, DIV_D, ABS_D, NEG_D,
  CVT_S_W, CVT_D_W, CVT_S_D, CVT_D_S, TRUNC_W_S, TRUNC_W_D,
  C_LT_S, C_LE_S, C_LT_D, C_LE_D,
};

}  // namespace machine

// The FP control/status register (cfc1/ctc1 31); SetFPSR never traps and returns the old value.
uint32_t GetFPSR();
uint32_t SetFPSR(uint32_t fcsr);

namespace fp {

// Moves between integer values and FPRs, and the control registers (0: FIR, 31: FCSR; 30 reads 0).
void mtc1(unsigned fs, uint32_t v);
uint32_t mfc1(unsigned fs);
void dmtc1(unsigned fs, uint64_t v);
uint64_t dmfc1(unsigned fs);
void ctc1(unsigned fs, uint32_t v);
uint32_t cfc1(unsigned fs);

// Loads and stores through the normal memory path (translation, caches, exceptions).
void lwc1(unsigned ft, uint64_t addr);
void swc1(unsigned ft, uint64_t addr);
void ldc1(unsigned ft, uint64_t addr);
void sdc1(unsigned ft, uint64_t addr);

// fd <- fs op ft, and the one-operand forms fd <- op fs.
void add_s(unsigned fd, unsigned fs, unsigned ft);
void sub_s(unsigned fd, unsigned fs, unsigned ft);
void mul_s(unsigned fd, unsigned fs, unsigned ft);
void div_s(unsigned fd, unsigned fs, unsigned ft);
void abs_s(unsigned fd, unsigned fs);
void neg_s(unsigned fd, unsigned fs);
void add_d(unsigned fd, unsigned fs, unsigned ft);
void sub_d(unsigned fd, unsigned fs, unsigned ft);
void mul_d(unsigned fd, unsigned fs, unsigned ft);
void div_d(unsigned fd, unsigned fs, unsigned ft);
void abs_d(unsigned fd, unsigned fs);
void neg_d(unsigned fd, unsigned fs);
void cvt_s_w(unsigned fd, unsigned fs);
void cvt_d_w(unsigned fd, unsigned fs);
void cvt_s_d(unsigned fd, unsigned fs);
void cvt_d_s(unsigned fd, unsigned fs);
void trunc_w_s(unsigned fd, unsigned fs);
void trunc_w_d(unsigned fd, unsigned fs);
// Compares set FCSR.C; any NaN is invalid.
void c_lt_s(unsigned fs, unsigned ft);
void c_le_s(unsigned fs, unsigned ft);
void c_lt_d(unsigned fs, unsigned ft);
void c_le_d(unsigned fs, unsigned ft);

// One operation on f0 <- f2 op f4 with the operands given as bit patterns; the result's bits.
// Compares give FCSR.C.
uint64_t on_registers(machine::FpOp op, uint64_t a, uint64_t b = 0);

}  // namespace fp

// The operations of one precision.
struct SingleOps {
  using Bits = uint32_t;
  using Op = machine::FpOp;
  static constexpr Op ADD = Op::ADD_S, SUB = Op::SUB_S, MUL = Op::MUL_S, DIV = Op::DIV_S, NEG = Op::NEG_S,
                      ABS = Op::ABS_S, LT = Op::C_LT_S, LE = Op::C_LE_S, TRUNC = Op::TRUNC_W_S,
                      FROM_INT = Op::CVT_S_W, FROM_OTHER = Op::CVT_S_D;
};
struct DoubleOps {
  using Bits = uint64_t;
  using Op = machine::FpOp;
  static constexpr Op ADD = Op::ADD_D, SUB = Op::SUB_D, MUL = Op::MUL_D, DIV = Op::DIV_D, NEG = Op::NEG_D,
                      ABS = Op::ABS_D, LT = Op::C_LT_D, LE = Op::C_LE_D, TRUNC = Op::TRUNC_W_D,
                      FROM_INT = Op::CVT_D_W, FROM_OTHER = Op::CVT_D_S;
};

// A floating-point value as a bit pattern. It converts only explicitly (from_bits, bits,
// from_int, trunc, from the other precision), and each operator is one FPU operation.
template <typename Ops>
class SimFp {
public:
  using Bits = typename Ops::Bits;

  SimFp() = default;
  static SimFp from_bits(Bits bits) { return SimFp(bits); }
  static SimFp from_int(int32_t v) { return run(Ops::FROM_INT, static_cast<uint32_t>(v)); }
  template <typename Other>
  static SimFp from(SimFp<Other> v) {
    return run(Ops::FROM_OTHER, v.bits());
  }
  Bits bits() const { return bits_; }
  int32_t trunc() const { return static_cast<int32_t>(fp::on_registers(Ops::TRUNC, bits_)); }

  friend SimFp operator+(SimFp a, SimFp b) { return run(Ops::ADD, a.bits_, b.bits_); }
  friend SimFp operator-(SimFp a, SimFp b) { return run(Ops::SUB, a.bits_, b.bits_); }
  friend SimFp operator*(SimFp a, SimFp b) { return run(Ops::MUL, a.bits_, b.bits_); }
  friend SimFp operator/(SimFp a, SimFp b) { return run(Ops::DIV, a.bits_, b.bits_); }
  SimFp operator-() const { return run(Ops::NEG, bits_); }
  SimFp abs() const { return run(Ops::ABS, bits_); }
  SimFp& operator+=(SimFp o) { return *this = *this + o; }
  SimFp& operator-=(SimFp o) { return *this = *this - o; }
  SimFp& operator*=(SimFp o) { return *this = *this * o; }
  SimFp& operator/=(SimFp o) { return *this = *this / o; }
  friend bool operator<(SimFp a, SimFp b) { return fp::on_registers(Ops::LT, a.bits_, b.bits_); }
  friend bool operator<=(SimFp a, SimFp b) { return fp::on_registers(Ops::LE, a.bits_, b.bits_); }
  friend bool operator>(SimFp a, SimFp b) { return b < a; }
  friend bool operator>=(SimFp a, SimFp b) { return b <= a; }

private:
  explicit SimFp(Bits bits) : bits_(bits) {}
  static SimFp run(machine::FpOp op, uint64_t a, uint64_t b = 0) { return SimFp(static_cast<Bits>(fp::on_registers(op, a, b))); }
  Bits bits_ = 0;
};

using SimFloat = SimFp<SingleOps>;
using SimDouble = SimFp<DoubleOps>;
