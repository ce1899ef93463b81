// Count and the cycles it counts (isa/timing.h): machine operations spend modelled cycles and
// Count advances once per two, so every figure there shows up halved in Count.
#pragma once
#include <cstdint>

#include "isa/timing.h"

namespace machine {
namespace cycles = isa::cycles;
}  // namespace machine

// The Count ticks the timing loop at `routine` (its cached or uncached alias) takes, run in the
// processor's fetch interpreter: every fetch through the instruction cache or, uncached, from
// memory, and its data at the processor's stack pointer. A difference mod 2^32.
uint32_t count_ticks(uint64_t routine);
