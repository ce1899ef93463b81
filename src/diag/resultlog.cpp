/*
 * Keeps a fixed table of result records, one per bound diagnostic, and prints it. result_log_bind
 * hands out indices in call order, and result_log_count adds one run to a record's totals and
 * per-vid counts. clear_log and dump_log are the commands that zero and print the counts. The
 * records and the tally are file-level state with no lock, result_log_clear must run before any
 * binding, and g_tally both counts bound records and bounds every loop here.
 */
#include "diag/resultlog.h"

#include "diag/msg.h"

namespace {

// The log as KAV's image lays it out: 48-byte records in its data window.
constexpr uint64_t LOG_ADDRESS = 0xA800000020C80000ull;
constexpr int64_t LOG_RECORD_BYTES = 48;
constexpr int64_t LOG_BYTES = LOG_RECORD_BYTES * DIAG_LOG_RECORDS;

// Entries at or past g_tally are unused. Binding fills them in order and relies on the caller for
// room.
diag_record g_log[DIAG_LOG_RECORDS];
int32_t g_tally;

const char* plural(int32_t n) { return n == 1 ? "" : "s"; }

// The highest vid this record has counted anything for, or -1.
int highest_counted_vid(const diag_record& r) {
  // Scans down from the top, so the first hit is the highest vid. A record with no per-vid counts
  // gives -1, and its vid loop prints nothing.
  for (int vid = MAXCPU - 1; vid >= 0; --vid)
    if (r.vid_passed[vid] || r.vid_failed[vid] || r.vid_skipped[vid]) return vid;
  return -1;
}

void dump_runs() {
  msg_printf(ALWAYS, "\nDisplay results of all diags that have been run\n");
  for (int32_t i = 0; i < g_tally; ++i) {
    const diag_record& r = g_log[i];
    const int32_t total = r.passed + r.failed + r.skipped;
    // A record that was bound but never run prints no line at all.
    if (!total) continue;
    if (!r.failed && !r.skipped) {
      msg_printf(ALWAYS, "  %s:  %d run%s; no skips or failures\n", r.name, total, plural(total));
    } else {
      msg_printf(ALWAYS, "  %s:  %d run%s; %d failure %d skip %s total\n", r.name, total, plural(total), r.failed,
                 r.skipped, plural(r.failed + r.skipped));
    }
    // Stops at the highest vid with counts, so trailing unused vids are left out, while a gap
    // below that vid prints as 0 runs.
    for (int vid = 0; vid <= highest_counted_vid(r); ++vid) {
      const int32_t runs = r.vid_passed[vid] + r.vid_failed[vid] + r.vid_skipped[vid];
      msg_printf(ALWAYS, "  vid %d(%d run%s): %d pass/%d skip/%d fail\n", vid, runs, plural(runs), r.vid_passed[vid],
                 r.vid_skipped[vid], r.vid_failed[vid]);
    }
  }
}

void dump_records() {
  msg_printf(ALWAYS, "\nDisplay diagnostic result-log (%d entries):\n", g_tally);
  // At report level 6 or more, each entry is checked against its symbol's log index instead of
  // showing its counts.
  const bool checked = msg_report() >= 6;
  for (int32_t i = 0; i < g_tally; ++i) {
    const diag_record& r = g_log[i];
    if (checked)
      msg_printf(ALWAYS, "  logrec %d -->'%s' %s    %s", i, r.name, *r.logidx == i ? "" : "!!NOMATCH!!",
                 i % 2 ? "\n" : "");
    else
      msg_printf(ALWAYS, "  %d: '%s': %d pass/%d skip/%d fail%s ", i, r.name, r.passed, r.skipped, r.failed,
                 i % 2 ? " " : "\n");
  }
}

}  // namespace

void result_log_clear() {
  msg_printf(VERBOSE, "    _initlog: clear 0x%x (%d) bytes; start addr 0x%x\n", LOG_BYTES, LOG_BYTES, LOG_ADDRESS);
  // Resets name and logidx as well, unlike clear_log, so every record must be bound again.
  for (diag_record& r : g_log) r = diag_record{};
  g_tally = 0;
}

int32_t diag_tally() { return g_tally; }

int32_t result_log_bind(const char* name, const int16_t* logidx) {
  g_log[g_tally].name = name;
  g_log[g_tally].logidx = logidx;
  // Returns the index from before the increment, so the first bind after a clear gets 0.
  return g_tally++;
}

const diag_record& result_log_record(int32_t index) { return g_log[index]; }

void result_log_count(int32_t index, int vid, int64_t rc) {
  diag_record& r = g_log[index];
  // Example: rc 0 counts a pass, rc -1 (DIAG_SKIPPED) a skip, and rc 1 or -2 a failure. total and
  // per_vid always point at the same category.
  int32_t* total = rc == 0 ? &r.passed : rc == DIAG_SKIPPED ? &r.skipped : &r.failed;
  int32_t* per_vid = rc == 0 ? r.vid_passed : rc == DIAG_SKIPPED ? r.vid_skipped : r.vid_failed;
  ++*total;
  // A run set may name a vid the machine lacks: its launch failed, and only the total shows it.
  if (vid >= 0 && vid < MAXCPU) ++per_vid[vid];
}

const char* result_text(int64_t rc) { return rc == 0 ? "PASSED" : rc == DIAG_SKIPPED ? "SKIPPED" : "FAILED"; }

int64_t clear_log(int, char**) {
  // Keeps each record's binding and zeroes only its counts. g_tally is left as it is, so dump_runs
  // then skips every record as unrun.
  for (diag_record& r : g_log) r = diag_record{r.name, r.logidx, 0, 0, 0, {}, {}, {}};
  msg_printf(ALWAYS, "  < %d log entries cleared >\n", g_tally);
  return 0;
}

int64_t dump_log(int argc, char**) {
  // Three arguments select the per-record listing, and any other count prints the per-diagnostic
  // summary.
  if (argc == 3)
    dump_records();
  else
    dump_runs();
  return 0;
}
