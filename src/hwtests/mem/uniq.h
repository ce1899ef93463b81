// Address uniqueness and the walking bit: the two tests memtest runs by default. They take the
// range record itself; their own fault hooks are the machine's business (memtest.cpp).
#pragma once
#include "hwtests/mem/memalgo.h"
#include "runtime/numbers.h"

namespace memalgo {

// Every doubleword holds its own address (or its complement), written all first, then read back.
template <typename M>
bool addr_uniq_run(M& m, const addr_range& r, int invert, int stop_on_first, Reporter report) {
  const uint64_t words = r.size == 8 ? r.count : r.size * r.count / 8;
  const uint64_t flip = invert == 1 ? ONES : 0;
  const uint64_t end = r.start + 8 * words;
  uint64_t ticks = 0;
  m.busy(0);
  for (uint64_t p = r.start; p != end; p += 8) {
    if (ticks++ % 0x200000 == 0) m.busy(1);
    m.template wr<uint64_t>(p, p ^ flip);
  }
  bool pass = true;
  for (uint64_t p = r.start; p != end; p += 8) {
    if (ticks++ % 0x200000 == 0) m.busy(1);
    const uint64_t v = m.template rd<uint64_t>(p);
    if (v == (p ^ flip)) continue;
    if (report) report(p, p ^ flip, v, 8);
    pass = false;
    if (stop_on_first == 1) break;
  }
  m.busy(0);
  return pass;
}

template <typename M, typename T>
bool walking_units(M& m, const addr_range& r, int invert, int stop_on_first, Reporter report) {
  constexpr int bits = 8 * sizeof(T);
  const T background = invert == 1 ? static_cast<T>(ONES) : 0;
  const uint32_t units = static_cast<uint32_t>(r.count);
  uint64_t sync = 0;
  bool pass = true;
  for (uint32_t u = 0; u < units; ++u) {
    const uint64_t p = r.start + uint64_t{u} * sizeof(T);
    for (int k = 0; k < bits; ++k) {
      const T v = background ^ static_cast<T>(T{1} << k);
      m.template wr<T>(p, v);
      sync = m.sync();
      const T got = m.template rd<T>(p);
      if (got == v) continue;
      if (report) report(p, v, got, sizeof(T));
      pass = false;
      if (stop_on_first == 1) return false;
    }
    if ((u + 1) % 0x4000 == 0) m.busy(1);
  }
  m.msg(5, " sync value was %x (must be 0)\n", sync);
  return pass;
}

// One bit set (or clear, inverted) at a time in every unit, with a CORLAN_SYNC read between the
// store and the read-back; units of other sizes than 1, 2, 4 or 8 pass untested.
template <typename M>
bool walking_bit_run(M& m, const addr_range& r, int invert, int stop_on_first, Reporter report) {
  bool pass = true;
  m.busy(0);
  switch (r.size) {
    case 1: pass = walking_units<M, uint8_t>(m, r, invert, stop_on_first, report); break;
    case 2: pass = walking_units<M, uint16_t>(m, r, invert, stop_on_first, report); break;
    case 4: pass = walking_units<M, uint32_t>(m, r, invert, stop_on_first, report); break;
    case 8: pass = walking_units<M, uint64_t>(m, r, invert, stop_on_first, report); break;
    default: break;
  }
  if (pass || stop_on_first != 1) m.busy(0);
  return pass;
}

}  // namespace memalgo
