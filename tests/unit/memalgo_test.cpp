// The memory algorithms' access orders, recorded on a host accessor: the order is the test.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hwtests/mem/butterfly.h"
#include "hwtests/mem/fasttest.h"
#include "hwtests/mem/kh.h"
#include "hwtests/mem/march.h"
#include "hwtests/mem/movi.h"
#include "hwtests/mem/uniq.h"

namespace {

// One recorded access; the defaulted equality lets a whole log be compared with an expected list.
struct Access {
  char kind;  // 'R', 'W', 'S' (a CORLAN_SYNC read)
  unsigned width;
  uint64_t addr, value;
  bool operator==(const Access&) const = default;
};

// Healthy memory as a map of big-endian bytes; every access and activity call recorded.
struct RecordingMem : memalgo::HostServices {
  // Bytes never written read as zero, since operator[] inserts a zero byte.
  std::map<uint64_t, uint8_t> bytes;
  std::vector<Access> log;
  int busy_ticks = 0;
  uint64_t hole_at = 0;

  template <typename T>
  T rd(uint64_t a) {
    uint64_t v = 0;
    for (unsigned k = 0; k < sizeof(T); ++k) v = v << 8 | bytes[a + k];
    log.push_back({'R', sizeof(T), a, v});
    return static_cast<T>(v);
  }
  template <typename T>
  void wr(uint64_t a, T v) {
    // Stores the most significant byte at the lowest address, the inverse of rd.
    for (unsigned k = 0; k < sizeof(T); ++k) bytes[a + k] = static_cast<uint8_t>(uint64_t{v} >> 8 * (sizeof(T) - 1 - k));
    log.push_back({'W', sizeof(T), a, uint64_t{v}});
  }
  // Logged as an 8-byte read at address 0 so its place among the other accesses shows in the log.
  uint64_t sync() {
    log.push_back({'S', 8, 0, 0});
    return 0;
  }
  // Accumulates the argument of every call, which the moving-inversions test counts.
  void busy(int on) { busy_ticks += on; }
  // Healthy memory never miscompares, so any report fails the test.
  void error(uint64_t, uint64_t, uint64_t, int) { ADD_FAILURE() << "a miscompare on healthy memory"; }
  // 0 unless a test sets hole_at.
  uint64_t hole() { return hole_at; }
};

// An uncached-window address of physical 0x21000000; ranges below run from a first to a last byte,
// both included.
constexpr uint64_t B = 0x9000000021000000ull;
constexpr uint64_t ONES = ~0ull;

TEST(MemAlgo, SmallRangesGiveTheListedAccesses) {
  struct Case {
    const char* name;
    bool (*run)(RecordingMem& m);
    std::vector<Access> expect;
  };
  // B to B+7 is one doubleword. Butterfly on 32 bytes stores 0 in four words, then patterns words
  // 0 and 2 and reads the upper one first. MATS starting at B+4 begins at B, two words.
  const Case cases[] = {
      {"March X on one word writes, reads and verifies it",
       [](RecordingMem& m) { return memalgo::march_x(m, B, B + 7) == 0; },
       {{'W', 8, B, 0}, {'R', 8, B, 0}, {'W', 8, B, ONES}, {'R', 8, B, ONES}, {'W', 8, B, 0}, {'R', 8, B, 0}}},
      {"March Y reads each word back after its ones",
       [](RecordingMem& m) { return memalgo::march_y(m, B, B + 7) == 0; },
       {{'W', 8, B, 0}, {'R', 8, B, 0}, {'W', 8, B, ONES}, {'R', 8, B, ONES}, {'R', 8, B, ONES}, {'W', 8, B, 0},
        {'R', 8, B, 0}}},
      {"Butterfly on 16 aligned bytes stores 0 in the first word only",
       [](RecordingMem& m) { return memalgo::butterfly(m, B, B + 15); }, {{'W', 8, B, 0}}},
      {"Butterfly on 32 bytes: one pair, the upper word checked first",
       [](RecordingMem& m) { return memalgo::butterfly(m, B, B + 31); },
       {{'W', 8, B, 0}, {'W', 8, B + 8, 0}, {'W', 8, B + 16, 0}, {'W', 8, B, 0xAAAAAAAAAAAAAAAAull},
        {'W', 8, B + 16, 0x5555555555555555ull}, {'R', 8, B + 16, 0x5555555555555555ull},
        {'R', 8, B, 0xAAAAAAAAAAAAAAAAull}}},
      {"MATS on two words, aligned down from bit 2",
       [](RecordingMem& m) { return memalgo::mats(m, B + 4, B + 15); },
       {{'W', 8, B, 0xAAAAAAAAAAAAAAAAull}, {'W', 8, B + 8, 0xAAAAAAAAAAAAAAAAull},
        {'R', 8, B, 0xAAAAAAAAAAAAAAAAull}, {'W', 8, B, 0x5555555555555555ull},
        {'R', 8, B + 8, 0xAAAAAAAAAAAAAAAAull}, {'W', 8, B + 8, 0x5555555555555555ull},
        {'R', 8, B, 0x5555555555555555ull}, {'R', 8, B + 8, 0x5555555555555555ull}}},
      {"Walking bit on one 2-byte unit, inverted: a sync read between store and read-back",
       [](RecordingMem& m) { return memalgo::walking_bit_run(m, addr_range{B, 1, 2}, 1, 0, nullptr); },
       [] {
         std::vector<Access> v;
         for (int k = 0; k < 16; ++k) {
           // For k = 0 the pattern is 0xFFFE: the walking bit is a cleared bit among ones, for
           // each of the 16 bits.
           const uint64_t x = 0xFFFF ^ (1u << k);
           v.insert(v.end(), {{'W', 2, B, x}, {'S', 8, 0, 0}, {'R', 2, B, x}});
         }
         return v;
       }()},
      {"Address uniqueness of 4-byte units counts doublewords",
       [](RecordingMem& m) { return memalgo::addr_uniq_run(m, addr_range{B, 4, 4}, 0, 0, nullptr); },
       {{'W', 8, B, B}, {'W', 8, B + 8, B + 8}, {'R', 8, B, B}, {'R', 8, B + 8, B + 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMem m;
    EXPECT_TRUE(c.run(m));
    EXPECT_EQ(m.log, c.expect);
  }
}

// Four passes per stride, from 4 bytes up to the whole range: 4 KB ends after the 4096-byte stride.
TEST(MemAlgo, MovingInversionsStopsAtTheRangeLength) {
  // B to B+0xFFF is 4096 bytes; strides double from 4 to 4096, eleven strides of four passes, plus
  // one more busy call: 45.
  RecordingMem m;
  EXPECT_TRUE(memalgo::Movi_l(m, B, B + 0xFFF));
  EXPECT_EQ(m.busy_ticks, 1 + 4 * 11);  // strides 4, 8 ... 4096
  // No access may fall outside the 4 KB range.
  for (const Access& a : m.log) {
    ASSERT_GE(a.addr, B);
    ASSERT_LE(a.addr + a.width, B + 0x1000);
  }
}

// With a 1 GB bank 0, Knaizuk-Hartmann and Patterns never touch the 16 KB at 0x40000000.
TEST(MemAlgo, HoleIsNeverTouched) {
  // The range spans the 4 KB below the hole, the 16 KB hole and the 4 KB above it.
  constexpr uint64_t H = 0x40000000, first = 0x9000000040000000ull - 0x1000, last = 0x9000000040004000ull + 0xFFF;
  struct Case {
    const char* name;
    bool (*run)(RecordingMem& m);
  };
  const Case cases[] = {
      {"Kh_l", [](RecordingMem& m) { return memalgo::Kh_l(m, first, last); }},
      {"Patterns_l", [](RecordingMem& m) { return memalgo::Patterns_l(m, first, last, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMem m;
    m.hole_at = H;
    EXPECT_TRUE(c.run(m));
    size_t around = 0;
    for (const Access& a : m.log) {
      // The cast drops the window bits above bit 31 so the address compares with the physical
      // hole.
      EXPECT_FALSE(static_cast<uint32_t>(a.addr) >= H && static_cast<uint32_t>(a.addr) < H + 0x4000) << std::hex << a.addr;
      // Counts accesses past the hole, so stopping at the hole would fail the check below.
      around += static_cast<uint32_t>(a.addr) >= H + 0x4000;
    }
    EXPECT_GT(around, 0u) << "the words past the hole are tested";
  }
}

}  // namespace
