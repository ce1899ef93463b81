// Count and the cycles it counts: machine operations spend modelled cycles (sim/timing.h has
// the table) and Count advances once per two.
#pragma once
#include <cstdint>

#include "sim/timing.h"

// The Count ticks the timing loop at `routine` (its cached or uncached alias) takes, run in the
// processor's fetch interpreter: every fetch through the instruction cache or, uncached, from
// memory, and its data at the processor's stack pointer. A difference mod 2^32.
uint32_t count_ticks(uint64_t routine);
