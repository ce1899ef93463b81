// Coprocessor 0 of one processor: the system control registers with their reset values, the
// bits software can write, and the loads the processor itself makes (exceptions, TLB reads,
// cache errors). Only its own processor's thread touches it.
#pragma once
#include <array>
#include <cstdint>

namespace sim {

namespace cp0 {
enum Reg : unsigned {
  INDEX = 0, RANDOM = 1, ENTRYLO0 = 2, ENTRYLO1 = 3, CONTEXT = 4, PAGEMASK = 5, WIRED = 6, BADVADDR = 8,
  COUNT = 9, ENTRYHI = 10, COMPARE = 11, STATUS = 12, CAUSE = 13, EPC = 14, PRID = 15, CONFIG = 16,
  LLADDR = 17, WATCHLO = 18, WATCHHI = 19, XCONTEXT = 20, ECC = 26, CACHEERR = 27, TAGLO = 28, TAGHI = 29,
  ERROREPC = 30, NREGS = 32,
};

constexpr uint64_t SR_IE = 1u << 0, SR_EXL = 1u << 1, SR_ERL = 1u << 2, SR_UX = 1u << 5, SR_KX = 1u << 7,
                   SR_IM = 0xFF00, SR_DE = 1u << 16, SR_CH = 1u << 18, SR_BEV = 1u << 22, SR_FR = 1u << 26,
                   SR_CU0 = 1u << 28, SR_CU1 = 1u << 29;
constexpr uint64_t STATUS_WRITABLE = 0xF645FFFF;
constexpr uint64_t STATUS_RESET = SR_KX;

constexpr uint64_t CAUSE_BD = 1ull << 31, CAUSE_CE = 3ull << 28, CAUSE_IP = 0xFF00, CAUSE_EXCCODE = 0x7C;
constexpr uint64_t CAUSE_SOFT_IP = 0x300;  // IP1..0: the only bits software sets
constexpr uint64_t CAUSE_TIMER_IP = 1ull << 15;

constexpr uint64_t INDEX_PROBE_MISS = 0x80000000;
constexpr uint64_t ENTRYLO_MASK = 0xC0000003FFFFFFFFull;  // bits 63..62, PFN 33..6, C, D, V, G
constexpr uint64_t ENTRYHI_R = 3ull << 62, ENTRYHI_VPN2 = 0xFFFFFFE000ull, ENTRYHI_ASID = 0xFF;
constexpr uint64_t ENTRYHI_MASK = ENTRYHI_R | ENTRYHI_VPN2 | ENTRYHI_ASID;
constexpr uint64_t PAGEMASK_MASK = 0x1FFE000;
constexpr uint64_t CONTEXT_BADVPN2 = 0x7FFFF0, XCONTEXT_BADVPN2 = 0x1FFFFFFF0ull;

constexpr uint32_t PRID_VALUE = 0x00000926;
// 32 KB primary caches, a 1 MB secondary with 128-byte lines, kseg0 cacheable non-coherent.
constexpr uint32_t CONFIG_VALUE = 0x6C012003;
}  // namespace cp0

class Cp0 {
public:
  Cp0();

  // mfc0/dmfc0. Count and Random are kept by the processor; see Cpu.
  uint64_t read(unsigned reg) const { return regs_[reg & 31]; }
  // mtc0/dmtc0: only the bits software may write change; read-only registers ignore it.
  void write(unsigned reg, uint64_t value);
  // A value the processor itself loads (exception state, tlbr, tlbp, cache ops).
  void load(unsigned reg, uint64_t value);

  uint64_t status() const { return regs_[cp0::STATUS]; }
  uint64_t cause() const { return regs_[cp0::CAUSE]; }
  bool has(uint64_t status_bits) const { return (regs_[cp0::STATUS] & status_bits) == status_bits; }
  uint8_t asid() const { return regs_[cp0::ENTRYHI] & cp0::ENTRYHI_ASID; }

  // Count is advanced by the processor only.
  void set_count(uint32_t count) { regs_[cp0::COUNT] = count; }

  // Fault injection: bits stuck in a register's cells, and bits the processor never loads.
  void stick(unsigned reg, uint64_t and_mask, uint64_t or_mask);
  void never_load(unsigned reg, uint64_t mask);

  bool compare_armed = false;

private:
  uint64_t settle(unsigned reg, uint64_t value) const;

  std::array<uint64_t, cp0::NREGS> regs_{};
  std::array<uint64_t, cp0::NREGS> stuck_and_;
  std::array<uint64_t, cp0::NREGS> stuck_or_{};
  std::array<uint64_t, cp0::NREGS> no_load_{};
};

}  // namespace sim
