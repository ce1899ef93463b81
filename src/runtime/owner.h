// Who owns KAV's single-threaded state. The interpreter (pools, symbols, lexer, parser, input,
// evaluator), the result log and signal delivery belong to the master's thread: nothing else
// touches them, so they need no lock. A slave runs only the functions it is given and its own
// command loop; an interrupt or a fault on a slave stops that slave's work and tells the master
// through the slave's stop request, never through the interpreter.
//
// Debug builds check the rule at the entry points of the pools, the evaluator and signal
// delivery (KAV_ASSERT_MASTER).
#pragma once
#include <cassert>

// The calling thread is the master (kav_main, once at start-up; test fixtures likewise).
void owner_set_master();
// Whether the calling thread is the master; true as long as no master was named (unit tests
// that never start KAV).
bool owner_is_master();

#define KAV_ASSERT_MASTER(what) assert(owner_is_master() && what " belongs to the master's thread")

// The calling slave's stop request: set at its poll points while the operator's interrupt is
// pending, answered (and cleared) by that slave's own command loop.
void stop_request_set();
bool stop_requested();
void stop_request_clear();
