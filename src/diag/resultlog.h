// The diagnostic result log: one record per diagnostic, in the diagnostic table's order, counting
// its passes, failures and skips in total and per processor. A result of 0 is a pass, -1 a skip,
// anything else a failure.
//
// Owner: the master's thread. Records are bound at start-up and counted only by the master,
// after each vid's result is known; slaves never touch the log.
#pragma once
#include <cstdint>

#include "mp/mp.h"

constexpr int DIAG_LOG_RECORDS = 600;
constexpr int64_t DIAG_SKIPPED = -1;

struct diag_record {
  const char* name;       // the diagnostic's name; none in a record not in use
  const int16_t* logidx;  // its symbol's log index, which dump_log checks against the record
  int32_t passed, failed, skipped;
  int32_t vid_passed[MAXCPU], vid_failed[MAXCPU], vid_skipped[MAXCPU];
};

// Empties the log: every record unused, no diagnostics (start-up and restart).
void result_log_clear();
// Records in use: the number of diagnostics bound.
int32_t diag_tally();
// Binds the next record to a diagnostic and returns its index; the caller checks for room first.
int32_t result_log_bind(const char* name, const int16_t* logidx);
const diag_record& result_log_record(int32_t index);
// Counts one run of the diagnostic at `index` on `vid` (a vid beyond MAXCPU in the totals only).
void result_log_count(int32_t index, int vid, int64_t rc);
// "PASSED", "SKIPPED" or "FAILED".
const char* result_text(int64_t rc);

// The commands (argument count and vector of strings): result 0.
int64_t clear_log(int argc, char** argv);
int64_t dump_log(int argc, char** argv);
