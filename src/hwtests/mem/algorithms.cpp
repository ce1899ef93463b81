// The twelve algorithms on the machine: each template of the family headers run with MachineMem.
#include "diag/msg.h"
#include "hwtests/mem/altaccess.h"
#include "hwtests/mem/butterfly.h"
#include "hwtests/mem/fasttest.h"
#include "hwtests/mem/kh.h"
#include "hwtests/mem/march.h"
#include "hwtests/mem/memaccess.h"
#include "hwtests/mem/memtest.h"
#include "hwtests/mem/movi.h"
#include "hwtests/mem/uniq.h"
#include "machine/cpu.h"
#include "runtime/fault.h"

namespace {

// Runs one of the two range-record tests under its own fault hook: an exception is a fail.
template <typename Run>
bool hooked(MachineMem& m, Run run) {
  // The hook exists only inside the try. It is destroyed during unwinding, before the handler
  // runs.
  try {
    FaultHook hook;
    return run();
  } catch (const FaultTaken&) {
    // After a caught fault, these three calls run in this order before the run is reported as
    // failed.
    eret_return();
    m.busy(0);
    show_caught_fault();
    return false;
  }
}

// A fresh MachineMem is built for each call and passed, with the arguments copied by value, to the
// family template named as the template argument. No fault is caught at this level.
template <auto algorithm, typename... A>
auto on_machine(A... args) {
  MachineMem m;
  return algorithm(m, args...);
}

}  // namespace

// Unlike the on_machine wrappers, addr_uniq and walking_bit run under hooked, and they print their
// own heading first.
bool addr_uniq(const addr_range& range, int invert, int stop_on_first, memalgo::Reporter report) {
  MachineMem m;
  m.msg(VERBOSE, "CPU local memory address uniqueness test\n");
  return hooked(m, [&] { return memalgo::addr_uniq_run(m, range, invert, stop_on_first, report); });
}

bool walking_bit(const addr_range& range, int invert, int stop_on_first, memalgo::Reporter report) {
  MachineMem m;
  m.msg(VERBOSE, "CPU local memory walking bit test\n");
  // The flush runs before the hooked run, so a fault during it is outside the hook.
  m.flush();
  return hooked(m, [&] { return memalgo::walking_bit_run(m, range, invert, stop_on_first, report); });
}

bool Kh_l(uint64_t first, uint64_t last) { return on_machine<memalgo::Kh_l<MachineMem>>(first, last); }

bool Fastmemtest_l(uint64_t first, uint64_t last, memalgo::Reporter report) {
  return on_machine<memalgo::Fastmemtest_l<MachineMem>>(first, last, report);
}

int64_t march_y(uint64_t first, uint64_t last) { return on_machine<memalgo::march_y<MachineMem>>(first, last); }

int64_t march_x(uint64_t first, uint64_t last) { return on_machine<memalgo::march_x<MachineMem>>(first, last); }

bool mats(uint64_t first, uint64_t last) { return on_machine<memalgo::mats<MachineMem>>(first, last); }

bool butterfly(uint64_t first, uint64_t last) { return on_machine<memalgo::butterfly<MachineMem>>(first, last); }

bool Altaccess_l(uint64_t first, uint64_t last) { return on_machine<memalgo::Altaccess_l<MachineMem>>(first, last); }

bool March_l(uint64_t first, uint64_t last) { return on_machine<memalgo::March_l<MachineMem>>(first, last); }

bool Movi_l(uint64_t first, uint64_t last) { return on_machine<memalgo::Movi_l<MachineMem>>(first, last); }

bool Patterns_l(uint64_t first, uint64_t last, memalgo::Reporter report) {
  return on_machine<memalgo::Patterns_l<MachineMem>>(first, last, report);
}
