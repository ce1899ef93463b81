// The fast test and the patterns test: sparse data-line, address-line and uniqueness checks that
// stop at the first failure. Patterns is the fast test with its own patterns and texts, the hole
// skipped, and a closing phase of six-word pattern blocks.
#pragma once
#include "hwtests/mem/memalgo.h"

namespace memalgo {

// The texts and patterns that tell the fast test and the patterns test apart; fast_phases and
// fast_or_patterns read only this, so both tests run the same code. title_level is the message
// level of title. patterns_phase also decides whether the hole is looked up at all.
struct FastTexts {
  const char* title;
  int title_level;
  const char* reversed;
  const uint64_t* patterns;  // twelve entries: the six data-line patterns twice
  const char* data_line;
  const char* data_short;
  const char* addr_short;
  const char* sparse;
  const char* failed;
  bool patterns_phase;  // the hole skipped and the six-word blocks at the end
};

// The six patterns are listed twice so that the block phase can read patterns[i + k] with i and k
// both up to 5 without wrapping: the highest index it reaches is 10.
inline constexpr uint64_t FAST_PATTERNS[12] = {
    0xFFFFFFFF00000000ull, 0xFFFF0000FFFF0000ull, 0xFF00FF00FF00FF00ull, 0xF0F0F0F0F0F0F0F0ull,
    0xCCCCCCCCCCCCCCCCull, 0xAAAAAAAAAAAAAAAAull,
    0xFFFFFFFF00000000ull, 0xFFFF0000FFFF0000ull, 0xFF00FF00FF00FF00ull, 0xF0F0F0F0F0F0F0F0ull,
    0xCCCCCCCCCCCCCCCCull, 0xAAAAAAAAAAAAAAAAull,
};
inline constexpr uint64_t PATTERNS[12] = {
    0x5A5A5A5A5A5A5A5Aull, 0x3C3C3C3C3C3C3C3Cull, 0xF0F0F0F0F0F0F0F0ull, 0xA5A5A5A5A5A5A5A5ull,
    0xC3C3C3C3C3C3C3C3ull, 0x0F0F0F0F0F0F0F0Full,
    0x5A5A5A5A5A5A5A5Aull, 0x3C3C3C3C3C3C3C3Cull, 0xF0F0F0F0F0F0F0F0ull, 0xA5A5A5A5A5A5A5A5ull,
    0xC3C3C3C3C3C3C3C3ull, 0x0F0F0F0F0F0F0F0Full,
};

// patterns_phase false: hole 0 is passed, so no word is skipped, and the phases end after the
// sparse check.
inline constexpr FastTexts FAST_TEXTS = {
    "Fastmemtest_l( %x, %x)\n", 4, "Fastmemtest_l: begadr >= endadr \n", FAST_PATTERNS,
    "data short test: index= %d, pattern= %x, addr= %x\n", "Fasttest: failed in data short\n",
    "Fasttest: failed in address short\n", "Fasttest: failed in sparse aduniq\n", "Fastmemtest_l failed \n", false,
};
inline constexpr FastTexts PATTERNS_TEXTS = {
    "Patterns_l( %x, %x)\n", 3, "Patterns_l - addr bus: begadr >= endadr \n", PATTERNS,
    "data bus test: index= %d, pattern= %x, addr= %x\n", "Patterns - data bus: failed in data short\n",
    "Patterns - addr bus: failed in address short\n", "MEMTEST: failed in sparse aduniq\n", "Patterns_l failed \n",
    true,
};

// 0x20001 words is 0x100008 bytes, so the k-th probe sits at first + k * 1 MB + 8k. Each megabyte
// is probed one word further in than the last.
constexpr uint64_t DATA_STEP = 0x20001 * 8ull;
// 51201 words, that is 0x64008 bytes between probes: again one word past a round stride.
constexpr uint64_t SPARSE_STEP = (0x200 * 100 + 1) * 8ull;

// Stores then reads back one word; a difference is reported. False on a difference.
template <typename M>
bool store_check(M& m, Reporter report, uint64_t p, uint64_t v, const char* text) {
  // The read comes straight after the store. The result shows whether that word keeps this value,
  // not whether other words stay intact.
  m.template wr<uint64_t>(p, v);
  const uint64_t got = m.template rd<uint64_t>(p);
  if (got == v) return true;
  if (text) m.msg(2, text);
  if (report) report(p, v, got, 8);
  return false;
}

// Phases in order: data lines, address lines, sparse uniqueness, then for Patterns the six-word
// blocks. The first miscompare ends the run with false. hole 0 skips nothing.
template <typename M>
bool fast_phases(M& m, uint64_t first, uint64_t last, Reporter report, const FastTexts& t, uint64_t hole) {
  for (int i = 0; i < 6; ++i) {
    const uint64_t pat = t.patterns[i];
    for (uint64_t p = first; p < last; p += DATA_STEP) {
      if (in_hole(p, hole)) continue;
      // Each probe takes the pattern and then its complement, so every data line is driven both
      // ways at the same address. Only the complement's failure prints data_short, but both go to
      // report.
      if (!store_check(m, report, p, pat, nullptr) || !store_check(m, report, p, ~pat, t.data_short)) return false;
      m.msg(5, t.data_line, i, pat, p);
    }
  }
  m.poll();

  m.msg(5, "address short test: begin.\n");
  m.msg(5, " begadr = %x, endadr = %x\n", first, last);
  // Probes first + 8, + 16, + 32 … while the offset fits in the range. Example: first 0x1000, last
  // 0x1040 gives 0x1008, 0x1010, 0x1020, 0x1040. All are written before any is read, so two probes
  // that alias show as the later value. The second pass stores each address's complement. `step
  // &&` stops the loop if the shift runs out of bits.
  for (const uint64_t flip : {uint64_t{0}, ONES}) {
    for (uint64_t step = 8; step && step <= last - first; step <<= 1) {
      const uint64_t p = first + step;
      if (in_hole(p, hole)) continue;
      m.template wr<uint64_t>(p, p ^ flip);
      m.msg(5, "in loop, after: *ptr =%x\n", p ^ flip);
    }
    m.msg(5, "address short test: read after writing all\n");
    for (uint64_t step = 8; step && step <= last - first; step <<= 1) {
      const uint64_t p = first + step;
      if (in_hole(p, hole)) continue;
      const uint64_t got = m.template rd<uint64_t>(p);
      if (got != (p ^ flip)) {
        m.msg(2, t.addr_short);
        if (report) report(p, p ^ flip, got, 8);
        return false;
      }
      m.msg(5, "read after write: *ptr = %x, (__psunsigned_t)ptr = %x\n", got, p);
    }
    if (!flip) m.msg(5, "address short test: repeat with data complement\n");
  }
  m.poll();

  m.msg(5, "sparse addruniq test: begin\n");
  // Each probe stores its own address complemented. All are stored before any is read back.
  for (uint64_t p = first; p < last; p += SPARSE_STEP)
    if (!in_hole(p, hole)) m.template wr<uint64_t>(p, ~p);
  for (uint64_t p = first; p < last; p += SPARSE_STEP) {
    if (in_hole(p, hole)) continue;
    const uint64_t got = m.template rd<uint64_t>(p);
    if (got == ~p) continue;
    m.msg(2, t.sparse);
    if (report) report(p, ~p, got, 8);
    return false;
  }
  if (!t.patterns_phase) return true;
  m.poll();

  // For pattern index i, word k of every 48-byte block gets patterns[i + k]. As i grows, each word
  // position sees a rotated sequence. A block is used only while b < last - 0x2F.
  for (int i = 0; i < 6; ++i) {
    for (uint64_t b = first; b < last - 0x2F; b += 48) {
      for (int k = 0; k < 6; ++k)
        if (!in_hole(b + 8 * k, hole)) m.template wr<uint64_t>(b + 8 * k, t.patterns[i + k]);
      m.msg(5, "Patterns test: index= %d, pattern= %x, addr= %x\n", i, t.patterns[i], b);
    }
    for (uint64_t b = first; b < last - 0x2F; b += 48) {
      for (int k = 0; k < 6; ++k) {
        const uint64_t p = b + 8 * k;
        if (in_hole(p, hole)) continue;
        const uint64_t got = m.template rd<uint64_t>(p);
        if (got == t.patterns[i + k]) continue;
        if (report) report(p, t.patterns[i + k], got, 8);
        return false;
      }
    }
  }
  return true;
}

// Zeroes the run error count and announces the range. first >= last is refused before any access.
// A failure of either kind prints t.failed and adds one run error.
template <typename M>
bool fast_or_patterns(M& m, uint64_t first, uint64_t last, Reporter report, const FastTexts& t) {
  m.run_errors_zero();
  m.msg(t.title_level, t.title, first, last);
  bool pass = first < last;
  if (!pass) m.msg(2, t.reversed);
  else pass = fast_phases(m, first, last, report, t, t.patterns_phase ? m.hole() : 0);
  if (!pass) {
    m.msg(2, t.failed);
    m.run_error();
  }
  return pass;
}

template <typename M>
bool Fastmemtest_l(M& m, uint64_t first, uint64_t last, Reporter report) {
  return fast_or_patterns(m, first, last, report, FAST_TEXTS);
}

template <typename M>
bool Patterns_l(M& m, uint64_t first, uint64_t last, Reporter report) {
  return fast_or_patterns(m, first, last, report, PATTERNS_TEXTS);
}

}  // namespace memalgo
