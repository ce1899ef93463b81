// A recovery point on the calling processor: while an ExpectException lives on a processor's
// thread, a simulated exception that processor takes (it has recorded it in CP0 already) unwinds
// as ExceptionTaken to the code that armed it, instead of being reported as unexpected. Other
// processors are not affected. The catcher leaves exception level with eret_return.
#pragma once
#include <cstdint>

namespace machine {

struct ExceptionTaken {
  int code;           // the Cause ExcCode
  uint64_t badvaddr;  // of a faulting access
  uint64_t epc;
};

class ExpectException {
public:
  ExpectException();
  ~ExpectException();
  ExpectException(const ExpectException&) = delete;
  ExpectException& operator=(const ExpectException&) = delete;
};

}  // namespace machine
