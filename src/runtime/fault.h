// Fault recovery: the runtime's exception entry, the handler tables it dispatches through, the
// fault hooks that code arms around an access that may fault, and the report of an exception
// nobody expected.
//
// The entry, installed once at start-up, records the exception in the processor's generic PDA
// and (unless it nests) its saved-register area, then calls the handler of the Cause code, the
// cache-error kind or the interrupt level; every handler is the default one until a script
// installs its own. The default handler unwinds to the innermost hook armed on the processor
// that took the exception (a FaultTaken caught by the code that armed it, which then leaves
// exception level with eret_return). With no hook armed the exception is unexpected: it is
// reported on the processor where it happened and the processor goes back to its recovery point
// (the master's command loop, a slave's restart point); without one, the runtime panics.
// Hooks on one processor never affect another.
#pragma once
#include <cstdint>

struct FaultTaken {
  int code;           // the Cause ExcCode
  uint64_t badvaddr;  // of a faulting access
  uint64_t epc;
  int exc;            // the exception kind: 1 normal, 2 TLB refill, 4 extended refill, 5 cache error
  uint32_t cacheerr;  // of a cache error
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

// The processor KAV started on (0 until start-up records it): the error-state report changes its
// interrupt masks.
void fault_set_boot_cpu(int vid);
int fault_boot_cpu();

// Where an unexpected exception leaves to once it is reported: called on the processor that took
// it and must not return (it throws that processor's restart). Each processor sets its own;
// nullptr, the default, makes the exception end in a panic.
using FaultRecovery = void (*)();
void fault_set_recovery(FaultRecovery recovery);

// Reports the layers above give the exception report: the system's error state (shown and
// cleared) and a processor's saved registers. Either may be null.
struct FaultReporters {
  void (*error_state)();
  void (*saved_regs)(int vid);
};
void fault_set_reporters(FaultReporters reporters);

// When non-zero (the default, 1) the report of an unexpected exception ends with the saved
// registers.
extern int32_t fault_show_regs;

// The report of the calling processor's last exception, from its exception record.
void show_fault();
// The same for code that caught the exception with a fault hook and goes on: Status comes back
// as it was (the report leaves the error state's Status).
void show_caught_fault();

// The handler tables: index 0x1nn the Cause code nn (1..31), 0x2nn interrupt level nn (0..7),
// 0x5nn cache-error kind nn (0..2), 0x400 every entry at once. A handler is the code address of
// an int64_t () function. 0, or 1 after saying what is wrong.
int64_t install_handler(uint64_t handler, uint64_t index);
int64_t remove_handler(uint64_t index);
// The default handler of every entry.
int64_t exception_handler();
