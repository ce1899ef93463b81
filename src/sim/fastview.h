// What the machine interface's inline fast path needs to reach uncached main memory without a
// call, a lock or a lookup: the backing store, how much of it is served fast, and one byte per
// 4 KB page that sends the page to the slow path (faults, poisoned check bytes).
#pragma once
#include <atomic>
#include <cstdint>

namespace sim {

struct FastView {
  uint8_t* mem = nullptr;                          // main memory from physical 0x20000000, big-endian
  std::atomic<uint64_t> limit{0};                  // bytes served by the fast path; 0 while stores plant errors
  const std::atomic<uint8_t>* slow_page = nullptr; // nonzero: the page takes the slow path
};

// The powered-on machine's memory publishes itself here; one machine is powered on at a time.
extern FastView g_fast;

constexpr unsigned PAGE_SHIFT = 12;

}  // namespace sim
