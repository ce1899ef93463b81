// The Corlan system controller: its local registers (memory configuration, mode, error latches,
// interrupt status and masks) and its widget registers on the crossbar side, on the register
// engine. Registers are 64 bits, big-endian; narrower accesses reach their lanes.
#pragma once
#include <cstdint>
#include <mutex>
#include <span>

#include "sim/description.h"
#include "sim/memory.h"
#include "sim/regblock.h"

namespace sim {

namespace corlan {
constexpr uint64_t LOCAL_BASE = 0x0FF00000, LOCAL_SIZE = 0x70000;
constexpr uint64_t WIDGET_BASE = 0x18000000, WIDGET_SIZE = 0x1000000;
constexpr uint64_t MODE = 0x0FF00000;
constexpr uint64_t MEMCFG0 = 0x0FF00020, MEMCFG1 = 0x0FF00028;
constexpr uint64_t STATUS = 0x0FF00080;
constexpr uint64_t MEM_ERR = 0x0FF00098, BAD_MEM = 0x0FF000A0;
constexpr uint64_t IMR0 = 0x0FF10000;
constexpr uint64_t ISR_CLEAR = 0x0FF10028, ISR = 0x0FF10030, IMSR = 0x0FF10038;
constexpr uint64_t CAUSE = 0x0FF10040;
constexpr uint64_t PROCESSOR_NUMBER = 0x0FF50000;
constexpr uint64_t SYNC = SYNC_REGISTER;
constexpr uint64_t WID_ID = 0x18000000;
constexpr uint64_t CAUSE_SINGLE = 1ull << 0, CAUSE_DOUBLE = 1ull << 1;
constexpr uint64_t CAUSE_ADDR_ERR0 = 1ull << 4;  // + cpu
constexpr uint64_t CAUSE_MEM_ERRORS = 0xF3;
}  // namespace corlan

class Corlan final : public RegBlock, public MemoryErrorSink {
public:
  Corlan(const MachineDesc& desc, Memory& memory);

  void memory_ecc_error(bool uncorrectable, unsigned cpu, uint8_t syndrome, uint64_t pa, uint64_t raw) override;
  void memory_address_error(unsigned cpu, uint64_t pa) override;
  // Its reads all follow the engine's read rule, so its fixed registers (CORLAN_SYNC) need no lock.
  bool read_fixed(uint64_t pa, unsigned width, uint64_t& value) const override { return fixed_read(pa, width, value); }
  // A widget's interrupt packet: ISR bit (vector & 63), whatever the masks hold.
  void interrupt(unsigned vector);

private:
  static std::span<const RegInfo> table();
  static void mode_written(RegBlock& block, unsigned reg, uint64_t old, uint64_t value);
  static uint64_t isr_cleared(RegBlock& block, unsigned reg, uint64_t old, uint64_t next);
  static uint64_t imsr(const RegBlock& block, unsigned reg, uint64_t stored);
  static uint64_t processor_number(const RegBlock& block, unsigned reg, uint64_t stored);
  void latch(uint64_t cause_bit, uint64_t isr_bits, uint64_t record, const uint64_t* bad_data, bool severe);

  Memory& memory_;
  unsigned isr_ = 0, cause_ = 0, mem_err_ = 0, bad_mem_ = 0;  // rows the latches and hooks update
  std::mutex lock_;  // the registers: memory latches its errors from any thread, under its own lock
};

struct DeviceBuild;
void build_corlan(DeviceBuild& b);

}  // namespace sim
