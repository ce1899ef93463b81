// Built with -frounding-math: the host's rounding mode changes under the compiler's feet here.
#include "sim/fpu.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace sim {

namespace {

template <typename F>
struct Format;
template <>
struct Format<float> {
  using Bits = uint32_t;
  // Masks of an IEEE single: the sign, the exponent field, the mantissa field, and the top
  // mantissa bit, which this processor reads as signalling.
  static constexpr Bits SIGN = 0x80000000u, EXP = 0x7F800000u, MANT = 0x007FFFFFu, QUIET_BIT = 0x00400000u;
  // DEFAULT_NAN_S has QUIET_BIT clear, so is_snan reads the default NaN as quiet and feeding it
  // back raises no invalid.
  static constexpr Bits DEFAULT_NAN = DEFAULT_NAN_S;
};
template <>
struct Format<double> {
  using Bits = uint64_t;
  static constexpr Bits SIGN = 1ull << 63, EXP = 0x7FF0000000000000ull, MANT = 0x000FFFFFFFFFFFFFull,
                        QUIET_BIT = 1ull << 51;
  static constexpr Bits DEFAULT_NAN = DEFAULT_NAN_D;
};

template <typename F>
bool is_nan(typename Format<F>::Bits b) {
  return (b & Format<F>::EXP) == Format<F>::EXP && (b & Format<F>::MANT);
}
// This processor's NaNs have the top mantissa bit set when signalling.
template <typename F>
bool is_snan(typename Format<F>::Bits b) {
  return is_nan<F>(b) && (b & Format<F>::QUIET_BIT);
}
template <typename F>
bool is_denormal(typename Format<F>::Bits b) {
  return !(b & Format<F>::EXP) && (b & Format<F>::MANT);
}
template <typename F>
F as_float(typename Format<F>::Bits b) {
  F f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}
template <typename F>
typename Format<F>::Bits as_bits(F f) {
  typename Format<F>::Bits b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// The host FPU set to the processor's rounding mode with its flags cleared, for one operation.
// The mode goes back to round-to-nearest afterwards: the rest of the program rounds normally.
class HostFp {
public:
#if defined(__x86_64__) && defined(__SSE2__)
  explicit HostFp(unsigned rm) : rm_(rm) {
    // MXCSR rounding control is bits 13-14 (0 nearest, 1 down, 2 up, 3 toward zero), so the table
    // maps FCSR modes 0-3 onto it; writing the whole register also clears the host flags.
    static constexpr unsigned rc[4] = {0, 3, 2, 1};  // RN, RZ, RP, RM as MXCSR rounding control
    _mm_setcsr(MASKED | rc[rm] << 13);
  }
  uint32_t cause() const {
    const unsigned f = _mm_getcsr();
    // Mode 0 needs no restore, because MASKED already selects nearest; its flags stay set until
    // the next constructor's write clears them.
    if (rm_) _mm_setcsr(MASKED);
    // MXCSR bit 1, denormal operand, has no FCSR counterpart and is dropped.
    return (f & 0x01 ? fcsr::V : 0) | (f & 0x04 ? fcsr::Z : 0) | (f & 0x08 ? fcsr::O : 0) |
           (f & 0x10 ? fcsr::U : 0) | (f & 0x20 ? fcsr::I : 0);
  }

private:
  static constexpr unsigned MASKED = 0x1F80;  // every exception masked, no flush-to-zero
#else
  explicit HostFp(unsigned rm) : rm_(rm) {
    static constexpr int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    if (rm) std::fesetround(modes[rm]);
    std::feclearexcept(FE_ALL_EXCEPT);
  }
  uint32_t cause() const {
    const int f = std::fetestexcept(FE_ALL_EXCEPT);
    if (rm_) std::fesetround(FE_TONEAREST);
    return (f & FE_INVALID ? fcsr::V : 0) | (f & FE_DIVBYZERO ? fcsr::Z : 0) | (f & FE_OVERFLOW ? fcsr::O : 0) |
           (f & FE_UNDERFLOW ? fcsr::U : 0) | (f & FE_INEXACT ? fcsr::I : 0);
  }

private:
#endif
  unsigned rm_;
};

// At most one of trap_denormals and flush is set; with neither, a denormal reaches the host
// arithmetic unchanged.
struct Env {
  unsigned rm;
  bool trap_denormals;  // FS = 0: unimplemented operation
  bool flush;           // FS = 1: denormals become zero
};

template <typename F>
struct Value {
  typename Format<F>::Bits bits;
  uint32_t cause;
};

// NaN operands give the default NaN (invalid only when one signals); denormal operands trap or
// flush. `out` is set when the operands decide the result.
template <typename F>
bool screen(typename Format<F>::Bits& a, typename Format<F>::Bits& b, bool binary, const Env& env, Value<F>& out) {
  using T = Format<F>;
  // NaNs are tested before denormals, so a NaN paired with a denormal gives the default NaN rather
  // than a trap.
  if (is_nan<F>(a) || (binary && is_nan<F>(b))) {
    out = {T::DEFAULT_NAN, is_snan<F>(a) || (binary && is_snan<F>(b)) ? fcsr::V : 0};
    return true;
  }
  if (is_denormal<F>(a) || (binary && is_denormal<F>(b))) {
    if (env.trap_denormals) {
      out = {0, fcsr::E};
      return true;
    }
    if (env.flush) {
      // Flushing keeps only the sign, making the operand +0 or -0; a and b are references, so the
      // caller computes with the flushed bits.
      if (is_denormal<F>(a)) a &= T::SIGN;
      if (binary && is_denormal<F>(b)) b &= T::SIGN;
    }
  }
  return false;
}

// A computed result: invalid gives the default NaN; a tiny one traps or flushes to zero.
template <typename F>
Value<F> finish(typename Format<F>::Bits r, uint32_t cause, const Env& env) {
  using T = Format<F>;
  // A NaN made from ordinary operands, such as inf - inf, arrives with the host's V; its payload
  // becomes the default NaN.
  if (is_nan<F>(r)) return {T::DEFAULT_NAN, cause};
  if (is_denormal<F>(r) || (cause & fcsr::U)) {
    if (env.trap_denormals) return {0, fcsr::E};
    // A flushed result also raises U and I, since its exact value is lost.
    if (env.flush) return {r & T::SIGN, cause | fcsr::U | fcsr::I};
  }
  return {r, cause};
}

template <typename F>
Value<F> arith(FpOp op, typename Format<F>::Bits a, typename Format<F>::Bits b, const Env& env) {
  Value<F> early;
  if (screen<F>(a, b, true, env, early)) return early;
  HostFp host(env.rm);
  // volatile keeps the operation from being folded or moved outside the window where the host mode
  // is set and its flags are collected.
  volatile F x = as_float<F>(a), y = as_float<F>(b);
  volatile F r;
  switch (op) {
    case FpOp::ADD_S: case FpOp::ADD_D: r = x + y; break;
    case FpOp::SUB_S: case FpOp::SUB_D: r = x - y; break;
    case FpOp::MUL_S: case FpOp::MUL_D: r = x * y; break;
    default: r = x / y; break;
  }
  // cause() must come right after the operation: it reads the flags and then restores
  // round-to-nearest.
  const uint32_t cause = host.cause();
  return finish<F>(as_bits<F>(r), cause, env);
}

template <typename F>
Value<F> sign_op(bool negate, typename Format<F>::Bits a, const Env& env) {
  Value<F> early;
  typename Format<F>::Bits unused = 0;
  if (screen<F>(a, unused, false, env, early)) return early;
  // Abs and neg touch only the sign bit, so they raise nothing and need no host rounding; a
  // denormal still traps or flushes first.
  return {negate ? a ^ Format<F>::SIGN : a & ~Format<F>::SIGN, 0};
}

template <typename F>
Value<float> trunc_w(typename Format<F>::Bits a, const Env& env) {
  // Any NaN, quiet or signalling, is invalid here, and screen never sees it.
  if (is_nan<F>(a)) return {0x7FFFFFFF, fcsr::V};
  Value<F> early;
  typename Format<F>::Bits unused = 0;
  if (screen<F>(a, unused, false, env, early)) return {0, early.cause};
  const double x = static_cast<double>(as_float<F>(a));
  // The bounds admit exactly the values that truncate into int32: -2147483648.9 becomes
  // -2147483648, while 2147483648.0 and either infinity give 0x7FFFFFFF with V.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return {0x7FFFFFFF, fcsr::V};
  const double t = std::trunc(x);
  // A dropped fraction raises inexact: 2.5 gives 2 with I.
  return {static_cast<uint32_t>(static_cast<int32_t>(t)), t != x ? fcsr::I : 0};
}

template <typename F>
Value<float> compare(bool or_equal, typename Format<F>::Bits a, typename Format<F>::Bits b, const Env& env) {
  if (is_nan<F>(a) || is_nan<F>(b)) return {0, fcsr::V};  // c.lt and c.le signal on any NaN
  Value<F> early;
  if (screen<F>(a, b, true, env, early)) return {0, early.cause};
  const F x = as_float<F>(a), y = as_float<F>(b);
  // The outcome travels as 1 or 0; flushed operands compare as zeros, and -0 equals +0.
  return {or_equal ? x <= y : x < y, 0};
}

Value<float> cvt_s_w(uint32_t w, const Env& env) {
  HostFp host(env.rm);
  // An integer source has no NaN or denormal, so screen is skipped; 16777217 has no exact single
  // and, under round-to-nearest, becomes 16777216 with I.
  volatile int32_t i = static_cast<int32_t>(w);
  volatile float r = static_cast<float>(i);
  const uint32_t cause = host.cause();
  return {as_bits<float>(r), cause};
}

Value<float> cvt_s_d(uint64_t a, const Env& env) {
  // NaNs are handled here because screen would return the double default NaN.
  if (is_nan<double>(a)) return {DEFAULT_NAN_S, is_snan<double>(a) ? fcsr::V : 0};
  Value<double> early;
  uint64_t unused = 0;
  // With NaNs gone, screen returns true only for the denormal trap, whose bits are zero.
  if (screen<double>(a, unused, false, env, early)) return {static_cast<uint32_t>(early.bits >> 32), early.cause};
  HostFp host(env.rm);
  volatile double x = as_float<double>(a);
  volatile float r = static_cast<float>(x);
  const uint32_t cause = host.cause();
  return finish<float>(as_bits<float>(r), cause, env);
}

Value<double> cvt_d_s(uint32_t a, const Env& env) {
  if (is_nan<float>(a)) return {DEFAULT_NAN_D, is_snan<float>(a) ? fcsr::V : 0};
  Value<float> early;
  uint32_t unused = 0;
  if (screen<float>(a, unused, false, env, early)) return {static_cast<uint64_t>(early.bits) << 32, early.cause};
  return {as_bits<double>(static_cast<double>(as_float<float>(a))), 0};
}

}  // namespace

bool FpuFaults::any() const {
  // Any field off its default counts; set_faults caches this in faulty_ so that settle skips the
  // masks on an FPU without faults.
  for (unsigned i = 0; i < 32; ++i)
    if (fpr_and[i] != ~0ull || fpr_or[i]) return true;
  return fcsr_and != ~0u || fcsr_or || no_trap || cause_xor || flags_xor || mantissa_lsb >= 0;
}

uint32_t Fpu::get32(unsigned r, bool fr) const {
  r &= 31;
  // Example: with FR = 0, r = 3 reads bits 63..32 of P[2]; with FR = 1 it reads the low word of
  // P[3].
  if (fr || !(r & 1)) return static_cast<uint32_t>(p_[r]);
  return static_cast<uint32_t>(p_[r - 1] >> 32);
}

void Fpu::set32(unsigned r, uint32_t v, bool fr) {
  r &= 31;
  if (fr || !(r & 1))
    p_[r] = settle(r, (p_[r] & ~0xFFFFFFFFull) | v);
  else
    p_[r - 1] = settle(r - 1, (p_[r - 1] & 0xFFFFFFFFull) | static_cast<uint64_t>(v) << 32);
}

Fpu::Result Fpu::get64(unsigned r, bool fr, uint64_t& v) const {
  r &= 31;
  if (!fr && (r & 1)) return RESERVED;
  v = p_[r];
  return OK;
}

Fpu::Result Fpu::set64(unsigned r, uint64_t v, bool fr) {
  r &= 31;
  if (!fr && (r & 1)) return RESERVED;
  p_[r] = settle(r, v);
  return OK;
}

void Fpu::set_fcsr(uint32_t v) { put_fcsr(v); }

void Fpu::set_faults(const FpuFaults& f) {
  faults_ = f;
  faulty_ = f.any();
  // Re-settling every register and the FCSR makes stuck bits show at once rather than at the next
  // write.
  for (unsigned r = 0; r < 32; ++r) p_[r] = settle(r, p_[r]);
  put_fcsr(fcsr_);
}

Fpu::Result Fpu::execute(FpOp op, unsigned fd, unsigned fs, unsigned ft, bool fr) {
  const bool flush = fcsr_ & fcsr::FS;
  const Env env{fcsr_ & fcsr::RM, !flush && !(faults_.no_trap & fcsr::E), flush};
  uint64_t a = 0, b = 0;
  const bool double_source = op == FpOp::ADD_D || op == FpOp::SUB_D || op == FpOp::MUL_D || op == FpOp::DIV_D ||
                             op == FpOp::ABS_D || op == FpOp::NEG_D || op == FpOp::CVT_S_D ||
                             op == FpOp::TRUNC_W_D || op == FpOp::C_LT_D || op == FpOp::C_LE_D;
  const bool double_dest = op == FpOp::ADD_D || op == FpOp::SUB_D || op == FpOp::MUL_D || op == FpOp::DIV_D ||
                           op == FpOp::ABS_D || op == FpOp::NEG_D || op == FpOp::CVT_D_W || op == FpOp::CVT_D_S;
  // The destination is checked before any source is read, so a reserved operand leaves FCSR and
  // every register untouched.
  if (double_dest && !fr && (fd & 1)) return RESERVED;
  if (double_source) {
    if (get64(fs, fr, a) != OK || get64(ft, fr, b) != OK) return RESERVED;
  } else {
    a = get32(fs, fr), b = get32(ft, fr);
  }
  enum { WORD, DOUBLE, CONDITION } dest = WORD;
  uint64_t r = 0;
  uint32_t cause = 0;
  auto take = [&](auto v) {
    r = v.bits;
    cause = v.cause;
  };
  const auto as = static_cast<uint32_t>(a), bs = static_cast<uint32_t>(b);
  switch (op) {
    case FpOp::ADD_S: case FpOp::SUB_S: case FpOp::MUL_S: case FpOp::DIV_S: take(arith<float>(op, as, bs, env)); break;
    case FpOp::ADD_D: case FpOp::SUB_D: case FpOp::MUL_D: case FpOp::DIV_D:
      take(arith<double>(op, a, b, env));
      dest = DOUBLE;
      break;
    case FpOp::ABS_S: case FpOp::NEG_S: take(sign_op<float>(op == FpOp::NEG_S, as, env)); break;
    case FpOp::ABS_D: case FpOp::NEG_D:
      take(sign_op<double>(op == FpOp::NEG_D, a, env));
      dest = DOUBLE;
      break;
    case FpOp::CVT_S_W: take(cvt_s_w(as, env)); break;
    case FpOp::CVT_D_W:
      r = as_bits<double>(static_cast<double>(static_cast<int32_t>(as)));  // always exact
      dest = DOUBLE;
      break;
    case FpOp::CVT_S_D: take(cvt_s_d(a, env)); break;
    case FpOp::CVT_D_S:
      take(cvt_d_s(as, env));
      dest = DOUBLE;
      break;
    case FpOp::TRUNC_W_S: take(trunc_w<float>(as, env)); break;
    case FpOp::TRUNC_W_D: take(trunc_w<double>(a, env)); break;
    case FpOp::C_LT_S: case FpOp::C_LE_S:
      take(compare<float>(op == FpOp::C_LE_S, as, bs, env));
      dest = CONDITION;
      break;
    case FpOp::C_LT_D: case FpOp::C_LE_D:
      take(compare<double>(op == FpOp::C_LE_D, a, b, env));
      dest = CONDITION;
      break;
  }
  const uint32_t enabled = ((fcsr_ & fcsr::ENABLES) << fcsr::CAUSE_TO_ENABLE) & ~faults_.no_trap;
  const bool trap = (cause & fcsr::E) || (cause & enabled);
  // cause_xor distorts only what FCSR shows; the trap decision above used the true cause.
  const uint32_t shown = (cause ^ faults_.cause_xor) & fcsr::CAUSE;
  if (trap) {
    // A trap replaces only the cause field: the flags, C and the destination keep their old
    // values.
    put_fcsr((fcsr_ & ~fcsr::CAUSE) | shown);
    return TRAP;
  }
  // Cause bits 12-16 shift onto flag bits 2-6; E lands on bit 7, outside FLAGS, so it never sets a
  // flag. The old flags are kept, so flags only accumulate.
  const uint32_t raised = ((cause >> fcsr::CAUSE_TO_FLAG) & fcsr::FLAGS) ^ faults_.flags_xor;
  uint32_t v = (fcsr_ & ~fcsr::CAUSE) | shown | (raised & fcsr::FLAGS);
  if (dest == CONDITION) {
    // A compare writes only C, so the mantissa fault never touches it.
    put_fcsr(r ? v | fcsr::C : v & ~fcsr::C);
    return OK;
  }
  put_fcsr(v);
  const bool integer = op == FpOp::TRUNC_W_S || op == FpOp::TRUNC_W_D;
  // Bit 0 of r is the mantissa LSB of a double, or of a single held in the low word; trunc results
  // are integers and are left alone.
  if (faults_.mantissa_lsb >= 0 && !integer) r = (r & ~1ull) | static_cast<uint64_t>(faults_.mantissa_lsb);
  if (dest == DOUBLE)
    set64(fd, r, fr);
  else
    set32(fd, static_cast<uint32_t>(r), fr);
  return OK;
}

}  // namespace sim
