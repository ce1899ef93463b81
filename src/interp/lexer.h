// The lexer: tokens from the line buffer that input_fill refills. Its own state is the
// LexState; yylex, declared with the grammar, takes the whole ParseState.
#pragma once
#include <cstdint>

#include "interp/parsestate.h"

struct symt;

constexpr int IDENT_MAX = 48;  // identifiers and raw words

// The raw code of the last token returned (the parser's lookahead after a syntax error).
int lex_last_token(const LexState& ls);
// After an error: the following tokens up to the end of the statement in error are skipped;
// `open_braces` braces were open when the error was found.
void lex_skip_statement(LexState& ls, int open_braces);
// A statement ended or was abandoned: an unclosed backquote ends with it.
void lex_statement_done(LexState& ls);
// True while the skipped statement still has braces open.
bool lex_skipping_block(const LexState& ls);
// Forgets the pushed-back character, raw mode and any skipping (a restart).
void lex_reset(LexState& ls);

// The symbol for a STRING token, by the raw-mode rules for words beginning with "$"; takes
// ownership of the pool string.
symt* makessym(const LexState& ls, char* str);
