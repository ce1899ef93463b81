// The march family over 64-bit words: March X, March Y, MATS and March. Each element is one
// sweep in one direction; a word is read, written and read again in exactly the order listed.
#pragma once
#include "hwtests/mem/memalgo.h"

namespace memalgo {

// March X (march_y = false) and March Y: the result is the number of miscompares.
template <typename M>
int64_t march_xy(M& m, uint64_t first, uint64_t last, bool march_y) {
  const uint64_t top = first + (last - first) / 8 * 8;  // the last word
  int64_t fails = 0;
  uint64_t p = first;
  auto between = [&](uint64_t from, uint64_t to) {
    m.msg(5, "\t\tlast ptr = %x\n", p);
    m.msg(5, "\tfrom %x to %x\n", from, to);
    m.poll();
  };
  if (march_y) {
    m.msg(3, "\nMarchY test from 0x%x to 0x%x\n", first, last);
    m.msg(5, "\tfrom %x to %x\n", first, last);
  } else {
    m.msg(3, "\nMarchX Test from 0x%x to 0x%x\n", first, last);
    m.msg(5, "\t\tfrom %x to %x\n", first, last);
  }

  m.msg(3, "Write 0's\n");
  for (p = first; p <= top; p += 8) m.template wr<uint64_t>(p, 0);
  between(first, top);

  if (march_y) {
    m.msg(3, "Verify 0's, write 1's, then verify 1's\n");
    for (p = first; p <= top; p += 8) {
      fails += !check64(m, p, 0);
      m.template wr<uint64_t>(p, ONES);
      fails += !check64(m, p, ONES);
    }
  } else {
    m.msg(3, "Verify 0's and then write 1's\n");
    for (p = first; p <= top; p += 8) {
      fails += !check64(m, p, 0);
      m.template wr<uint64_t>(p, ONES);
    }
  }
  between(top, first);

  m.msg(3, march_y ? "Verify 1's and then write 0's\n" : "Verify 1's and then write 0\n");
  for (p = top;; p -= 8) {
    fails += !check64(m, p, ONES);
    m.template wr<uint64_t>(p, 0);
    if (p == first) break;
  }
  between(first, top);

  m.msg(3, "Verify 0's\n");
  for (p = first; p <= top; p += 8) fails += !check64(m, p, 0);
  m.msg(5, "fail %x\n", fails);
  if (!march_y) m.msg(5, "ptr %x\n", p);
  return fails;
}

template <typename M>
int64_t march_x(M& m, uint64_t first, uint64_t last) {
  return march_xy(m, first, last, false);
}

template <typename M>
int64_t march_y(M& m, uint64_t first, uint64_t last) {
  return march_xy(m, first, last, true);
}

// MATS: true when no word miscompared.
template <typename M>
bool mats(M& m, uint64_t first, uint64_t last) {
  constexpr uint64_t A = 0xAAAAAAAAAAAAAAAAull, FIVE = 0x5555555555555555ull;
  align_dwords(m, first, last, " Starting address word aligned, 0x%x\n", " Ending address word aligned, 0x%x\n");
  m.msg(5, "mats( %08x, %08x)\n", first, last);
  m.flush();
  mem_fill(m, first, last, A, 0);
  m.msg(4, "Fill %x\n", A);
  m.msg(4, "Check %x, fill %x\n", A, FIVE);
  m.poll();
  int64_t fails = 0;
  for (uint64_t p = first; p <= last; p += 8) {
    fails += !check64(m, p, A);
    m.template wr<uint64_t>(p, FIVE);
  }
  m.msg(4, "Check %x\n", FIVE);
  m.poll();
  for (uint64_t p = first; p <= last; p += 8) fails += !check64(m, p, FIVE);
  return fails == 0;
}

// March: two passes, filling with F and marching G up and F down; true when nothing miscompared.
template <typename M>
bool March_l(M& m, uint64_t first, uint64_t last) {
  align_dwords(m, first, last);
  m.msg(5, "March_l (%08x, %08x)\n", first, last);
  m.flush();
  bool pass = true;
  for (const uint64_t f : {uint64_t{0}, ONES}) {
    const uint64_t g = ~f;
    m.msg(4, "^ Fill %x\n", f);
    mem_fill(m, first, last, f, 0);
    m.msg(4, "^ Check %x, fill %x\n", f, g);
    m.poll();
    for (uint64_t p = first; p <= last; p += 8) {
      pass &= check64(m, p, f);
      m.template wr<uint64_t>(p, g);
      m.msg(5, "%x in %x\n", g, p);
      pass &= check64(m, p, g);
    }
    m.msg(4, "v Check %x, fill %x\n", g, f);
    m.poll();
    for (uint64_t p = last;; p -= 8) {
      pass &= check64(m, p, g);
      m.template wr<uint64_t>(p, f);
      m.msg(5, "%x in %x\n", f, p);
      pass &= check64(m, p, f);
      if (p == first) break;
    }
  }
  return pass;
}

}  // namespace memalgo
