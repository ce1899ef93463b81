// Moving inversions over 32-bit words: for each power-of-two stride up to the range's length,
// every word is read, inverted and read back, in stride order forward and then backward.
#pragma once
#include "hwtests/mem/memalgo.h"

namespace memalgo {

// Each pattern is the bitwise complement of the other, so storing one over the other flips every
// bit of the word.
constexpr uint32_t MOVI_FIVES = 0x55555555, MOVI_AS = 0xAAAAAAAA;

// Where a sweep stands; used only in movi_word's error messages.
struct MoviSweep {
  uint64_t offset, delta;
  bool forward;
};

// One word: read expecting `old`, store `fresh`, read it back. False on a difference.
template <typename M>
bool movi_word(M& m, uint64_t p, uint32_t old, uint32_t fresh, const MoviSweep& s) {
  auto check = [&](uint32_t expected, const char* forward_text, const char* reverse_text) {
    const uint32_t got = m.template rd<uint32_t>(p);
    if (got == expected) return true;
    m.msg(5, s.forward ? forward_text : reverse_text);
    m.msg(5, "Address increment= %0x Delta= %0x\n", s.offset, s.delta);
    m.error(p, expected, got, 4);
    return false;
  };
  // A bad first read still lets the store and the second read happen.
  bool pass = check(old, "Error on first forward read\n", "Error on first reverse read\n");
  m.template wr<uint32_t>(p, fresh);
  // The second check comes before && pass, so it runs even when the first check failed.
  return check(fresh, "Error on second forward read\n", "Error on second reverse read\n") && pass;
}

template <typename M>
bool movi_forward(M& m, uint64_t first, uint64_t last, uint64_t delta, uint32_t old, uint32_t fresh) {
  bool pass = true;
  // last rounded down to a multiple of delta, e.g. last 0x38 with delta 0x10 gives 0x30.
  const uint64_t limit = last & ~(delta - 1);
  for (uint64_t offset = 0; offset < delta; offset += 4) {
    const MoviSweep s{offset, delta, true};
    for (uint64_t b = first; b <= limit && b + offset <= last; b += delta)
      pass &= movi_word(m, b + offset, old, fresh, s);
  }
  m.busy(1);
  return pass;
}

template <typename M>
bool movi_reverse(M& m, uint64_t first, uint64_t last, uint64_t delta, uint32_t old, uint32_t fresh) {
  bool pass = true;
  for (uint64_t offset = delta; offset != 0;) {
    offset -= 4;
    const MoviSweep s{offset, delta, false};
    // At offset delta-4, the first word visited is last itself.
    for (uint64_t b = last - delta + 4; b >= first && b + offset >= first; b -= delta)
      pass &= movi_word(m, b + offset, old, fresh, s);
  }
  m.busy(1);
  return pass;
}

template <typename M>
bool Movi_l(M& m, uint64_t first, uint64_t last) {
  if (first & 7) {
    first &= ~7ull;
    m.msg(4, " Starting address %s aligned, 0x%x\n", "double word", first);
  }
  if (last & 7) {
    last &= ~7ull;
    m.msg(4, " Ending address %s aligned, 0x%x\n", "double word", last);
  }
  m.msg(5, "Movi_l( %08x, %08x )\n", first, last);
  m.busy(0);
  // Every 32-bit word starts as MOVI_FIVES, the value the first forward sweep expects.
  mem_fill(m, first, last, 0x5555555555555555ull, 0);
  m.busy(1);
  // last is the start of the final doubleword, e.g. first 0x1000 and last 0x1FF8 give a length of
  // 0x1000, so the strides run from 4 up to 0x1000.
  const uint64_t length = last + 8 - first;
  bool pass = true;
  // Each pattern pair flips a visited word twice, leaving MOVI_FIVES in place for the next stride.
  for (uint64_t delta = 4; delta <= length; delta <<= 1) {
    pass &= movi_forward(m, first, last, delta, MOVI_FIVES, MOVI_AS);
    pass &= movi_forward(m, first, last, delta, MOVI_AS, MOVI_FIVES);
    pass &= movi_reverse(m, first, last, delta, MOVI_FIVES, MOVI_AS);
    pass &= movi_reverse(m, first, last, delta, MOVI_AS, MOVI_FIVES);
  }
  return pass;
}

}  // namespace memalgo
