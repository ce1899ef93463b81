// The boot firmware's slave loop: where every processor but CPU 0 waits from power-on until the
// software launches it through its launch block in low memory.
#include <cinttypes>
#include <cstdio>

#include "sim/code_registry.h"
#include "sim/machine.h"

namespace sim {

namespace {

constexpr uint64_t COHERENT = 0xA800000000000000ull;  // xkphys, cacheable coherent
constexpr uint64_t UNCACHED = 0x9000000000000000ull;
constexpr uint64_t LAUNCH_BLOCK = 0x600;              // physical, through the low alias
enum : uint64_t { MAGIC = 0x00, VID = 0x0C, LAUNCH = 0x18, RENDEZVOUS = 0x20, STACK = 0x40, ARG = 0x48,
                  RENDEZVOUS_ARG = 0x50, IDLE = 0x58 };
constexpr uint64_t POLL_US = 1000;

using Routine = void (*)(uint64_t);

}  // namespace

void Machine::firmware_slave_loop(Cpu& cpu) {
  const uint64_t block = COHERENT | (LAUNCH_BLOCK + LAUNCH_BLOCK_STRIDE * cpu.id);
  auto load = [&](uint64_t off, unsigned width) {
    return retrying([&](uint64_t& v, Exception& e) { return this->load(block + off, width, v, e); });
  };
  auto store = [&](uint64_t off, unsigned width, uint64_t value) {
    retrying([&](uint64_t&, Exception& e) { return this->store(block + off, width, value, e); });
  };
  auto cpuid = [&] {
    return retrying([&](uint64_t& v, Exception& e) { return this->load(UNCACHED | corlan::PROCESSOR_NUMBER, 8, v, e); });
  };
  // Calls a launched routine on its own stack (16 bytes below the given top) or the loop's.
  auto run = [&](uint64_t address, uint64_t arg, uint64_t stack) {
    const auto routine = reinterpret_cast<Routine>(code_at(address, cpu.code_base, typeid(Routine)));
    if (!routine) {
      char line[96];
      std::snprintf(line, sizeof line, "slave_loop: Error: no code at launch address 0x%016" PRIx64 "\n", address);
      firmware_print(line);
      return;
    }
    CodeFrame frame(cpu, address);
    if (stack) cpu.sp = stack - 16;
    routine(arg);
  };

  for (;;) {  // idle is 1 from power-on: the firmware set it before anything runs
    if (!sleep_us(POLL_US)) return;
    stall_point("launch");
    const uint64_t fn = load(LAUNCH, 8);
    if (!fn) continue;
    if (load(MAGIC, 4) != LAUNCH_MAGIC || load(VID, 4) != cpuid()) {
      store(LAUNCH, 8, 0);
      firmware_print("slave_loop: Error: Invalid MPCONF block\n");
      continue;
    }
    store(LAUNCH, 8, 0);
    store(IDLE, 4, 0);
    const uint64_t stack = load(STACK, 8);
    run(fn, load(ARG, 8), stack);
    if (const uint64_t rendezvous = load(RENDEZVOUS, 8)) {
      store(RENDEZVOUS, 8, 0);
      run(rendezvous, load(RENDEZVOUS_ARG, 8), stack);
    }
    store(IDLE, 4, 1);
  }
}

}  // namespace sim
