// The boot firmware's slave loop: where every processor but CPU 0 waits from power-on until the
// software launches it through its launch block in low memory.
#include <cinttypes>
#include <cstdio>

#include "firmware/boot.h"
#include "firmware/firmware.h"
#include "firmware/layout.h"
#include "machine/boot.h"
#include "machine/cpu.h"
#include "machine/machine.h"

namespace firmware {

namespace {

constexpr uint64_t PROCESSOR_NUMBER = 0x0FF50000;  // the Corlan's, per processor

using Routine = void (*)(uint64_t);

// Calls a launched routine on its own stack (16 bytes below the given top) or the loop's.
void run(uint64_t address, uint64_t arg, uint64_t stack) {
  if (!machine::has_code<void(uint64_t)>(address)) {
    char line[96];
    std::snprintf(line, sizeof line, "slave_loop: Error: no code at launch address 0x%016" PRIx64 "\n", address);
    print(line);
    return;
  }
  const uint64_t sp = get_sp();
  if (stack) set_sp(stack - 16);
  call_code<void, uint64_t>(address, arg);
  set_sp(sp);
}

// One pass: a posted launch runs, then its rendezvous, with the block marked busy meanwhile.
void poll_block(uint64_t block) {
  const uint64_t fn = reg_read64(block + layout::LB_LAUNCH);
  if (!fn) return;
  if (reg_read32(block + layout::LB_MAGIC) != layout::LAUNCH_MAGIC ||
      reg_read32(block + layout::LB_VID) != reg_read64(PHYS_TO_UNCACHED(PROCESSOR_NUMBER))) {
    reg_write64(block + layout::LB_LAUNCH, 0);
    print("slave_loop: Error: Invalid MPCONF block\n");
    return;
  }
  reg_write64(block + layout::LB_LAUNCH, 0);
  reg_write32(block + layout::LB_IDLE, 0);
  const uint64_t stack = reg_read64(block + layout::LB_STACK);
  run(fn, reg_read64(block + layout::LB_ARG), stack);
  if (const uint64_t rendezvous = reg_read64(block + layout::LB_RENDEZVOUS)) {
    reg_write64(block + layout::LB_RENDEZVOUS, 0);
    run(rendezvous, reg_read64(block + layout::LB_RENDEZVOUS_ARG), stack);
  }
  reg_write32(block + layout::LB_IDLE, 1);
}

}  // namespace

void slave_loop(unsigned cpu) {
  const uint64_t block = PHYS_TO_CACHED(layout::launch_block(cpu));  // coherent, through the low alias
  // Idle is 1 from power-on: the firmware set it before anything runs. The processor looks at
  // its block whenever it is woken: the software writes the request, then wakes it.
  for (;;) {
    processor_point("launch");
    try {
      poll_block(block);
    } catch (const Exit& e) {
      // KAV ended on this processor (its exit, a panic, an unexpected exception): the machine halts.
      machine::halt(e.status);
      machine::park();
    }
    machine::idle();
  }
}

}  // namespace firmware
