/*
 * Connects the software's exception entry to the simulator's. set_exception_entry stores the entry
 * and registers a trampoline with the model; the trampoline copies each sim::Exception field by
 * field into an ExceptionInfo and calls the stored entry. describe_exception copies the other way
 * so the model can word the report.
 */
#include "machine/exception.h"

#include <atomic>

#include "machine/internal.h"

namespace machine {

namespace {

std::atomic<ExceptionEntry> g_entry{nullptr};


ExceptionInfo info_of(const sim::Exception& e) {
  ExceptionInfo i;
  i.code = e.code;
  i.vector = e.kind;
  i.badvaddr = e.badvaddr;
  i.store = e.store;
  i.width = e.width;
  i.cacheerr = e.cacheerr;
  i.cpu = e.cpu;
  i.epc = e.epc;
  i.errorepc = e.errorepc;
  i.status = e.status;
  i.cause = e.cause;
  return i;
}

sim::Exception model_of(const ExceptionInfo& i) {
  sim::Exception e;
  e.code = i.code;
  e.kind = i.vector;
  e.badvaddr = i.badvaddr;
  e.store = i.store;
  e.width = i.width;
  e.cacheerr = i.cacheerr;
  e.cpu = i.cpu;
  e.epc = i.epc;
  e.errorepc = i.errorepc;
  e.status = i.status;
  e.cause = i.cause;
  return e;
}

void trampoline(const sim::Exception& e) { g_entry.load()(info_of(e)); }

}  // namespace

void set_exception_entry(ExceptionEntry entry) {
  g_entry.store(entry);
  // A null entry removes the trampoline from the model as well, rather than leaving it to call a
  // null pointer.
  sim::set_exception_entry(entry ? trampoline : nullptr);
}

std::string describe_exception(const ExceptionInfo& e) { return sim::describe_exception(model_of(e)); }

}  // namespace machine
