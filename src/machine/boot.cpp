/*
 * Gives the boot firmware entry, idle, park, code lookup and stop on the calling processor. Only
 * CPU 0 halts or powers off directly; other processors request the halt, and power-off ignores
 * them.
 */
#include "machine/boot.h"

#include "machine/internal.h"

namespace machine {

void set_entry(uint64_t pc, uint64_t sp) {
  sim::Cpu& c = processor();
  c.pc = pc;
  c.sp = sp;
}

void idle() { the_machine().idle(); }

void park() { the_machine().park(); }

bool code_present(uint64_t address, const std::type_info& type) {
  sim::Machine& m = the_machine();
  return sim::code_at(address, m.this_cpu().code_base, m.code_window(), type) != nullptr;
}

void halt(int status) {
  if (sim::current_cpu() == 0) throw sim::MachineHalt{status};
  the_machine().request_halt(status);
}

void power_off() {
  if (sim::current_cpu() == 0) the_machine().power_off();
}

}  // namespace machine
