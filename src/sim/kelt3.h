// The KELT3 I/O controller's miscellaneous registers behind the base Pelmo, on the register
// engine: the front-panel LED. 32-bit registers; offsets this model does not describe
// master-abort (reads give all ones, writes are dropped).
#pragma once
#include <cstdint>
#include <span>

#include "sim/regblock.h"

namespace sim {

namespace kelt3 {
constexpr uint64_t MISC_BASE = 0x1F600000, MISC_SIZE = 0x10000;
constexpr uint64_t LED_STATE = 0x1F60003C;  // bit 0: the green LED is on
constexpr uint64_t LED_GREEN = 0x1F600040;  // 1 = on
constexpr uint64_t LED_AMBER = 0x1F600044;
}  // namespace kelt3

class Kelt3Misc final : public RegBlock {
public:
  Kelt3Misc();

  // The LED as the machine shows it: 0 off, 1 green, 2 amber, 3 both.
  int led() const { return static_cast<int>((get(green_) & 1) | (get(amber_) & 1) << 1); }

private:
  static std::span<const RegInfo> table();
  static uint64_t led_state(const RegBlock& block, unsigned reg, uint64_t stored);

  unsigned green_ = 0, amber_ = 0;
};

}  // namespace sim
