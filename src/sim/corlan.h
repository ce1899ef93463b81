// The Corlan system controller: its local registers (memory configuration, mode, error latches,
// interrupt status and masks) and its widget registers on the crossbar side. Registers are
// 64 bits, big-endian; narrower accesses reach their lanes.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/bus.h"
#include "sim/description.h"
#include "sim/memory.h"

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
constexpr uint64_t SYNC = 0x0FF60000;
constexpr uint64_t WID_ID = 0x18000000;
constexpr uint64_t CAUSE_SINGLE = 1ull << 0, CAUSE_DOUBLE = 1ull << 1;
constexpr uint64_t CAUSE_ADDR_ERR0 = 1ull << 4;  // + cpu
constexpr uint64_t CAUSE_MEM_ERRORS = 0xF3;
}  // namespace corlan

class Corlan final : public Device, public MemoryErrorSink {
public:
  enum class Rule : uint8_t { Storage, ReadOnly, WriteOneClears, AnyWriteClears, ReadsZero };
  struct Reg {
    const char* name;
    uint64_t pa;
    uint64_t reset;
    uint64_t write_mask;
    Rule rule;
  };

  Corlan(const MachineDesc& desc, Memory& memory);

  const char* name() const override { return "Corlan"; }
  bool read(uint64_t pa, unsigned width, uint64_t& value) override;
  bool write(uint64_t pa, unsigned width, uint64_t value) override;

  void memory_ecc_error(bool uncorrectable, unsigned cpu, uint8_t syndrome, uint64_t pa, uint64_t raw) override;
  void memory_address_error(unsigned cpu, uint64_t pa) override;

  // Inspection for tests: a register's value without side effects.
  uint64_t peek(uint64_t pa) const;
  void poke(uint64_t pa, uint64_t value);
  static const std::vector<Reg>& registers();

private:
  int index_of(uint64_t reg_pa) const;
  uint64_t value_of(int index, uint64_t reg_pa) const;
  void latch(uint64_t cause_bit, uint64_t isr_bits, uint64_t record, const uint64_t* bad_data, bool severe);

  Memory& memory_;
  uint64_t status_;
  std::vector<uint64_t> values_;
  mutable std::mutex lock_;  // the registers; memory latches its errors from any thread
};

}  // namespace sim
