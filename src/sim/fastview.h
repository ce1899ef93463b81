// What the machine interface's inline fast path needs to reach uncached main memory without a
// call, a lock or a lookup: the backing store and one state byte per 4 KB page. The fast path
// serves a page only while its byte is exactly PAGE_FAST: the page is present and holds no fault
// or poisoned check byte, and stores do not plant errors. Everything else (a zero byte: no
// memory there, or no machine powered on) takes the slow path.
//
// The store keeps each doubleword as one host-order 64-bit word, so a 64-bit access needs no
// byte swap; a narrower lane of the big-endian doubleword is the host word of its width at the
// lane's address with its low bits flipped (lane_offset), on a big-endian host the address itself.
#pragma once
#include <atomic>
#include <bit>
#include <cstdint>

namespace sim {

constexpr unsigned PAGE_SHIFT = 12;
constexpr uint64_t FAST_PAGES = (8ull << 30) >> PAGE_SHIFT;  // the largest memory, 8 GB

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "memory lanes need a little- or big-endian host");

// Where the `width`-byte lane at offset `off` (aligned to the width) of the stored memory sits:
// byte k of a big-endian doubleword is byte 7 - k of a little-endian host word.
constexpr uint64_t lane_offset(uint64_t off, unsigned width) {
  if constexpr (std::endian::native == std::endian::little) return off ^ ((8 - width) & 7);
  else return off;
}

enum PageState : uint8_t { PAGE_FAULT = 1, PAGE_POISON = 2, PAGE_PLANTING = 4, PAGE_FAST = 0x80 };

// The Corlan's sync register, which the walking bit reads between every store and its read-back.
constexpr uint64_t SYNC_REGISTER = 0x0FF60000;

struct FastView {
  uint8_t* mem = nullptr;  // main memory from physical 0x20000000, host-order doublewords
  // While the sync register reads a fixed value (always, unless a fault makes it alias a live
  // register), a 64-bit read of it is answered here, with no call and no lock.
  std::atomic<bool> sync_fixed{false};
  std::atomic<uint64_t> sync_value{0};
};

// The powered-on machine's memory publishes itself here; one machine is powered on at a time.
extern FastView g_fast;
extern std::atomic<uint8_t> g_page_state[FAST_PAGES];

}  // namespace sim
