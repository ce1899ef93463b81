// The three fixed pools: string classes and their markers, exhaustion panics, the name table.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "interp/pools.h"
#include "interp/symbols.h"
#include "interp_fixture.h"
#include "runtime/format.h"

namespace {

using PoolsTest = kavtest::InterpTest;

TEST_F(PoolsTest, StringsTakeTheSmallestClassThatHoldsThemWithTheirMarker) {
  struct Case {
    size_t length;
    int cls;
  };
  // A string needs its length plus a marker byte and a terminator, so class 1 fits 14 characters
  // and class 5 fits 254 (254 + 2 = 256).
  const Case cases[] = {{0, 1}, {14, 1}, {15, 2}, {30, 2}, {31, 3}, {62, 3}, {63, 4}, {126, 4}, {127, 5}, {254, 5}};
  for (const Case& c : cases) {
    char* s = makestr(std::string(c.length, 'x').c_str());
    EXPECT_EQ(str_class(s), c.cls) << c.length;
    // The marker is the class digit stored just before the string. destroystr clears it to 0, and
    // that cleared marker is how a later destroy is recognised as bad.
    EXPECT_EQ(s[-1], '0' + c.cls) << c.length;
    EXPECT_EQ(std::string(s), std::string(c.length, 'x'));
    destroystr(s);
    EXPECT_EQ(s[-1], 0);
  }
}

TEST_F(PoolsTest, AFullClassOverflowsIntoTheNextLargerOne) {
  const int before = pool_stats().str_class[0].cur;
  std::vector<char*> held;
  // Class 1 is filled to its 1024 strings. All held strings are freed at the end so the count
  // returns to where it started for later tests.
  for (int i = before; i < 1024; ++i) held.push_back(makestr("abc"));
  EXPECT_EQ(pool_stats().str_class[0].cur, 1024);
  char* s = makestr("abc");
  EXPECT_EQ(str_class(s), 2);
  destroystr(s);
  destroystr(held.back());
  held.pop_back();
  s = makestr("abc");  // a slot of the small class is free again
  EXPECT_EQ(str_class(s), 1);
  held.push_back(s);
  for (char* h : held) destroystr(h);
  EXPECT_EQ(pool_stats().str_class[0].cur, before);
}

TEST_F(PoolsTest, ALiteralLongerThan254CharactersExhaustsTheStringPool) {
  std::string text(255, 'y');
  // 255 characters need 257 bytes, more than the largest class offers, so the request panics with
  // a pool report.
  std::string out = panic_output([&] { makestr(text.c_str()); });
  EXPECT_NE(out.find("!!! talloc(257) fails, out of string space\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  STRINGS: "), std::string::npos) << out;
  EXPECT_NE(out.find("\nPANIC: KAV: talloc out of string space\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[Press reset or ENTER to restart.]"), std::string::npos) << out;
}

TEST_F(PoolsTest, DestroyingAStringThatIsNotInUsePanicsWithItsAddress) {
  char* s = makestr("gone");
  const uint64_t addr = str_addr(s);
  destroystr(s);
  std::string out = panic_output([&] { destroystr(s); });
  EXPECT_NE(out.find(strfmt("PANIC: KAV: Bad call to destroystr, string addr 0x%x\n", addr)), std::string::npos) << out;
  char host[] = "not from the pool";
  // A pointer from outside the pool has no pool address, so the panic reports 0x0.
  out = panic_output([&] { destroystr(host + 1); });
  EXPECT_NE(out.find("PANIC: KAV: Bad call to destroystr, string addr 0x0\n"), std::string::npos) << out;
}

// The report before the panic counts what the pool holds: the request that failed is not in it.
TEST_F(PoolsTest, AnExhaustedPoolPanicsWithTheCountsItReallyHolds) {
  const std::string longest(STR_MAX, 's');  // only the 64 slots of 256 bytes hold it
  // The 64 large slots are added to what is already held, because each long string takes one of
  // them before the pool runs out.
  const int strings_held = pool_stats().strings.cur + 64;
  struct Case {
    const char* pool;
    std::function<void()> exhaust;
    std::string report, counts, panic;
  };
  const Case cases[] = {
      {"symbols", [] { for (;;) makesym(); }, "!!! makesym() fails, out of symbols.  Dump stats:\n",
       R"(  SYMBOLS: 3000 of 3000 used \(prev \d+\): 0 free\n)", "PANIC: KAV: Out of symbols\n"},
      {"nodes", [] { for (;;) makenode(); }, "!!! makenode() fails, out of nodes.  Dump stats:\n",
       R"(  NODES: 9800 of 9800 used \(prev \d+\):  0 free\n)", "PANIC: KAV: Out of nodes\n"},
      {"strings", [&] { for (;;) makestr(longest.c_str()); }, "!!! talloc(256) fails, out of string space\n",
       strfmt(R"(  STRINGS: %d of 1984 used \(prev \d+\): %d free\n)", strings_held, 1984 - strings_held),
       "PANIC: KAV: talloc out of string space\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pool);
    const std::string out = panic_output(c.exhaust);
    EXPECT_NE(out.find(c.report), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(c.counts))) << out;
    EXPECT_NE(out.find(c.panic), std::string::npos) << out;
  }
}

TEST_F(PoolsTest, FreedRecordsAreReusedBeforeNewOnes) {
  const int32_t handed_out = pool_stats().new_symc;
  symt* a = makesym();
  freesym(a);
  // The freed record comes back first, and two makesym calls raise new_symc by only one, so a
  // reused record is not counted again.
  EXPECT_EQ(makesym(), a);
  EXPECT_EQ(pool_stats().new_symc, handed_out + 1);
  freesym(a);
  parse_node* n = makenode();
  freenode(n);
  EXPECT_EQ(makenode(), n);
  freenode(n);
}

TEST_F(PoolsTest, ReleasingAStringTemporaryReleasesItsString) {
  const int strings = pool_stats().strings.cur;
  symt* s = make_strsym(makestr("value"));
  EXPECT_EQ(pool_stats().strings.cur, strings + 1);
  // The string temporary owns its string, so freeing the record also releases the string. The
  // record is then marked free, with logidx -1.
  freesym(s);
  EXPECT_EQ(pool_stats().strings.cur, strings);
  EXPECT_EQ(s->btype, SYMB_FREE);
  EXPECT_EQ(s->sym_type, SYM_FREE);
  EXPECT_EQ(s->logidx, -1);
}

TEST_F(PoolsTest, FreesymLeavesAPermanentSymbolAlone) {
  symt* report = findsym("report");
  ASSERT_NE(report, nullptr);
  const symt before = *report;
  const int in_use = pool_stats().syms.cur;
  // "report" is a symbol made at startup, so freesym changes neither its fields nor the in-use
  // count.
  freesym(report);
  EXPECT_EQ(report->btype, before.btype);
  EXPECT_EQ(report->sym_i, before.sym_i);
  EXPECT_EQ(report->sflags, before.sflags);
  EXPECT_EQ(pool_stats().syms.cur, in_use);
}

TEST_F(PoolsTest, NamesInOneBucketAreAllFound) {
  // "ab" and "b?" hash alike: 2*'a' + 'b' = 292 = 2*'b' + 96 ('`').
  ASSERT_EQ(sym_hash("ab"), sym_hash("b`"));
  symt* first = makesym();
  first->sym_name = makestr("ab");
  first->sym_type = SYM_VAR;
  addsym(first);
  symt* second = makesym();
  second->sym_name = makestr("b`");
  second->sym_type = SYM_VAR;
  addsym(second);
  EXPECT_EQ(findsym("ab"), first);
  EXPECT_EQ(findsym("b`"), second);
  // New entries are put at the head of their bucket. findsym compares the names, so both are still
  // found and "ba" is not.
  EXPECT_EQ(hash_bucket(static_cast<int>(sym_hash("ab"))), second);  // newest first
  EXPECT_EQ(findsym("ba"), nullptr);
}

TEST_F(PoolsTest, APoolStringPrintsThroughItsAddressOnlyWhileInUse) {
  char* s = makestr("pooled");
  const uint64_t addr = str_addr(s);
  // strfmt's %s accepts a pool address, including one partway into a string. The address stops
  // resolving once the string is destroyed.
  EXPECT_EQ(strfmt("%s", addr), "pooled");
  EXPECT_EQ(strfmt("%s", addr + 2), "oled");
  EXPECT_EQ(str_at(addr - 1), nullptr);  // the marker is not part of the string
  destroystr(s);
  EXPECT_EQ(str_at(addr), nullptr);
}

TEST_F(PoolsTest, StartupCountsAreTheBaselineAndBumpmstatsKeepsNewPermanentsOut) {
  const PoolStats& st = pool_stats();
  EXPECT_EQ(st.syms.cur, st.syms.prev);
  EXPECT_EQ(st.startup_syms, 69 + 1);  // the builtins and $0
  EXPECT_EQ(st.startup_strings, 3);    // PS1, PS2 and $0
  symt* v = makesym();
  v->sym_type = SYM_VAR;
  v->sym_name = makestr("later");
  addsym(v);
  // st is a reference, so these reads see the counts after addsym. A new permanent variable moves
  // prev along with cur, which keeps it out of the counts above the baseline.
  EXPECT_EQ(st.syms.cur, st.syms.prev);
  EXPECT_EQ(st.strings.cur, st.strings.prev);
}

}  // namespace
