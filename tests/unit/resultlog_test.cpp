// The result log: records bound in the diagnostic table's order, runs counted per result and vid.
#include <gtest/gtest.h>

#include "diag/resultlog.h"
#include "interp/diagtab.h"
#include "interp/symbols.h"
#include "interp_fixture.h"

namespace {

using ResultLogTest = kavtest::InterpTest;

TEST_F(ResultLogTest, EveryDiagnosticHasTheRecordOfItsPlaceInTheTable) {
  ASSERT_EQ(diag_tally(), diag_count());
  for (int i = 0; i < diag_count(); ++i) {
    SCOPED_TRACE(diag_table()[i].name);
    const diag_record& r = result_log_record(i);
    EXPECT_STREQ(r.name, diag_table()[i].name);
    EXPECT_EQ(*r.logidx, i);
  }
}

TEST_F(ResultLogTest, RunsCountAsPassSkipOrFailPerVid) {
  const symt* s = findsym("memtest");
  ASSERT_NE(s, nullptr);
  struct Run {
    int vid;
    int64_t rc;
  };
  // -1 is a skip; every other non-zero result a failure, the dispatcher's own errors included;
  // a vid beyond the machine shows in the totals only.
  const Run runs[] = {{0, 0}, {1, 0}, {1, -1}, {0, 5}, {1, -204}, {0, 1}, {7, -70}};
  for (const Run& run : runs) result_log_count(s->logidx, run.vid, run.rc);
  const diag_record& r = result_log_record(s->logidx);
  EXPECT_EQ(r.passed, 2);
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(r.failed, 4);
  const int32_t passed[] = {1, 1}, skipped[] = {0, 1}, failed[] = {2, 1};
  for (int vid = 0; vid < MAXCPU; ++vid) {
    SCOPED_TRACE(vid);
    EXPECT_EQ(r.vid_passed[vid], passed[vid]);
    EXPECT_EQ(r.vid_skipped[vid], skipped[vid]);
    EXPECT_EQ(r.vid_failed[vid], failed[vid]);
  }
  EXPECT_EQ(result_log_record(s->logidx + 1).failed, 0);  // its neighbour untouched

  testing::internal::CaptureStdout();
  clear_log(1, nullptr);
  EXPECT_EQ(without_cr(testing::internal::GetCapturedStdout()), "  < 110 log entries cleared >\n");
  EXPECT_EQ(r.passed + r.skipped + r.failed + r.vid_passed[0] + r.vid_skipped[1] + r.vid_failed[0], 0);
  EXPECT_STREQ(r.name, "memtest");
  EXPECT_EQ(diag_tally(), 110);
}

}  // namespace
