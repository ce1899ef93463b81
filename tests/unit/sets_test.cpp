// CPU-set algebra on masks (vid v is bit 63 - v) and the two text forms, worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mp/sets.h"
#include "sim_fixture.h"

namespace {

constexpr uint64_t V0 = 0x8000000000000000ull;
constexpr uint64_t V1 = 0x4000000000000000ull;
constexpr uint64_t V5 = 0x0400000000000000ull;
constexpr uint64_t V63 = 0x1ull;

TEST(SetsTest, AlgebraOfTwoSets) {
  struct Case {
    uint64_t a, b;
    uint64_t uni, diff, inter;
    bool a_in_b;  // every member of a is in b
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, true},
      {0, V0 | V1, V0 | V1, 0, 0, true},           // the empty set is in any set
      {V0, V1, V0 | V1, V0, 0, false},              // {0} is not in {1}
      {V1, V0 | V1 | V5, V0 | V1 | V5, 0, V1, true},
      {V0 | V1 | V5, V1, V0 | V1 | V5, V0 | V5, V1, false},
      {V0 | V63, V63, V0 | V63, V0, V63, false},    // both ends of the mask
      {~0ull, ~0ull, ~0ull, 0, ~0ull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "a 0x" << c.a << " b 0x" << c.b);
    EXPECT_EQ(set_union(c.a, c.b), c.uni);
    EXPECT_EQ(set_differ(c.a, c.b), c.diff);
    EXPECT_EQ(set_inter(c.a, c.b), c.inter);
    EXPECT_EQ(set_includes(c.b, c.a), c.a_in_b);
  }
}

TEST(SetsTest, VidZeroIsTheTopBit) {
  struct Case {
    int vid;
    uint64_t bit;
  };
  const Case cases[] = {{0, V0}, {1, V1}, {5, V5}, {63, V63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vid);
    EXPECT_EQ(vid_bit(c.vid), c.bit);
    EXPECT_TRUE(set_has(c.bit, c.vid));
    EXPECT_FALSE(set_has(~c.bit, c.vid));
  }
}

TEST(SetsTest, DisplayAndSetStringListMembersInRisingOrder) {
  struct Case {
    uint64_t mask;
    const char* display;
    const char* setstr;
  };
  const Case cases[] = {
      {0, "{ }", ""},
      {V1, "{ 1 }", "1"},
      {V0 | V1, "{ 0,1 }", "0,1"},
      {V5 | V1 | V0, "{ 0,1,5 }", "0,1,5"},
      {V0 | V63, "{ 0,63 }", "0,63"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    char buf[256];
    EXPECT_EQ(sprintf_cset(buf, c.mask), static_cast<int>(std::string(c.display).size()));
    EXPECT_STREQ(buf, c.display);
    EXPECT_EQ(sprintf_setstr(buf, c.mask), static_cast<int>(std::string(c.setstr).size()));
    EXPECT_STREQ(buf, c.setstr);
  }
  char buf[256];
  sprintf_cset(buf, ~0ull);  // every vid still fits the smallest buffer the callers give
  EXPECT_EQ(std::string(buf).substr(0, 8), "{ 0,1,2,");
  EXPECT_EQ(std::string(buf).substr(std::string(buf).size() - 5), ",63 }");
}

// A bad word is reported through the message call, which needs a machine.
class SetsVidTest : public kavtest::MachineTest {};

TEST_F(SetsVidTest, AVidIsAWholeNumberFrom0To63) {
  boot();
  struct Case {
    const char* word;
    int result, vid;
  };
  const Case cases[] = {
      {"0", 0, 0}, {"63", 0, 63}, {"0x3f", 0, 63}, {"077", 0, 63}, {"64", -1, 0},
      {"-1", -1, 0}, {"abc", -1, 0}, {"1x", -1, 0}, {"", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    int vid = 0;
    ASSERT_EQ(check_vid(c.word, &vid), c.result);
    if (c.result == 0) {
      EXPECT_EQ(vid, c.vid);
    }
  }
}

}  // namespace
