#include "interp/eval.h"

#include "runtime/print.h"

// Statements are parsed and checked but not run until the evaluator is built.
void eval_run_toplevel(parse_node*) { con_puts("kav: statements are not evaluated in this build\n"); }
