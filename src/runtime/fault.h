// Fault recovery: the runtime's exception entry and the fault hooks that code arms around an
// access that may fault. Each processor has its own chain of hooks (its thread's); the entry,
// installed once at start-up, unwinds to the innermost hook armed on the processor that took
// the exception, as a FaultTaken caught by the code that armed it, which then leaves exception
// level with eret_return. With no hook armed the exception is unexpected: it is reported and
// KAV ends (status 1). Hooks on one processor never affect another.
#pragma once
#include <cstdint>

struct FaultTaken {
  int code;           // the Cause ExcCode
  uint64_t badvaddr;  // of a faulting access
  uint64_t epc;
};

// Arms a fault hook on the calling processor for its lifetime (RAII: no unwind leaves one armed).
class FaultHook {
public:
  FaultHook();
  ~FaultHook();
  FaultHook(const FaultHook&) = delete;
  FaultHook& operator=(const FaultHook&) = delete;

private:
  FaultHook* outer_;
};

// Installs the runtime's exception entry; once at start-up (again is harmless).
void fault_entry_install();
