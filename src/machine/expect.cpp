#include "machine/expect.h"

#include <atomic>
#include <mutex>

#include "sim/exception.h"

namespace machine {

namespace {

thread_local int t_armed;

// The entry is installed while any processor has a recovery point armed; processors without
// one go on to the entry that was there before.
std::mutex g_lock;
int g_users;
std::atomic<sim::ExceptionEntry> g_previous{nullptr};

void entry(const sim::Exception& e) {
  if (t_armed) throw ExceptionTaken{e.code, e.badvaddr, e.epc};
  g_previous.load()(e);
}

}  // namespace

ExpectException::ExpectException() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_users++ == 0) {
    g_previous.store(sim::exception_entry());
    sim::set_exception_entry(entry);
  }
  ++t_armed;
}

ExpectException::~ExpectException() {
  std::lock_guard<std::mutex> hold(g_lock);
  --t_armed;
  if (--g_users == 0) sim::set_exception_entry(g_previous.load());
}

}  // namespace machine
