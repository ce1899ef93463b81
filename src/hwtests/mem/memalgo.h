// What every memory algorithm shares. The algorithms are templates over an accessor M, so that the
// same source runs on the machine (MachineMem, memaccess.h) and, for the benchmark, on a plain
// host array. Addresses are the simulated machine's uncached addresses in both cases; M decides
// what they reach. An accessor offers:
//   T rd<T>(addr), wr<T>(addr, v)     one real access of T's width each, in program order
//   uint64_t sync()                   one read of CORLAN_SYNC
//   busy(on), poll()                  the activity indicator; the operator's interrupt
//   msg(level, format, args...)       msg_printf; con(format, args...) the console
//   flush()                           flush_cache
//   error(addr, expected, actual, w)  mem_error
//   hole()                            the 16 KB hole's low-32-bit start, or 0 for none
//   run_errors_zero(), run_error()    memtest's run error count
#pragma once
#include <cstdint>

namespace memalgo {

// The reporter some algorithms take: called on a miscompare when given.
using Reporter = void (*)(uint64_t addr, uint64_t expected, uint64_t actual, int width);

constexpr uint64_t ONES = ~0ull;
constexpr uint64_t HOLE_SIZE = 0x4000;

// The services of an accessor over plain host memory (benchmarks, tests): all of them nothing.
struct HostServices {
  void busy(int) {}
  void poll() {}
  template <typename... A>
  void msg(int, const char*, const A&...) {}
  template <typename... A>
  void con(const char*, const A&...) {}
  void flush() {}
  void error(uint64_t, uint64_t, uint64_t, int) {}
  uint64_t hole() { return 0; }
  void run_errors_zero() {}
  void run_error() {}
};

// Whether the word at `addr` lies in the hole `h` (0: no hole).
inline bool in_hole(uint64_t addr, uint64_t h) {
  return __builtin_expect(h && static_cast<uint32_t>(addr) - static_cast<uint32_t>(h) < HOLE_SIZE, 0);
}

// Clears the low 3 bits of both ends, saying so when an end moves.
template <typename M>
void align_dwords(M& m, uint64_t& first, uint64_t& last, const char* start_text, const char* end_text) {
  if (first & 7) {
    first &= ~7ull;
    m.msg(4, start_text, first);
  }
  if (last & 7) {
    last &= ~7ull;
    m.msg(4, end_text, last);
  }
}

template <typename M>
void align_dwords(M& m, uint64_t& first, uint64_t& last) {
  align_dwords(m, first, last, " Starting address double word aligned, 0x%x\n",
               " Ending address double word aligned, 0x%x\n");
}

// Stores `value` in every doubleword from first to last inclusive: direction 0 upward, any other
// downward from last.
template <typename M>
void mem_fill(M& m, uint64_t first, uint64_t last, uint64_t value, int direction) {
  if (direction == 0) {
    m.msg(5, "%x %x %x .. %x\n", first, first + 8, first + 16, first + 56);
    uint64_t p = first;
    for (; p <= last && last - p >= 56; p += 64)
      for (int k = 0; k < 8; ++k) m.template wr<uint64_t>(p + 8 * k, value);
    for (; p <= last; p += 8) m.template wr<uint64_t>(p, value);
    return;
  }
  uint64_t p = first + (last - first) / 8 * 8;  // the last word
  for (; p >= first && p - first >= 56; p -= 64)
    for (int k = 0; k < 8; ++k) m.template wr<uint64_t>(p - 8 * k, value);
  for (; p >= first; p -= 8) {
    m.template wr<uint64_t>(p, value);
    if (p == first) break;
  }
}

// Reads the doubleword at `p`, reporting it through M when it is not `expected`; true when good.
template <typename M>
bool check64(M& m, uint64_t p, uint64_t expected) {
  const uint64_t v = m.template rd<uint64_t>(p);
  if (v == expected) return true;
  m.error(p, expected, v, 8);
  return false;
}

}  // namespace memalgo
