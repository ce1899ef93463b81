#include "runtime/signals.h"

#include <pthread.h>

#include <atomic>
#include <csignal>

#include "machine/cpu.h"
#include "machine/machine.h"
#include "runtime/console.h"
#include "runtime/gpda.h"
#include "runtime/owner.h"
#include "runtime/panic.h"

namespace {

std::atomic<SignalHandler> g_handler[SIGNAL_MAX + 1];
// Lock-free atomics: safe in a host signal handler, and read by slaves' poll points.
std::atomic<int> g_pending[SIGNAL_MAX + 1];
std::atomic<int> g_any_pending;
static_assert(std::atomic<int>::is_always_lock_free);
unsigned g_poll_count;
// The poll budget: set by the master; spent at its statement boundaries and, on any processor,
// at the poll points of long work.
std::atomic<unsigned> g_budget, g_budget_used;

bool valid(int sig) { return sig >= 1 && sig <= SIGNAL_MAX; }

extern "C" void on_host_sigint(int) { signal_raise(SIGNAL_INTR); }

thread_local SlaveTake t_slave_take;  // armed while this slave runs a posted function
// Stops the master posted, per processor: written by the master, read at the slave's poll points.
std::atomic<bool> g_stop_posted[MAXCPU];
}  // namespace

void signal_install(int sig, SignalHandler handler) {
  if (valid(sig)) g_handler[sig].store(handler);
}

void signal_raise(int sig) {
  if (!valid(sig)) return;
  g_pending[sig] = 1;
  g_any_pending = 1;
}

bool signal_pending(int sig) { return valid(sig) && g_pending[sig]; }

void signal_deliver() {
  KAV_ASSERT_MASTER("signal delivery");
  if (!g_any_pending) return;
  g_any_pending = 0;
  for (int sig = 1; sig <= SIGNAL_MAX; ++sig) {
    if (!g_pending[sig]) continue;
    g_pending[sig] = 0;
    if (SignalHandler h = g_handler[sig].exchange(nullptr)) h(sig);
  }
}

namespace {

void host_sigint_mask(int how) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(how, &set, nullptr);
}

}  // namespace

void signal_host_hold() { host_sigint_mask(SIG_BLOCK); }

namespace {

// SIGINT is held from the first code of the process's own: this runs before every dynamic
// initialiser (priority 101 sorts before them all), so a Ctrl-C at start-up waits for KAV's first
// poll point. Only the dynamic loader's work before it (a few milliseconds) is still exposed.
__attribute__((constructor(101))) void hold_sigint_from_the_start() { signal_host_hold(); }

}  // namespace

void signal_host_init() {
  struct sigaction sa = {};
  sa.sa_handler = on_host_sigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked console read returns and polls
  sigaction(SIGINT, &sa, nullptr);
  host_sigint_mask(SIG_UNBLOCK);
}

void rt_set_poll_budget(unsigned polls) {
  g_budget.store(polls, std::memory_order_relaxed);
  g_budget_used.store(0, std::memory_order_relaxed);
}

namespace {

// A poll point where this processor may take the interrupt: a fault of the machine may have the
// operator interrupt exactly here.
bool interrupt_point() {
  if (!(owner_is_master() || t_slave_take) || !operator_interrupt_point()) return false;
  signal_raise(SIGNAL_INTR);
  return true;
}

void deliver_here() {
  if (!owner_is_master()) {
    // A slave leaves the console and the signals to the master: an interrupt only asks this
    // processor to stop, and its own command loop answers.
    const int me = cpuid();
    if (signal_pending(SIGNAL_INTR) || (me >= 0 && me < MAXCPU && g_stop_posted[me].load(std::memory_order_acquire))) {
      stop_request_set();
      if (t_slave_take) t_slave_take();
    }
    return;
  }
  panic_poll();
  console_poll();
  signal_deliver();
}

}  // namespace

void rt_poll() {
  machine::sync_point();
  if (g_budget && ++g_budget_used >= g_budget) {
    g_budget_used = 0;
    signal_raise(SIGNAL_INTR);
  }
  const bool interrupted = interrupt_point();
  if (++g_poll_count % 16 && !interrupted) return;
  deliver_here();
}

void slave_take_arm(SlaveTake take) { t_slave_take = take; }

void stop_post(int cpu) {
  if (cpu >= 0 && cpu < MAXCPU) g_stop_posted[cpu].store(true, std::memory_order_release);
}

void stop_clear(int cpu) {
  if (cpu >= 0 && cpu < MAXCPU) g_stop_posted[cpu].store(false, std::memory_order_release);
}

void rt_poll_now() {
  machine::sync_point();
  // The master counts only its statement boundaries: its long waits and reads depend on time.
  if (!owner_is_master()) interrupt_point();
  deliver_here();
}

void rt_poll_work() {
  // Either processor may spend the budget here: the count is one atomic step.
  const unsigned budget = g_budget.load(std::memory_order_relaxed);
  if (budget && g_budget_used.fetch_add(1, std::memory_order_relaxed) + 1 >= budget) {
    g_budget_used.store(0, std::memory_order_relaxed);
    signal_raise(SIGNAL_INTR);
  }
  rt_poll_now();
}
