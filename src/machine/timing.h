// Count and the cycles it counts: machine operations spend modelled cycles and Count advances
// once per two (a nominal 200 MHz pipeline), so every figure here shows up halved in Count.
#pragma once
#include <cstdint>

namespace machine::cycles {

constexpr uint64_t CACHE_HIT = 1;
constexpr uint64_t SCACHE_REFILL = 12;      // a primary miss served by the secondary cache
constexpr uint64_t MEMORY_REFILL = 100;     // a secondary miss (or a primary miss without one)
constexpr uint64_t WRITEBACK = 100;         // a dirty line written back to memory
constexpr uint64_t PRIMARY_WRITEBACK = 12;  // a dirty primary line written into the secondary
constexpr uint64_t UNCACHED = 100;          // one uncached access
constexpr uint64_t PER_MICROSECOND = 200;
constexpr uint64_t OPERATION = 1;           // any other machine operation

}  // namespace machine::cycles

// The Count ticks the timing loop at `routine` (its cached or uncached alias) takes, run in the
// processor's fetch interpreter: every fetch through the instruction cache or, uncached, from
// memory, and its data at the processor's stack pointer. A difference mod 2^32.
uint32_t count_ticks(uint64_t routine);
