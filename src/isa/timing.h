// Modelled processor cycles: machine operations spend these and Count advances once per two (a
// nominal 200 MHz pipeline), so every figure here shows up halved in Count. The model charges
// them; the machine interface and the diagnostics reason with them.
#pragma once
#include <cstdint>

namespace isa::cycles {

constexpr uint64_t CACHE_HIT = 1;
constexpr uint64_t SCACHE_REFILL = 12;      // a primary miss served by the secondary cache
constexpr uint64_t MEMORY_REFILL = 100;     // a secondary miss (or a primary miss without one)
constexpr uint64_t WRITEBACK = 100;         // a dirty line written back to memory
constexpr uint64_t PRIMARY_WRITEBACK = 12;  // a dirty primary line written into the secondary
constexpr uint64_t UNCACHED = 100;          // one uncached access
constexpr uint64_t PER_MICROSECOND = 200;
constexpr uint64_t OPERATION = 1;           // any other machine operation

}  // namespace isa::cycles
