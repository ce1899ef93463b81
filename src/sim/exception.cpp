#include "sim/exception.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

namespace sim {

namespace {

void report_and_halt(const Exception& e) {
  std::fflush(stdout);
  std::fprintf(stdout, "\r\n*** Unexpected exception: %s\r\n*** The machine halts.\r\n",
               describe_exception(e).c_str());
  std::fflush(stdout);
  throw MachineHalt{1};
}

std::atomic<ExceptionEntry> g_entry{report_and_halt};

}  // namespace

const char* exc_code_name(int code) {
  switch (code) {
    case EXC_INT: return "Interrupt";
    case EXC_MOD: return "TLB modification";
    case EXC_TLBL: return "TLB miss on load";
    case EXC_TLBS: return "TLB miss on store";
    case EXC_ADEL: return "Address error on load";
    case EXC_ADES: return "Address error on store";
    case EXC_DBE: return "Data bus error";
    case EXC_RI: return "Reserved instruction";
    case EXC_CPU: return "Coprocessor unusable";
    case EXC_FPE: return "Floating-point exception";
    default: return "Exception";
  }
}

std::string describe_exception(const Exception& e) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s (code %d) on a %u-byte %s at 0x%016" PRIx64, exc_code_name(e.code), e.code,
                e.width, e.store ? "store" : "load", e.badvaddr);
  return buf;
}

void set_exception_entry(ExceptionEntry entry) { g_entry.store(entry ? entry : report_and_halt); }

ExceptionEntry exception_entry() { return g_entry.load(); }

void deliver_exception(const Exception& e, int attempt) {
  if (attempt >= 7) {
    std::fprintf(stdout, "\r\n*** Exception handler returned 8 times for: %s\r\n*** The machine halts.\r\n",
                 describe_exception(e).c_str());
    std::fflush(stdout);
    throw MachineHalt{1};
  }
  g_entry.load()(e);
}

}  // namespace sim
