// Simulated exceptions: what a faulting machine operation hands to the processor's exception
// entry. The processor records the exception in its CP0 first; the entry belongs to the software
// on the machine, and until it installs one the default entry reports the exception and halts
// the machine.
#pragma once
#include <cstdint>
#include <string>

#include "isa/exceptions.h"

namespace sim {

// The exception codes the model raises and the vectors that tell the kinds apart.
using isa::ExcCode;
using isa::ExcVector;
using enum isa::ExcCode;
using enum isa::ExcVector;

struct Exception {
  int code = 0;
  int kind = VEC_NORMAL;  // the vector it goes to
  uint64_t badvaddr = 0;  // the virtual address of the faulting access
  uint64_t pa = 0;        // physical address where one was reached
  bool store = false;
  unsigned width = 0;     // access width in bytes
  uint32_t cacheerr = 0;  // cache errors: the syndrome CacheErr takes
  unsigned ce = 0;        // coprocessor unusable: which coprocessor

  // Filled in by the processor as it takes the exception.
  unsigned cpu = 0;
  uint64_t epc = 0, errorepc = 0, status = 0, cause = 0;
};

const char* exc_code_name(int code);
std::string describe_exception(const Exception& e);

// The exception entry runs on the faulting thread. It unwinds (throws) to wherever the software
// armed a recovery point; if it returns, the model retries the operation, and the eighth
// consecutive retry halts the machine.
using ExceptionEntry = void (*)(const Exception&);
void set_exception_entry(ExceptionEntry entry);
ExceptionEntry exception_entry();
// The handler the boot-vector phase installs: taken instead while Status.BEV is set.
void set_boot_exception_entry(ExceptionEntry entry);

// Called by the model with its locks released and no side effect left behind. false: the
// processor (through an injected fault) never took the exception.
bool deliver_exception(Exception& e, int attempt);

// Runs a machine operation until it completes: `op(value, exc)` returns false with the
// exception it raised; the exception is delivered and, when its handler returns, the operation
// runs again. An exception the processor misses completes the operation with 0.
template <typename Op>
uint64_t retrying(Op op) {
  for (int tries = 0;; ++tries) {
    Exception exc;
    uint64_t value = 0;
    if (op(value, exc)) return value;
    if (!deliver_exception(exc, tries)) return 0;
  }
}

// The machine stops: thrown by a panic or an unrecoverable exception, caught only at the top of
// each processor's thread. `status` is the host exit status; 0 when the machine powers off.
struct MachineHalt {
  int status;
};

}  // namespace sim
