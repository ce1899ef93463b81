// The KELT3 I/O controller's miscellaneous registers behind the base Pelmo: the front-panel LED.
#pragma once
#include <cstdint>

#include "sim/bus.h"

namespace sim {

namespace kelt3 {
constexpr uint64_t MISC_BASE = 0x1F600000, MISC_SIZE = 0x10000;
constexpr uint64_t LED_STATE = 0x1F60003C;  // bit 0: the green LED is on
constexpr uint64_t LED_GREEN = 0x1F600040;  // 1 = on
constexpr uint64_t LED_AMBER = 0x1F600044;
}  // namespace kelt3

class Kelt3Misc final : public Device {
public:
  const char* name() const override { return "KELT3"; }
  bool read(uint64_t pa, unsigned width, uint64_t& value) override;
  bool write(uint64_t pa, unsigned width, uint64_t value) override;

  // The LED as the machine shows it: 0 off, 1 green, 2 amber, 3 both.
  int led() const { return (green_ & 1) | (amber_ & 1) << 1; }

private:
  uint32_t green_ = 0, amber_ = 0;
};

}  // namespace sim
