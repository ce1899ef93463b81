// The parser's state, shared with the lexer and the input reader, and its entry.
#pragma once
#include <cstdint>

struct parse_node;
struct ParseState;

extern int32_t loop_depth, brace_depth, switch_depth, if_depth;
// Set by an error in the statement being parsed, or an evaluation error since the last
// statement completed: the next completed statement is discarded unrun.
extern int32_t badflag;

// Prints the text with a newline on the console and sets badflag.
void yyerror(const char* text);
// Parses and runs top-level statements until the input ends at a statement boundary (0) or the
// parser gives up (1).
int kav_yyparse(ParseState& ps);
// True while a block, loop, switch or if is open: the console prompts with PS2.
bool parse_block_open();
void parser_reset_counters(ParseState& ps);

// Where complete top-level statements go: the evaluator, unless a test looks at the trees.
using StatementRunner = void (*)(parse_node* tree);
void parser_set_runner(StatementRunner run);
