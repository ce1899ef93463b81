// What the processor diagnostics share: their message levels, the test area, the guards that
// put back what a test changes on every path out, and the one way a test takes an exception.
#pragma once
#include "runtime/guards.h"
#include <cstdint>
#include <optional>

#include "diag/msg.h"
#include "firmware/layout.h"
#include "machine/cpu.h"
#include "runtime/fault.h"

// The processor tests' levels: all carry the processor tag.
constexpr int32_t CPU_ERROR = USER_ERR | ERROR;
constexpr int32_t CPU_VERBOSE = USER_ERR | VERBOSE;
constexpr int32_t CPU_TRACE = USER_ERR | TRACE;

constexpr uint64_t CPU_TEST_AREA = layout::SCRATCH;  // physical

// Code and stack in the uncached window, so that the caches under test hold only what the test
// puts there; both go back where they were.
class UncachedRun {
public:
  UncachedRun();
  ~UncachedRun();
  UncachedRun(const UncachedRun&) = delete;
  UncachedRun& operator=(const UncachedRun&) = delete;

private:
  uint64_t sp_;
  bool was_cached_;
};

// Runs `body` with a fault hook armed: the exception it took, if any. The caller leaves
// exception level (eret_return) when it goes on.
template <typename F>
std::optional<FaultTaken> with_fault_hook(F&& body) {
  try {
    FaultHook hook;
    body();
  } catch (const FaultTaken& taken) {
    return taken;
  }
  return std::nullopt;
}
