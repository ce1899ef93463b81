// The interpreter's parse state: what the lexer, the input reader and the parser keep between
// tokens, lines and statements, in one object that their functions take explicitly, so that a
// reader sees what each one reads and writes. It belongs to the master's thread; the interpreter
// owns the one in use and hands it down from its command loop (code whose signature is fixed
// reaches it through kav_parse_state(), startup.h).
#pragma once
#include <cstdint>

// The lexer's state between tokens.
struct LexState {
  static constexpr int NO_PUSHBACK = -2;
  int pushback = NO_PUSHBACK;  // a character read one too far, or none
  int last_token = 0;          // the raw code of the last token returned
  bool in_backquote = false;   // the next backquote closes a backquoted argument
  bool skipping = false;       // the rest of a statement in error is being skipped
  int skip_braces = 0;         // braces still open in the skipped statement
  int32_t raw_mode = 0;        // 1 from a string-argument command's name to the end of its call
  int32_t line = 0;            // line ends seen
};

struct ParseState {
  LexState lex;
};
