// The parser's entry and the calls on its state that the lexer, the input reader and the
// command loop make.
#pragma once
#include "interp/parsestate.h"

// Prints the text with a newline on the console and sets badflag.
void yyerror(ParseState& ps, const char* text);
// Parses and runs top-level statements until the input ends at a statement boundary (0) or the
// parser gives up (1).
int kav_yyparse(ParseState& ps);
// True while a block, loop, switch or if is open: the console prompts with PS2.
bool parse_block_open(const ParseState& ps);
void parser_reset_counters(ParseState& ps);
// Where complete top-level statements go from now on (null: the evaluator).
void parser_set_runner(ParseState& ps, StatementRunner run);
