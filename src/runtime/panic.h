// The runtime's panic: the end of KAV after an internal error. It shows the text, waits for
// the operator's Enter and returns to the boot firmware, which on the host ends the process
// with PANIC_EXIT_STATUS; at end of console input it returns at once.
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
