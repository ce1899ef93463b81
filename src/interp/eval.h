// The evaluator: runs statement trees and computes expressions.
#pragma once

struct parse_node;

// Runs a complete top-level statement in the top-level frame.
void eval_run_toplevel(parse_node* tree);
