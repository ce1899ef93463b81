// The runtime's panic: the end of KAV after an internal error or an exception it cannot recover
// from. It shows the text, waits for the operator's Enter and returns to the boot firmware,
// which on the host ends the process with PANIC_EXIT_STATUS; at end of console input it returns
// at once. The console is the master's: a panic on a slave records its text and parks that
// processor, and the master shows it and ends the run at its next poll point or wait.
#pragma once
#include <cstddef>

#include "runtime/format.h"

constexpr int PANIC_EXIT_STATUS = 3;

[[noreturn]] void panic_v(const char* format, const FmtArg* args, size_t nargs);
template <typename... A>
[[noreturn]] void panic(const char* format, const A&... args) {
  const FmtArg a[] = {FmtArg(args)..., FmtArg(0)};
  panic_v(format, a, sizeof...(A));
}
// The master's side of a slave's panic: when one is pending, the panic runs here.
void panic_poll();
// Ends the run with PANIC_EXIT_STATUS and nothing more said (after a nested exception's line).
[[noreturn]] void panic_halt();
