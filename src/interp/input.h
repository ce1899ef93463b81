// The lexer's input: the line buffer and the three sources that refill it, in this order: the
// embedded field script, a file being sourced, the console.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interp/parsestate.h"

constexpr size_t SCRIPT_CHUNK = 255;
constexpr size_t SOURCE_LINE_MAX = 255;

// Loads the next text into the line buffer and returns its first character (0..255), or -1 at
// the end of console input, and also (until input_clear_abandoned) once the text of a binary file
// was abandoned. The prompt follows the parser's open blocks; a refused line is a parse error.
int input_fill(ParseState& ps);
// True when the -1 means an abandoned file: the lexer ends the parse without ending KAV, and the
// next parse starts clean from the next source.
bool input_abandoned(const InputState& in);
void input_clear_abandoned(InputState& in);
// Drops what is left of the loaded text.
void input_discard(InputState& in);
// Abandons the rest of the embedded script for good, with what is loaded of it.
void input_end_script(InputState& in);
// Feeds `text` as the embedded script from now on (a fresh state holds the built-in one).
void input_set_script(InputState& in, const char* text);
bool input_sourcing(const InputState& in);
// Ends any sourcing and forgets the loaded text and the script (a fresh start).
void input_reset(InputState& in);

// The builtin source: "source -f FILE", on the master's parse state.
int64_t do_source(int argc, char** argv);
struct cmd_entry;
extern const cmd_entry row_source;
