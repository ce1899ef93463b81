// The floating-point unit of one processor: 32 64-bit registers seen through the FR mode, the
// control/status register with its rounding mode, cause, enable and flag bits, and arithmetic
// that rounds and flags exactly as the processor does. Denormal operands and tiny results trap
// as unimplemented operations unless FS flushes them. Only its own processor's thread touches
// it; nothing here locks or allocates.
#pragma once
#include <array>
#include <cstdint>

namespace sim {

namespace fcsr {
constexpr uint32_t RM = 0x3, FLAGS = 0x7C, ENABLES = 0xF80, CAUSE = 0x3F000, C = 1u << 23, FS = 1u << 24;
constexpr uint32_t WRITABLE = RM | FLAGS | ENABLES | CAUSE | C | FS;
constexpr uint32_t E = 1u << 17, V = 1u << 16, Z = 1u << 15, O = 1u << 14, U = 1u << 13, I = 1u << 12;
constexpr unsigned CAUSE_TO_ENABLE = 5, CAUSE_TO_FLAG = 10;  // right shifts from a cause bit
}  // namespace fcsr

constexpr uint32_t FIR_VALUE = 0x00000900;
constexpr uint32_t DEFAULT_NAN_S = 0x7FBFFFFF;
constexpr uint64_t DEFAULT_NAN_D = 0x7FF7FFFFFFFFFFFFull;

enum class FpOp : uint8_t {
  ADD_S, SUB_S, MUL_S, DIV_S, ABS_S, NEG_S,
  ADD_D, SUB_D, MUL_D, DIV_D, ABS_D, NEG_D,
  CVT_S_W, CVT_D_W, CVT_S_D, CVT_D_S, TRUNC_W_S, TRUNC_W_D,
  C_LT_S, C_LE_S, C_LT_D, C_LE_D,
};

// Fault injection in the FPU.
struct FpuFaults {
  std::array<uint64_t, 32> fpr_and, fpr_or{};
  uint32_t fcsr_and = ~0u, fcsr_or = 0;
  uint32_t no_trap = 0;                  // cause bits (E V Z O U I) whose trap never fires
  uint32_t cause_xor = 0, flags_xor = 0;  // wrong cause or flag bits
  int mantissa_lsb = -1;                 // forced result mantissa LSB, -1 none
  FpuFaults() { fpr_and.fill(~0ull); }
  bool any() const;
};

class Fpu {
public:
  enum Result { OK, TRAP, RESERVED };

  // Registers as 32-bit words (even r: low word of P[r] with FR = 0, P[r] with FR = 1; odd r with
  // FR = 0: high word of P[r - 1]) and as doublewords (odd r with FR = 0 is reserved).
  uint32_t get32(unsigned r, bool fr) const;
  void set32(unsigned r, uint32_t v, bool fr);
  Result get64(unsigned r, bool fr, uint64_t& v) const;
  Result set64(unsigned r, uint64_t v, bool fr);

  uint32_t fcsr() const { return fcsr_; }
  void set_fcsr(uint32_t v);  // ctc1: never traps, whatever the cause and enable bits say

  // fd <- fs op ft (compares set FCSR.C instead). TRAP: only the cause bits changed.
  Result execute(FpOp op, unsigned fd, unsigned fs, unsigned ft, bool fr);

  void set_faults(const FpuFaults& f);

private:
  void put_fcsr(uint32_t v) { fcsr_ = ((v & fcsr::WRITABLE) & faults_.fcsr_and) | faults_.fcsr_or; }
  uint64_t settle(unsigned p, uint64_t v) const { return faulty_ ? (v & faults_.fpr_and[p]) | faults_.fpr_or[p] : v; }

  std::array<uint64_t, 32> p_{};  // the physical registers
  uint32_t fcsr_ = 0;
  FpuFaults faults_;
  bool faulty_ = false;
};

}  // namespace sim
