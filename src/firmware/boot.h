// The boot firmware's power-on: what each processor runs from its reset vector. CPU 0 seeds the
// non-volatile store, loads KAV's image into the first 16 MB (code window, exception vector
// stubs, launch blocks, the count routine) and continues into KAV; every other processor waits
// in the slave loop until KAV launches it through its launch block.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace firmware {

struct BootConfig {
  uint64_t image_seed = 0;  // KAV's image is a pattern of this seed
  std::vector<std::pair<std::string, std::string>> environment;
};

// Set before power-on; the reset program reads it.
void configure(const BootConfig& config);
// The store's contents as power-on leaves them.
void nv_seed(const std::vector<std::pair<std::string, std::string>>& vars);
// The reset program (the machine's ResetProgram).
void reset(unsigned cpu);

// KAV's image in the code window is as the firmware loaded it.
bool image_intact();
// FNV-1a over the first 16 MB as KAV sees them (uncached), without the DMA arena: equal before
// and after, nothing KAV owns was lost.
uint64_t low_digest();

// The slave loop: polls this processor's launch block every millisecond of machine time and
// runs what it is given. Returns only by an unwind (power-off, or a halt).
[[noreturn]] void slave_loop(unsigned cpu);

}  // namespace firmware
