// Knaizuk-Hartmann: the doublewords in three interleaved partitions by word index (P0 = 0, 3, 6 ...,
// P1 = 1, 4, 7 ..., P2 = 2, 5, 8 ...), ten elements of stores and checks, the hole skipped.
#pragma once
#include "hwtests/mem/memalgo.h"

namespace memalgo {

struct KhElement {
  const char* text;
  unsigned parts;  // bit n: partition n
  bool check;
  uint64_t value;
};

inline constexpr KhElement KH_ELEMENTS[] = {
    {"...P1 P2 ==> 0\n", 6, false, 0},        {"...P0 ==> 1\n", 1, false, ONES},
    {"...check P1=0\n", 2, true, 0},          {"...P1==>1\n", 2, false, ONES},
    {"...check P2=0\n", 4, true, 0},          {"...check P0 P1 = 1\n", 3, true, ONES},
    {"...P0==>0\n", 1, false, 0},             {"...check P0=0\n", 1, true, 0},
    {"...P2==>1\n", 4, false, ONES},          {"...check P2 = 1\n", 4, true, ONES},
};

// One element upward over the words of its partitions; false when a check miscompared.
template <typename M>
bool kh_element(M& m, uint64_t first, uint64_t last, uint64_t hole, const KhElement& e) {
  bool pass = true;
  for (uint64_t base = first; base <= last; base += 24) {
    for (unsigned part = 0; part < 3; ++part) {
      const uint64_t p = base + 8 * part;
      if (!(e.parts >> part & 1) || p > last || in_hole(p, hole)) continue;
      if (e.check) pass &= check64(m, p, e.value);
      else m.template wr<uint64_t>(p, e.value);
    }
  }
  return pass;
}

template <typename M>
bool Kh_l(M& m, uint64_t first, uint64_t last) {
  align_dwords(m, first, last);
  m.msg(4, "Kh_l( %x, %x)\n", first, last);
  m.flush();
  const uint64_t hole = m.hole();
  bool pass = true;
  for (const KhElement& e : KH_ELEMENTS) {
    m.busy(1);
    m.msg(5, e.text);
    pass &= kh_element(m, first, last, hole, e);
  }
  m.busy(0);
  m.msg(5, "...done\n");
  return pass;
}

}  // namespace memalgo
