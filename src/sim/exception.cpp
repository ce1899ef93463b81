/*
 * Names, describes and dispatches processor exceptions. A process-wide atomic entry receives each
 * delivered exception; by default it prints the exception and halts the machine by throwing
 * MachineHalt. A separate boot entry, when set, replaces it while the current CPU's status
 * register has BEV set. deliver_exception first lets the current machine's CPU take the exception,
 * and halts once a handler has returned too many times.
 */
#include "sim/exception.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "sim/machine.h"

namespace sim {

namespace {

void report_and_halt(const Exception& e) {
  // Flushing first keeps earlier buffered output ahead of the halt message.
  std::fflush(stdout);
  std::fprintf(stdout, "\r\n*** Unexpected exception: %s\r\n*** The machine halts.\r\n",
               describe_exception(e).c_str());
  std::fflush(stdout);
  throw MachineHalt{1};
}

std::atomic<ExceptionEntry> g_entry{report_and_halt};
std::atomic<ExceptionEntry> g_boot_entry{nullptr};

}  // namespace

const char* exc_code_name(int code) {
  switch (code) {
    case EXC_INT: return "Interrupt";
    case EXC_MOD: return "TLB modification";
    case EXC_TLBL: return "TLB miss on load";
    case EXC_TLBS: return "TLB miss on store";
    case EXC_ADEL: return "Address error on load";
    case EXC_ADES: return "Address error on store";
    case EXC_IBE: return "Instruction bus error";
    case EXC_DBE: return "Data bus error";
    case EXC_RI: return "Reserved instruction";
    case EXC_CPU: return "Coprocessor unusable";
    case EXC_FPE: return "Floating-point exception";
    default: return "Exception";
  }
}

std::string describe_exception(const Exception& e) {
  char buf[200];
  if (e.kind == VEC_CACHE_ERROR)
    std::snprintf(buf, sizeof buf, "Cache error (CacheErr 0x%08" PRIx32 ") at ErrorEPC 0x%016" PRIx64 " on CPU %u",
                  e.cacheerr, e.errorepc, e.cpu);
  else
    std::snprintf(buf, sizeof buf, "%s (code %d) on a %u-byte %s at 0x%016" PRIx64 ", EPC 0x%016" PRIx64 " on CPU %u",
                  exc_code_name(e.code), e.code, e.width, e.store ? "store" : "load", e.badvaddr, e.epc, e.cpu);
  return buf;
}

// A null entry restores the default, so the entry is never null.
void set_exception_entry(ExceptionEntry entry) { g_entry.store(entry ? entry : report_and_halt); }

ExceptionEntry exception_entry() { return g_entry.load(); }

void set_boot_exception_entry(ExceptionEntry entry) { g_boot_entry.store(entry); }

bool deliver_exception(Exception& e, int attempt) {
  // attempt counts from 0, so 7 is the eighth delivery of the same exception.
  if (attempt >= 7) {
    std::fprintf(stdout, "\r\n*** Exception handler returned 8 times for: %s\r\n*** The machine halts.\r\n",
                 describe_exception(e).c_str());
    std::fflush(stdout);
    throw MachineHalt{1};
  }
  ExceptionEntry entry = g_entry.load();
  // Outside a running machine, the handler runs without any CPU state change.
  if (Machine* m = Machine::current()) {
    Cpu& cpu = m->this_cpu();
    // If the CPU does not take the exception, no handler runs and the caller gets false.
    if (!cpu.take_exception(e)) return false;
    if (ExceptionEntry boot = g_boot_entry.load(); boot && (cpu.cp0.status() & cp0::SR_BEV)) entry = boot;
  }
  entry(e);
  return true;
}

}  // namespace sim
