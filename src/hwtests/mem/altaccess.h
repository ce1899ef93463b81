// Alternating access: the range split into an upper and a lower half, one walker in each moving
// in step, storing address-derived data so that accesses alternate between distant rows.
#pragma once
#include "hwtests/mem/memalgo.h"

namespace memalgo {

// How alt_step treats each word pair. EACH writes and reads back each word at once. BOTH writes
// both words, then reads both. NONE only writes. The two CROSS forms write each word with the
// other's address, plain or inverted, in a fixed order before the final data.
enum AltReadBack { ALT_EACH, ALT_BOTH, ALT_NONE, ALT_CROSS_UP, ALT_CROSS_DOWN };

struct AltPass {
  const char* name;
  uint64_t upper_fill, lower_fill;
  bool upper_walks_up;  // the upper walker up from mid + 8 and the lower one down from mid - 8; else
                        // the upper one down from last - 8 and the lower one up from first
  bool upper_inverted, lower_inverted;  // data ~A rather than A
  AltReadBack read_back;
  bool verify_lower_first, verify_first_down, verify_second_down;
};

// Ten passes. Each pass's two fills are swapped in the next one, and the flags vary the walk
// direction, inversion, read-back form and verify order.
inline constexpr AltPass ALT_PASSES[] = {
    {"a's and 5's\n", 0xAAAAAAAAAAAAAAAAull, 0x5555555555555555ull, false, true, true, ALT_EACH, false, false, true},
    {"5's and a's\n", 0x5555555555555555ull, 0xAAAAAAAAAAAAAAAAull, true, false, false, ALT_EACH, true, false, true},
    {"c's and 3's\n", 0xCCCCCCCCCCCCCCCCull, 0x3333333333333333ull, false, true, true, ALT_BOTH, false, true, false},
    {"3's and c's\n", 0x3333333333333333ull, 0xCCCCCCCCCCCCCCCCull, false, false, false, ALT_BOTH, true, true, false},
    {"e's and 7's\n", 0xEEEEEEEEEEEEEEEEull, 0x7777777777777777ull, true, true, false, ALT_BOTH, false, false, true},
    {"7's and e's\n", 0x7777777777777777ull, 0xEEEEEEEEEEEEEEEEull, false, false, true, ALT_EACH, true, true, false},
    {"9's and 6's\n", 0x9999999999999999ull, 0x6666666666666666ull, false, true, false, ALT_EACH, false, true, false},
    {"6's and 9's\n", 0x6666666666666666ull, 0x9999999999999999ull, true, true, true, ALT_NONE, false, true, false},
    {"1's and 8's\n", 0x1111111111111111ull, 0x8888888888888888ull, false, false, false, ALT_CROSS_UP, true, false, true},
    {"8's and 1's\n", 0x8888888888888888ull, 0x1111111111111111ull, true, false, true, ALT_CROSS_DOWN, false, true, false},
};

// At least four doublewords once aligned.
inline bool altaccess_fits(uint64_t first, uint64_t last) { return (last & ~7ull) >= (first & ~7ull) + 24; }

// Upward or downward over the words from `low` to `high`, each expected to hold its data.
template <typename M>
bool alt_verify(M& m, uint64_t low, uint64_t high, bool down, bool inverted) {
  const uint64_t flip = inverted ? ONES : 0;
  bool pass = true;
  if (down) {
    // Breaking on p == low rather than testing p >= low keeps the loop from wrapping when low is
    // 0. high must be at least low and differ from it by a multiple of 8, or p never meets low.
    for (uint64_t p = high;; p -= 8) {
      // pass &= keeps the loop checking every word after a mismatch.
      pass &= check64(m, p, p ^ flip);
      if (p == low) break;
    }
  } else {
    for (uint64_t p = low; p <= high; p += 8) pass &= check64(m, p, p ^ flip);
  }
  return pass;
}

template <typename M>
bool alt_step(M& m, const AltPass& a, uint64_t u, uint64_t l) {
  const uint64_t du = a.upper_inverted ? ~u : u, dl = a.lower_inverted ? ~l : l;
  bool pass = true;
  switch (a.read_back) {
    case ALT_EACH:
      m.template wr<uint64_t>(u, du);
      pass &= check64(m, u, du);
      m.template wr<uint64_t>(l, dl);
      pass &= check64(m, l, dl);
      break;
    case ALT_BOTH:
      m.template wr<uint64_t>(u, du);
      m.template wr<uint64_t>(l, dl);
      pass &= check64(m, u, du);
      pass &= check64(m, l, dl);
      break;
    case ALT_NONE:
      m.template wr<uint64_t>(u, du);
      m.template wr<uint64_t>(l, dl);
      break;
    case ALT_CROSS_UP:
      m.template wr<uint64_t>(l, u);
      m.template wr<uint64_t>(u, l);
      m.template wr<uint64_t>(u, u);
      m.template wr<uint64_t>(l, l);
      m.template wr<uint64_t>(u, l);
      m.template wr<uint64_t>(l, u);
      m.template wr<uint64_t>(u, l);
      m.template wr<uint64_t>(l, l);
      m.template wr<uint64_t>(u, u);
      break;
    case ALT_CROSS_DOWN:
      m.template wr<uint64_t>(u, ~l);
      m.template wr<uint64_t>(l, u);
      m.template wr<uint64_t>(l, ~l);
      m.template wr<uint64_t>(u, u);
      m.template wr<uint64_t>(l, u);
      m.template wr<uint64_t>(u, ~l);
      m.template wr<uint64_t>(l, u);
      m.template wr<uint64_t>(u, u);
      m.template wr<uint64_t>(l, ~l);
      break;
  }
  // Whatever the case wrote, each word ends holding its pass data, which the later alt_verify
  // calls expect.
  m.template wr<uint64_t>(u, du);
  m.template wr<uint64_t>(l, dl);
  return pass;
}

template <typename M>
bool Altaccess_l(M& m, uint64_t first, uint64_t last) {
  m.msg(4, "Altaccess_l( %x, %x)\n", first, last);
  align_dwords(m, first, last);
  m.msg(5, "Starting address 0x%x, Ending address 0x%x\n", first, last);
  if (!altaccess_fits(first, last)) return false;
  // Example: with first 0x1000 and last 0x1018, (0x18 / 2 - 2) & ~7 is 8, so mid is 0x1008. The
  // upper half is 0x1010 to 0x1010, the lower half is 0x1000 to 0x1000, and there is one step.
  const uint64_t mid = first + (((last - first) / 2 - 2) & ~7ull);
  const uint64_t u_low = mid + 8, u_high = last - 8, l_low = first, l_high = mid - 8;
  const uint64_t steps = (u_high - u_low) / 8 + 1;
  bool pass = true;
  for (const AltPass& a : ALT_PASSES) {
    m.msg(4, a.name);
    mem_fill(m, u_low, u_high, a.upper_fill, 0);
    mem_fill(m, l_low, l_high, a.lower_fill, 0);
    m.busy(1);
    // du is signed. Adding -8 to the unsigned u wraps to a step down, and l always moves opposite
    // to u.
    const int64_t du = a.upper_walks_up ? 8 : -8;
    uint64_t u = a.upper_walks_up ? u_low : u_high, l = a.upper_walks_up ? l_high : l_low;
    // The step count comes from the upper half alone and drives both walkers.
    for (uint64_t s = 0; s < steps; ++s, u += du, l -= du) pass &= alt_step(m, a, u, l);
    m.busy(1);
    const bool lower_first = a.verify_lower_first;
    // Each half is checked against its own addresses, inverted as the pass says, in the order and
    // directions the pass names.
    pass &= lower_first ? alt_verify(m, l_low, l_high, a.verify_first_down, a.lower_inverted)
                        : alt_verify(m, u_low, u_high, a.verify_first_down, a.upper_inverted);
    m.busy(1);
    pass &= lower_first ? alt_verify(m, u_low, u_high, a.verify_second_down, a.upper_inverted)
                        : alt_verify(m, l_low, l_high, a.verify_second_down, a.lower_inverted);
    m.busy(1);
  }
  return pass;
}

}  // namespace memalgo
