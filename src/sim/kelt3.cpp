#include "sim/kelt3.h"

namespace sim {

std::span<const RegInfo> Kelt3Misc::table() {
  static constexpr RegHooks state{.value = led_state};
  static constexpr RegInfo regs[] = {
      {.name = "KELT3_LED_STATE", .at = kelt3::LED_STATE - kelt3::MISC_BASE, .width = 4, .hooks = &state},
      {.name = "KELT3_LED_GREEN", .at = kelt3::LED_GREEN - kelt3::MISC_BASE, .width = 4, .writable = 1},
      {.name = "KELT3_LED_AMBER", .at = kelt3::LED_AMBER - kelt3::MISC_BASE, .width = 4, .writable = 1},
  };
  return regs;
}

Kelt3Misc::Kelt3Misc() : RegBlock("KELT3", kelt3::MISC_BASE, table(), RegLanes::Natural, RegUndefined::ReadsOnes) {
  green_ = static_cast<unsigned>(find(kelt3::LED_GREEN));
  amber_ = static_cast<unsigned>(find(kelt3::LED_AMBER));
}

uint64_t Kelt3Misc::led_state(const RegBlock& block, unsigned, uint64_t) {
  const auto& k = static_cast<const Kelt3Misc&>(block);
  return k.get(k.green_) & 1;
}

}  // namespace sim
