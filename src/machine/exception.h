// Exceptions the processor takes: what the machine tells the software's exception entry. The
// processor has recorded the exception in its CP0 (EPC, Cause, BadVAddr, ...) before the entry
// runs, on the thread of the processor that took it. The entry unwinds to a recovery point of
// the software; if it returns, the operation is retried, and the eighth consecutive retry halts
// the machine.
#pragma once
#include <cstdint>
#include <string>

namespace machine {

// Cause ExcCodes.
enum ExcCode : int {
  EXC_INT = 0, EXC_MOD = 1, EXC_TLBL = 2, EXC_TLBS = 3, EXC_ADEL = 4, EXC_ADES = 5,
  EXC_IBE = 6, EXC_DBE = 7, EXC_RI = 10, EXC_CPU = 11, EXC_FPE = 15,
};
// The vector an exception goes to.
enum ExcVector : int { VEC_NORMAL = 1, VEC_UTLB = 2, VEC_XUT = 4, VEC_CACHE_ERROR = 5 };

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
