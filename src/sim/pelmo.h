// The Pelmo link-to-PCI adapter at a crossbar port, on the register engine: its registers are
// the low words of 64-bit slots at the port's window. The Pelmo answers for its whole window
// where no PCI device's region does: anything it does not describe master-aborts (reads all
// ones, writes dropped); with no widget at its port nothing answers at all.
#pragma once
#include <cstdint>
#include <span>

#include "sim/regblock.h"
#include "sim/vexa.h"

namespace sim {

namespace pelmo {
constexpr uint64_t WID_ID = 0x04, INT_STATUS = 0x104, INT_RST_STAT = 0x114;
constexpr uint64_t INT_ERRORS = 0xffffff00;
}  // namespace pelmo

class Pelmo final : public RegBlock {
public:
  Pelmo(unsigned port, const Vexa& crossbar);

  bool read(uint64_t pa, unsigned width, uint64_t& value) override;
  bool write(uint64_t pa, unsigned width, uint64_t value) override;
  unsigned port() const { return port_; }

private:
  static std::span<const RegInfo> table();
  static uint64_t reset_status(RegBlock& block, unsigned reg, uint64_t old, uint64_t next);

  unsigned port_;
  const Vexa& crossbar_;
};

}  // namespace sim
