#include "runtime/fault.h"

#include <cstdio>
#include <string>

#include "firmware/firmware.h"
#include "machine/exception.h"
#include "runtime/format.h"

namespace {

// The chain of the processor this thread runs: innermost first.
thread_local FaultHook* t_innermost;

[[noreturn]] void unexpected(const machine::ExceptionInfo& e) {
  ConsoleLock hold;
  std::fflush(stdout);
  std::fprintf(stdout, "\r\n*** Unexpected exception: %s\r\n*** The machine halts.\r\n",
               machine::describe_exception(e).c_str());
  std::fflush(stdout);
  firmware::exit_to_firmware(1);
}

void entry(const machine::ExceptionInfo& e) {
  if (t_innermost) throw FaultTaken{e.code, e.badvaddr, e.epc};
  unexpected(e);
}

}  // namespace

FaultHook::FaultHook() : outer_(t_innermost) { t_innermost = this; }

FaultHook::~FaultHook() { t_innermost = outer_; }

void fault_entry_install() { machine::set_exception_entry(entry); }
