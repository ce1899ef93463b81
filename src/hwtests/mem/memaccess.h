// The machine's accessor for the memory algorithms (memalgo.h): uncached accesses through the
// machine interface's inline fast path, KAV's messages, and the operator's interrupt polled
// wherever the activity indicator turns.
#pragma once
#include <cstdint>

#include "diag/msg.h"
#include "hwtests/mem/memtest.h"
#include "machine/cache.h"
#include "machine/machine.h"
#include "runtime/print.h"
#include "runtime/signals.h"

struct MachineMem {
  template <typename T>
  T rd(uint64_t a) {
    return machine::read<T>(a);
  }
  template <typename T>
  void wr(uint64_t a, T v) {
    machine::write<T>(a, v);
  }
  uint64_t sync() { return machine::read<uint64_t>(PHYS_TO_UNCACHED(CORLAN_SYNC)); }
  // busy's tick polls for the operator's interrupt; an algorithm's phase end polls too.
  void busy(int on) {
    ::busy(on);
    if (!on) rt_poll_now();
  }
  void poll() { rt_poll_now(); }
  // The level test inline, with no call: some algorithms have a trace line per word. The report
  // variable's binding does not change while an algorithm runs.
  template <typename... A>
  void msg(int32_t level, const char* format, const A&... args) {
    if (level > ERROR && level > *report_) return;
    msg_printf(level, format, args...);
  }
  template <typename... A>
  void con(const char* format, const A&... args) {
    con_printf(format, args...);
  }
  void flush() { flush_cache(); }
  void error(uint64_t a, uint64_t expected, uint64_t actual, int width) { mem_error(a, expected, actual, width); }
  uint64_t hole() { return mem_hole(); }
  void run_errors_zero() { mem_run_errors_zero(); }
  void run_error() { mem_run_error(); }

private:
  const int64_t* report_ = msg_report_binding();
};
