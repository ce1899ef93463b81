#include "sim/kelt3.h"

namespace sim {

// Offsets this model does not implement master-abort: reads give all ones, writes are dropped.
bool Kelt3Misc::read(uint64_t pa, unsigned width, uint64_t& value) {
  const uint64_t reg = pa & ~3ull;
  uint32_t v;
  switch (reg) {
    case kelt3::LED_STATE: v = green_ & 1; break;
    case kelt3::LED_GREEN: v = green_; break;
    case kelt3::LED_AMBER: v = amber_; break;
    default: value = width_mask(width); return true;
  }
  value = width >= 4 ? v : (v >> (8 * (4 - width - (pa & 3)))) & width_mask(width);
  return true;
}

bool Kelt3Misc::write(uint64_t pa, unsigned width, uint64_t value) {
  if (width != 4) return true;
  switch (pa) {
    case kelt3::LED_GREEN: green_ = value & 1; break;
    case kelt3::LED_AMBER: amber_ = value & 1; break;
    default: break;
  }
  return true;
}

}  // namespace sim
