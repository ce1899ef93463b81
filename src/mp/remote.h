// Remote execution: the master runs a function on a processor, in place when the target is
// itself, else by posting it in the target's PDA and waiting for the slave's command loop to
// run it. Every wait on a slave is bounded by slave_timeout seconds of machine time; a vid that
// timed out owes a go_home, sent before its next call.
//
// Owner: the master's thread (the bookkeeping of owed go_homes is the master's alone).
#pragma once
#include <cstdint>

#include "mp/mp.h"

constexpr int64_t KAV_BAD_VID = -70;
constexpr int64_t KAV_BAD_PDA = -203;
constexpr int64_t KAV_SLAVE_TIMEOUT = -204;
constexpr int64_t KAV_INTERRUPTED = INT32_MIN;  // the result of a function broken off on a slave

// Where the builtin variables slave_timeout (seconds) and icached_exec live once bound.
void remote_bind(const int64_t* slave_timeout, const int64_t* icached_exec);

// Runs fn(argc, argv) on vid and returns its 32-bit result (in place or remotely, waiting):
// -70 for a vid outside 0..v_max, -203 for a target without its PDA, -204 when the slave did not
// answer in time, KAV_INTERRUPTED when the operator's interrupt broke it off. With `cached` (the
// dispatcher's -i) fn runs in the cached window, as it does whenever icached_exec is 1.
int64_t do_launch(int vid, MpFn fn, int argc, char** argv, bool cached = false);
// Starts fn on another vid without waiting: 0; -1 when vid is the caller; errors as do_launch.
int64_t do_slave_asynch(int vid, MpFn fn, int argc, char** argv, bool cached = false);
// Runs the function posted in the caller's own PDA; with sync (a slave) it then answers done and
// waits for the master's go_home.
int64_t do_local(bool sync);
// The other end of do_slave_asynch: waits for vid to finish and sends it home; its result, or
// -204 / KAV_INTERRUPTED as do_launch.
int64_t remote_collect(int vid);
// Leaves vid's call behind uncollected (an unwind passed the run that started it): the slave is
// asked to stop, and is sent home before its next call, which says so while it waits.
void remote_abandon(int vid);
// The result a local run stored in this processor's PDA.
int64_t local_result();

// A function address moved into the cached window, with the messages that say how.
uint64_t icached_address(uint64_t fn_address);
