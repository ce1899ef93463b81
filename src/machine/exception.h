// Exceptions the processor takes: what the machine tells the software's exception entry. The
// processor has recorded the exception in its CP0 (EPC, Cause, BadVAddr, ...) before the entry
// runs, on the thread of the processor that took it. The entry unwinds to a recovery point of
// the software; if it returns, the operation is retried, and the eighth consecutive retry halts
// the machine.
#pragma once
#include <cstdint>
#include <string>

#include "isa/exceptions.h"

namespace machine {

// Cause ExcCodes, and the vector an exception goes to.
using isa::ExcCode;
using isa::ExcVector;
using enum isa::ExcCode;
using enum isa::ExcVector;

struct ExceptionInfo {
  int code = 0;
  int vector = VEC_NORMAL;
  uint64_t badvaddr = 0;  // of a faulting access
  bool store = false;
  unsigned width = 0;     // access width in bytes
  uint32_t cacheerr = 0;  // cache errors: CacheErr
  unsigned cpu = 0;
  uint64_t epc = 0, errorepc = 0, status = 0, cause = 0;
};

using ExceptionEntry = void (*)(const ExceptionInfo&);
// The software's exception entry, installed once at start-up. Without one, the machine reports
// an exception and halts.
void set_exception_entry(ExceptionEntry entry);
// The machine's own report of an exception, as one line.
std::string describe_exception(const ExceptionInfo& e);

}  // namespace machine
