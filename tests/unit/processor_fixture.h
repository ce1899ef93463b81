// Running test code on CPU 1: through its launch block, as KAV launches its slave.
#pragma once
#include <atomic>
#include <functional>
#include <optional>

#include "machine/cpu.h"
#include "sim_fixture.h"

namespace kavtest {

// The M64 machine without its [processors] table, for tests that give their own.
inline const char kM64NoCpus[] =
    "image_seed = 0x4B415600\n"
    "[memory]\nbanks = [32, 32]\n";

constexpr uint64_t LAUNCH_BLOCK_1 = layout::launch_block(1);  // physical (the low alias)
using namespace layout;  // the launch block's fields
constexpr LaunchField LB_FN = LB_LAUNCH;

struct Cpu1Run {
  const std::function<void()>* body = nullptr;
  std::optional<sim::Exception> trapped;
  std::atomic<bool> done{false};
};
inline Cpu1Run g_cpu1_run;

inline void cpu1_trampoline(uint64_t) {
  try {
    (*g_cpu1_run.body)();
  } catch (const Trap& t) {
    g_cpu1_run.trapped = t.exc;
  }
  g_cpu1_run.done.store(true, std::memory_order_release);
}

// Waits (on the machine clock) until `ready` holds; false after `limit_us` of machine time.
inline bool wait_for(const std::function<bool()>& ready, uint64_t limit_us = 600'000'000) {
  for (uint64_t t = 0; t < limit_us; t += 1000) {
    if (ready()) return true;
    us_delay(1000);
  }
  return ready();
}

// Posts a launch request in CPU 1's block: the function last, all coherent cached stores.
inline void launch_on_cpu1(uint64_t fn, uint64_t arg = 0, uint64_t stack = 0, uint64_t rendezvous = 0,
                           uint64_t rendezvous_arg = 0) {
  const uint64_t b = PHYS_TO_CACHED(LAUNCH_BLOCK_1);
  reg_write64(b + LB_ARG, arg);
  reg_write64(b + LB_RENDEZVOUS, rendezvous);
  reg_write64(b + LB_RENDEZVOUS_ARG, rendezvous_arg);
  reg_write64(b + LB_STACK, stack);
  reg_write64(b + LB_FN, fn);
  machine::wake_idle();
}

// Runs `body` on CPU 1's thread and waits for it to finish.
inline void on_cpu1(const std::function<void()>& body) {
  g_cpu1_run.body = &body;
  g_cpu1_run.trapped.reset();
  g_cpu1_run.done.store(false);
  launch_on_cpu1(code_address(&cpu1_trampoline));
  ASSERT_TRUE(wait_for([] { return g_cpu1_run.done.load(std::memory_order_acquire); })) << "CPU 1 never ran it";
  EXPECT_FALSE(g_cpu1_run.trapped) << "an exception on CPU 1: " << sim::describe_exception(*g_cpu1_run.trapped);
}

}  // namespace kavtest
