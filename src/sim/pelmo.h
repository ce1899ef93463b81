// The Pelmo link-to-PCI adapter at a crossbar port, on the register engine: its registers are
// the low words of 64-bit slots at the port's window. The Pelmo answers for its whole window
// where no PCI device's region does: anything it does not describe master-aborts (reads all
// ones, writes dropped); with no widget at its port nothing answers at all.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/pci.h"
#include "sim/regblock.h"
#include "sim/vexa.h"

namespace sim {

namespace pelmo {
constexpr uint64_t WID_ID = 0x04, DIR_MAP = 0x84, INT_STATUS = 0x104, INT_ENABLE = 0x10C, INT_RST_STAT = 0x114;
constexpr uint64_t INT_ADDR0 = 0x134, INT_ADDR_STRIDE = 8;
constexpr uint64_t INT_ERRORS = 0xffffff00, INT_INVLD_ADDR = 1u << 24;
constexpr uint64_t ERR_UPPER = 0x14, ERR_LOWER = 0x1C;
// The flash PROM window of the built-in Pelmo: read-only, a store there is an invalid address.
constexpr uint64_t PROM_FIRST = 0xC00000, PROM_END = 0x1000000;
}  // namespace pelmo

class Corlan;
class Memory;

class Pelmo final : public RegBlock {
public:
  Pelmo(unsigned port, const Vexa& crossbar, Memory& memory);

  bool read(uint64_t pa, unsigned width, uint64_t& value) override;
  bool write(uint64_t pa, unsigned width, uint64_t value) override;
  unsigned port() const { return port_; }

  // Physical address PCI 0x80000000 reaches through the direct map.
  uint64_t direct_map_base() const;
  // A PCI device's interrupt pin n (0..7): its live level shows in INT_STATUS; a rising edge
  // of (pin AND enable) sends one packet with vector INT_ADDR(n) bits 7..0 to `to`.
  void interrupts_to(Corlan* to) { corlan_ = to; }
  void drive_pin(unsigned n, bool level);
  // PCI slot n (0..7) behind the bridge.
  PciSlot& slot(unsigned n) { return *slots_[n]; }

private:
  static std::span<const RegInfo> table();
  static uint64_t reset_status(RegBlock& block, unsigned reg, uint64_t old, uint64_t next);
  static uint64_t live_status(const RegBlock& block, unsigned reg, uint64_t stored);
  static void enable_written(RegBlock& block, unsigned reg, uint64_t old, uint64_t value);
  void send_edges();
  void prom_write(uint64_t pa);

  unsigned port_;
  const Vexa& crossbar_;
  Corlan* corlan_ = nullptr;
  uint8_t pins_ = 0, asserted_ = 0;  // live pin levels; pins AND enables as last sent
  std::vector<std::unique_ptr<PciSlot>> slots_;
};

struct DeviceBuild;
void build_pelmo(DeviceBuild& b);

}  // namespace sim
