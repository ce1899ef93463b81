// The lexer: tokens from the line buffer that input_fill refills.
#pragma once
#include <cstdint>

struct symt;

constexpr int IDENT_MAX = 48;  // identifiers and raw words

// 1 from a string-argument command's name to the end of its call: its arguments are raw words.
extern int32_t raw_mode;
extern int32_t lex_line;

// The raw code of the last token returned (the parser's lookahead after a syntax error).
int lex_last_token();
// After an error: the following tokens up to the end of the statement in error are skipped;
// `open_braces` braces were open when the error was found.
void lex_skip_statement(int open_braces);
// A statement ended or was abandoned: an unclosed backquote ends with it.
void lex_statement_done();
// True while the skipped statement still has braces open.
bool lex_skipping_block();
// Forgets the pushed-back character, raw mode and any skipping (a restart).
void lex_reset();

// The symbol for a STRING token, by the raw-mode rules for words beginning with "$"; takes
// ownership of the pool string.
symt* makessym(char* str);
