// Processor identity and the per-processor state the rest of the model consults. The
// processor that issues an access is the calling thread's current CPU.
#pragma once
#include <cstdint>

namespace sim {

constexpr unsigned MAX_CPUS = 2;
constexpr uint64_t STATUS_RESET = 0x00000080;  // KX: 64-bit kernel addressing

unsigned current_cpu();
void set_current_cpu(unsigned cpu);

struct CpuState {
  uint64_t status = STATUS_RESET;
};

}  // namespace sim
