// Set values as the interpreter converts them: a set string to a set and back, through pro_set
// and pro_setstr and the integer and string conversions that use them. A conversion that makes a
// new symbol releases its input; one that cannot leaves it as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "interp/pools.h"
#include "interp/setcmds.h"
#include "interp/symbols.h"
#include "interp/values.h"
#include "interp_fixture.h"

namespace {

constexpr uint64_t V0 = 0x8000000000000000ull;
constexpr uint64_t V1 = 0x4000000000000000ull;
constexpr uint64_t V5 = 0x0400000000000000ull;

class SetConversionTest : public kavtest::InterpTest {
protected:
  static symt* setstr(const char* text) {
    symt* s = make_strsym(makestr(text));
    s->btype = SYMB_SETSTR;
    return s;
  }
  static symt* set(uint64_t mask) {
    symt* s = makesym();
    s->sym_type = SYM_VAR;
    s->btype = SYMB_SET;
    s->sym_i = static_cast<int64_t>(mask);
    return s;
  }
};

// At the end of its scope, the symbols and strings in use are as at its start.
struct PoolsAsBefore {
  int32_t syms = pool_stats().syms.cur, strings = pool_stats().strings.cur;
  ~PoolsAsBefore() {
    EXPECT_EQ(pool_stats().syms.cur, syms);
    EXPECT_EQ(pool_stats().strings.cur, strings);
  }
};

TEST_F(SetConversionTest, ProSetReadsVidsSeparatedByCommasAndBlanks) {
  struct Case {
    const char* text;
    bool converted;
    uint64_t mask;
  };
  const Case cases[] = {
      {"5, 1", true, V1 | V5},
      {"0,1,5", true, V0 | V1 | V5},
      {"1 1", true, V1},
      {"0x5", true, V5},
      {"1,64", false, 0},  // out of range
      {"1,x", false, 0},   // not a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PoolsAsBefore same;
    symt* in = setstr(c.text);
    symt* out = pro_set(in);
    if (c.converted) {
      EXPECT_NE(out, in);
      EXPECT_EQ(out->btype, SYMB_SET);
      EXPECT_EQ(out->sym_type, SYM_CON);
      EXPECT_EQ(static_cast<uint64_t>(out->sym_i), c.mask);
    } else {
      EXPECT_EQ(out, in);
      EXPECT_EQ(out->btype, SYMB_SETSTR);
      EXPECT_STREQ(sym_s(out), c.text);
    }
    freesym(out);
  }
}

TEST_F(SetConversionTest, ProSetstrListsMembersInRisingOrder) {
  struct Case {
    uint64_t mask;
    const char* text;
  };
  const Case cases[] = {{0, ""}, {V1, "1"}, {V5 | V0 | V1, "0,1,5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PoolsAsBefore same;
    symt* out = pro_setstr(set(c.mask));
    EXPECT_EQ(out->btype, SYMB_SETSTR);
    EXPECT_EQ(out->sym_type, SYM_CON);
    EXPECT_STREQ(sym_s(out), c.text);
    freesym(out);
  }
}

TEST_F(SetConversionTest, EachConversionLeavesTheOtherKindAsItWas) {
  symt* s = set(V1);
  EXPECT_EQ(pro_set(s), s);
  symt* t = setstr("0,1");
  EXPECT_EQ(pro_setstr(t), t);
  symt* n = makeisym(5);
  EXPECT_EQ(pro_set(n), n);
  EXPECT_EQ(pro_setstr(n), n);
  EXPECT_EQ(n->btype, SYMB_INT);
  freesym(s);
  freesym(t);
  freesym(n);
}

TEST_F(SetConversionTest, ASetGoesToAStringCommandAsItsSetString) {
  symt* out = pro_str(set(V0 | V5));
  EXPECT_EQ(out->btype, SYMB_SETSTR);
  EXPECT_STREQ(sym_s(out), "0,5");
  freesym(out);
  out = pro_int(setstr("5,0"));
  EXPECT_EQ(out->btype, SYMB_SET);
  EXPECT_EQ(static_cast<uint64_t>(out->sym_i), V0 | V5);
  freesym(out);
}

}  // namespace
