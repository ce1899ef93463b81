// Butterfly: two walkers from both ends of the range toward the middle, each leaving its own
// pattern, checked on the way back.
#pragma once
#include "hwtests/mem/memalgo.h"

namespace memalgo {

constexpr uint64_t BUTTERFLY_LOW = 0xAAAAAAAAAAAAAAAAull, BUTTERFLY_HIGH = 0x5555555555555555ull;

// The range's 16-byte-aligned ends: false when it holds no pair of words to walk from.
inline bool butterfly_ends(uint64_t& first, uint64_t& last) {
  first = (first + 15) & ~15ull;
  const uint64_t top = (last - 7) & ~15ull;
  if (last < 7 || top < first) return false;
  last = top;
  return true;
}

template <typename M>
void butterfly_mismatch(M& m, uint64_t p, uint64_t expected, uint64_t actual, int code) {
  m.con("Failing address %x\n", p);
  m.con("exp = %x, act = %x, XOR %x\n", expected, actual, expected ^ actual);
  m.con("error code %x\n", code);
}

template <typename M>
bool butterfly(M& m, uint64_t first, uint64_t last) {
  if (!butterfly_ends(first, last)) return false;
  const uint64_t pairs = (last - first) / 16;
  m.msg(5, "\t Parameter range = %x\n", pairs);
  m.msg(4, "\tSetting all locations to zero\n");
  for (uint64_t p = first; p <= last; p += 8) m.template wr<uint64_t>(p, 0);
  m.poll();

  uint64_t low = first, high = last;
  for (uint64_t i = 0; i < pairs; ++i, low += 8, high -= 8) {
    m.template wr<uint64_t>(low, BUTTERFLY_LOW);
    m.template wr<uint64_t>(high, BUTTERFLY_HIGH);
  }
  m.poll();

  int64_t fails = 0;
  for (uint64_t i = pairs; i-- > 0;) {
    high += 8;
    low -= 8;
    const uint64_t h = m.template rd<uint64_t>(high);
    if (h != BUTTERFLY_HIGH) {
      butterfly_mismatch(m, high, BUTTERFLY_HIGH, h, 1);
      ++fails;
    }
    const uint64_t l = m.template rd<uint64_t>(low);
    if (l != BUTTERFLY_LOW) {
      butterfly_mismatch(m, low, BUTTERFLY_LOW, l, 2);
      ++fails;
    }
  }
  m.msg(5, "Last values ptr1 = %016x; ptr2 = %016x\n\n", low, high);
  return fails == 0;
}

}  // namespace memalgo
