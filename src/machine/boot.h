// What the boot firmware needs of the machine beyond the ordinary accesses: jumping into a
// program it loaded, idling, looking up code without raising an exception, and stopping the
// machine.
#pragma once
#include <cstdint>
#include <typeinfo>

namespace machine {

// The calling processor continues at `pc` with stack pointer `sp` (virtual addresses).
void set_entry(uint64_t pc, uint64_t sp);
// The calling processor idles until another wakes it (wake_idle), taking up the waker's time; it
// holds nobody back and costs no host time meanwhile. At power-off it unwinds as any wait.
void idle();
// The calling processor stops for good: it unwinds at power-off.
[[noreturn]] void park();
// Whether a function of this type is registered at a code address (no exception either way).
bool code_present(uint64_t address, const std::type_info& type);
template <typename F>
bool has_code(uint64_t address) {
  return code_present(address, typeid(F*));
}
// A processor other than CPU 0 stops the machine: CPU 0 ends the run with `status` at its next
// wait. On CPU 0 it ends the run at once.
void halt(int status);
// Stops every processor but CPU 0 (each unwinds at its next wait) and waits for them. Only CPU 0
// powers the machine off: on another processor it does nothing.
void power_off();

}  // namespace machine
