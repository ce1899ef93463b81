/*
 * Runs code and stack uncached while the object lives; the destructor restores the stack, and
 * cached execution if it was.
 */
#include "hwtests/cpu/cpu_common.h"

#include "machine/machine.h"

UncachedRun::UncachedRun() : sp_(get_sp()) {
  const uint64_t pc = get_pc();
  run_uncached();
  was_cached_ = get_pc() != pc;
  set_sp(PHYS_TO_UNCACHED(kvtophys(sp_)));
}

UncachedRun::~UncachedRun() {
  set_sp(sp_);
  if (was_cached_) run_cached();
}
