// The KELT3 PCI I/O controller behind the base Pelmo (PCI device 2), on the register engine:
// its configuration words, and its register space (PCI status, the clock's access gate, the
// general control, the front-panel LED, the edition, the serial and parallel DMA rows and the
// ethernet block's registers). 32-bit registers; offsets the register space does not describe
// read 0 and ignore writes.
#pragma once
#include <cstdint>
#include <span>

#include "sim/clock.h"
#include "sim/description.h"
#include "sim/pci.h"
#include "sim/regblock.h"

namespace sim {

class Ethernet;

namespace kelt3 {
constexpr uint64_t MISC_BASE = 0x1F600000, MISC_SIZE = 0x10000;
constexpr unsigned PCI_SLOT = 2;  // on the built-in Pelmo: configuration space at 0x1F022000
constexpr uint64_t PCI_SCR = 0x1F600004;
constexpr uint64_t CLOCK_ACCESS = 0x1F600028;  // the clock's ports answer while bits 18..15 = 8
constexpr uint64_t LED_STATE = 0x1F60003C;  // bit 0: the green LED is on
constexpr uint64_t LED_GREEN = 0x1F600040;  // 1 = on
constexpr uint64_t LED_AMBER = 0x1F600044;
constexpr uint64_t EDITION = 0x1F600048;    // 1 = Bask, 0 = Tiv
constexpr uint64_t EMCR = 0x1F6000F0;
constexpr uint64_t EMCR_RESET = 1u << 31, EMCR_ARB_DIAG_IDLE = 1u << 21, EMCR_DMA_ON = 3u << 13;
constexpr uint64_t EMCR_RESET_US = 10;
}  // namespace kelt3

class Kelt3Misc final : public RegBlock {
public:
  Kelt3Misc(const MachineDesc& desc, const Clock& clock);

  bool read(uint64_t pa, unsigned width, uint64_t& value) override;
  bool write(uint64_t pa, unsigned width, uint64_t value) override;
  // The ethernet block's engines behind the registers: brought up to time before each access
  // and told of each write.
  void attach(Ethernet* ethernet) { ethernet_ = ethernet; }

  // The LED as the machine shows it: 0 off, 1 green, 2 amber, 3 both.
  int led() const { return static_cast<int>((get(green_) & 1) | (get(amber_) & 1) << 1); }
  // Whether the clock chip's ports answer.
  bool clock_reachable() const { return ((get(clock_access_) >> 15) & 0xf) == 8; }

private:
  static std::span<const RegInfo> table();
  static uint64_t led_state(const RegBlock& block, unsigned reg, uint64_t stored);
  static uint64_t emcr_value(const RegBlock& block, unsigned reg, uint64_t stored);
  static void emcr_written(RegBlock& block, unsigned reg, uint64_t old, uint64_t value);
  void catch_up();

  const Clock& clock_;
  Ethernet* ethernet_ = nullptr;
  unsigned green_ = 0, amber_ = 0, clock_access_ = 0, emcr_ = 0;
  uint64_t reset_until_ = 0;  // machine microseconds: when the ethernet block's reset bit clears itself
};

// The KELT3's PCI configuration space. The command/status word and the error address words
// are the register space's cells, seen here too: accesses and faults reach those cells.
class Kelt3Config final : public PciConfig {
public:
  Kelt3Config(Kelt3Misc& misc, const PciSlot& slot);

  bool read(uint64_t pa, unsigned width, uint64_t& value) override;
  bool write(uint64_t pa, unsigned width, uint64_t value) override;
  std::pair<RegBlock*, unsigned> owner(unsigned reg) override;

private:
  static std::span<const RegInfo> table();
  // The register-space address a configuration address shares a cell with, or 0.
  uint64_t shared(uint64_t pa) const;

  Kelt3Misc& misc_;
};

struct DeviceBuild;
void build_kelt3(DeviceBuild& b);

}  // namespace sim
