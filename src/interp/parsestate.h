// The interpreter's parse state: what the lexer, the input reader and the parser keep between
// tokens, lines and statements, in one object that their functions take explicitly, so that a
// reader sees what each one reads and writes. It belongs to the master's thread; the interpreter
// owns the one in use and hands it down from its command loop (code whose signature is fixed
// reaches it through kav_parse_state(), startup.h).
#pragma once
#include <cstddef>
#include <cstdint>

// 255 characters, a newline and the NUL.
constexpr size_t LINE_BUF_SIZE = 258;

struct parse_node;

// Where complete top-level statements go: the evaluator, unless a test looks at the trees.
using StatementRunner = void (*)(parse_node* tree);

// The embedded field script, a NUL-terminated text.
extern const char kav_field_script[];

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

// A host file being sourced, read a buffer at a time.
struct SourceFile {
  int32_t sourcing = 0;
  int handle = 0;
  char buf[1024] = {};
  int64_t valid = 0;  // bytes in buf
  size_t pos = 0;     // the next byte of buf
};

// The input reader's state: the line buffer that the lexer reads and the sources that refill it.
struct InputState {
  char line_buf[LINE_BUF_SIZE] = {};
  int32_t read_pos = 0;  // the next character; every refill hands out character 0 itself
  int64_t fill_len = 0;
  int32_t script_done = 0;                // 1 once an interrupt abandoned the embedded script
  const char* src_name = nullptr;         // "startup script" while a script chunk is lexed
  const char* script = kav_field_script;  // what is left of the embedded script
  bool abandoned = false;  // a sourced file turned out to be binary: its statement is abandoned
  SourceFile src;
};

// The parser's own state is the rest.
struct ParseState {
  LexState lex;
  InputState input;
  // Open blocks, loops, switches and ifs of the statement being parsed.
  int32_t loop_depth = 0, brace_depth = 0, switch_depth = 0, if_depth = 0;
  // Set by an error in the statement being parsed, or an evaluation error since the last
  // statement completed: the next completed statement is discarded unrun.
  int32_t badflag = 0;
  int32_t exit_flag = 0;             // set by the lexer at the end of console input
  StatementRunner runner = nullptr;  // null: the evaluator
};
