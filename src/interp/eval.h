// The evaluator: runs statement trees and computes expressions. Every value is a temporary
// symbol that its consumer releases; break, continue and return leave any depth of nesting at
// once as the exceptions below, each caught by the construct it belongs to.
#pragma once
#include <cstdint>

#include "interp/frame.h"

struct parse_node;
struct symt;

// break (code 2) and continue (code 3): caught by the innermost loop or switch.
struct LoopUnwind {
  int code;
};
constexpr int UNWIND_BREAK = 2;
constexpr int UNWIND_CONTINUE = 3;

// return: caught by the command call, or by the top-level statement.
struct ReturnUnwind {
  int64_t value;
};

// Script-defined commands nested deeper than this end the statement (an endless recursion would
// otherwise exhaust the processor's stack).
constexpr int MAX_CALL_DEPTH = 256;
struct CallDepthUnwind {};

// Every evaluated node, and every if, waits this long of machine time.
constexpr uint64_t PACE_US = 10000;

symt* eval(call_frame* f, parse_node* n);
void exec_stmt(call_frame* f, parse_node* n);
symt* do_cmd(call_frame* f, parse_node* n);
// Evaluates the arguments of `list` in the caller's frame `f` and appends them to the call's
// frame `into` (its argument count grows with each, so that an unwind releases what was made);
// at most 31 arguments; returns how many were stored.
int eval_args(call_frame* f, parse_node* list, call_frame* into);

// Runs a complete top-level statement in the top-level frame; a return ends it.
void eval_run_toplevel(parse_node* tree);

// True while a script-defined command runs.
bool eval_in_command();

// Pays the machine time that evaluation owes (see eval.cpp).
void eval_settle_pacing();
