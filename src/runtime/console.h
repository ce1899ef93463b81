// The firmware's console device: raw output and line input. Everything KAV prints reaches the
// device through console_write; KAV's printers (print.h) sit on top.
//
// Input comes from standard input. On a terminal, lines are edited with libedit and kept in a
// history, and the terminal driver turns Ctrl-C into the host's SIGINT. On a pipe or a file,
// lines are read plainly; input is read ahead at poll points so that an interrupt character
// typed while a statement runs is seen. Either way an interrupt only marks signal 2 pending
// (signals.h); it is delivered at the next poll point.
#pragma once
#include <cstddef>

// The longest console line the firmware accepts.
constexpr size_t CONSOLE_LINE_MAX = 253;

// Writes `len` characters; returns how many reached the device. When standard output cannot be
// written, KAV ends at once with a message on standard error and OUTPUT_FAILED_STATUS.
size_t console_write(const char* text, size_t len);
constexpr int OUTPUT_FAILED_STATUS = 1;
// Flushes what the host's printers left in standard output, failing as console_write does.
void console_flush();

// On a terminal, starts a new line when the current one holds text, even with the cursor back
// at its start (a prompt is about to be drawn over it); on a pipe the output stays as it is.
void console_fresh_line();

// Reads one line (without its newline) into buf, NUL-terminated, and returns its length, or -1
// at end of input. A line longer than CONSOLE_LINE_MAX (or than size - 1) is refused whole with
// a message and read as an empty line. Pending signals are delivered while it waits.
int console_read_line(char* buf, size_t size);

// Console control: the characters that interrupt (at most 4; 0x03 until changed). On a
// terminal only Ctrl-C interrupts, through the terminal driver; Escape there starts the
// editing keys' sequences.
void console_set_intr_chars(const char* chars, size_t n);

// Looks at input that has already arrived for interrupt characters, without waiting. Type-ahead
// that precedes an interrupt character is discarded with it.
void console_poll();

// True when the console is a graphics console (the environment variable "console" begins with
// g or G), and the text lines of its screen.
bool console_is_graphics();
constexpr int GRAPHICS_TEXT_LINES = 56;

// Reads from this descriptor instead of standard input, as a plain (non-terminal) line source.
// Tests use it; -1 goes back to standard input.
void console_use_input(int fd);
