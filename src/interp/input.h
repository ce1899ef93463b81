// The lexer's input: the line buffer and the three sources that refill it, in this order: the
// embedded field script, a file being sourced, the console.
#pragma once
#include <cstddef>
#include <cstdint>

struct ParseState;

// 255 characters, a newline and the NUL.
constexpr size_t LINE_BUF_SIZE = 258;
constexpr size_t SCRIPT_CHUNK = 255;
constexpr size_t SOURCE_LINE_MAX = 255;

extern char line_buf[LINE_BUF_SIZE];
extern int32_t read_pos;  // the next character; every refill hands out character 0 itself
extern int64_t fill_len;
extern int32_t script_done;  // 1 once an interrupt abandoned the embedded script
extern const char* src_name;  // "startup script" while a script chunk is lexed

// Loads the next text and returns its first character (0..255), or -1 at the end of console
// input, and also (until input_clear_abandoned) once the text of a binary file was abandoned.
int input_fill(ParseState& ps);
// True when the -1 means an abandoned file: the lexer ends the parse without ending KAV, and the
// next parse starts clean from the next source.
bool input_abandoned();
void input_clear_abandoned();
// Drops what is left of the loaded text.
void input_discard();
// Feeds `text` as the embedded script from now on (start-up gives the built-in one).
void input_set_script(const char* text);
bool input_sourcing();
// Ends any sourcing and forgets the loaded text and the script (a fresh start).
void input_reset();

// The builtin source: "source -f FILE".
int64_t do_source(int argc, char** argv);
struct cmd_entry;
extern const cmd_entry row_source;

// The embedded field script, a NUL-terminated text.
extern const char kav_field_script[];
