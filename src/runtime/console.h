// The firmware's console device: raw output and line input. Everything KAV prints reaches the
// device through console_write; KAV's printers (print.h) sit on top.
#pragma once
#include <cstddef>

// Writes `len` characters; returns how many reached the device.
size_t console_write(const char* text, size_t len);
// Reads one line of at most size - 1 characters (without its newline) into buf, NUL-terminated.
// Returns its length, or -1 at end of input.
int console_read_line(char* buf, size_t size);
