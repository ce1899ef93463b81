// KAV's printers: the console (through a per-processor put buffer), strings, and the serial echo.
#pragma once
#include <cstddef>

#include "runtime/format.h"

int con_vprintf(const char* format, const FmtArg* args, size_t nargs);
template <typename... A>
int con_printf(const char* format, const A&... args) {
  const FmtArg a[] = {FmtArg(args)..., FmtArg(0)};
  return con_vprintf(format, a, sizeof...(A));
}
int con_puts(const char* text);
int con_putchar(int c);
// One console line (the console takes at most 253 characters) into buf (257 bytes); -1 at end
// of input.
int con_gets(char* buf);

int buf_vprintf(char* buf, const char* format, const FmtArg* args, size_t nargs);
template <typename... A>
int buf_printf(char* buf, const char* format, const A&... args) {
  const FmtArg a[] = {FmtArg(args)..., FmtArg(0)};
  return buf_vprintf(buf, format, a, sizeof...(A));
}

// The serial echo: the console runtime registers the serial port's put function; without one,
// the echo goes through the console.
using TtyPutc = void (*)(char c);
void tty_set_putc(TtyPutc putc);
int tty_vprintf(const char* format, const FmtArg* args, size_t nargs);
template <typename... A>
int tty_printf(const char* format, const A&... args) {
  const FmtArg a[] = {FmtArg(args)..., FmtArg(0)};
  return tty_vprintf(format, a, sizeof...(A));
}
