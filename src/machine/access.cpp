/*
 * Routes the firmware's register, memory and timing calls to the simulated machine of the calling
 * thread. Each access that can fault is wrapped in sim::retrying with a lambda that hands back the
 * value and the exception. When no machine is current, the_machine throws MachineHalt, while
 * read_string, sync_point and the leave/return calls do nothing. Messages and the long-wait poll
 * go through two atomic hooks that can be set at any time; with no message hook, text goes to
 * stdout.
 */
#include <atomic>
#include <cstdio>

#include "machine/internal.h"
#include "machine/machine.h"

namespace machine {

sim::Machine& the_machine() {
  sim::Machine* m = sim::Machine::current();
  if (!m) {
    std::fputs("kav: the machine interface was used before the machine was powered on\n", stderr);
    // With no machine there is nothing to return a reference to, so the run unwinds as a halt with
    // status 3.
    throw sim::MachineHalt{3};
  }
  return *m;
}

namespace {

// Atomic, so a hook set on one thread is seen by processors on others; nullptr means plain stdout
// for messages and no poll for us_delay.
std::atomic<MessageHook> g_message{nullptr};
std::atomic<PollHook> g_poll{nullptr};

// A read-modify-write of an uncached device register. Mode 1 ORs the mask in and mode 0 clears it;
// for example, mask 0x4 on a register holding 0x3 yields 0x7 or 0x3. Any other mode still performs
// the access, with the lambda returning the value unchanged, then reports the illegal mode and
// returns 1.
int pio_modify(uint64_t phys, unsigned width, uint64_t mask, int mode) {
  uint64_t va = PHYS_TO_UNCACHED(phys);
  sim::retrying([&](uint64_t& old, sim::Exception& exc) {
    return the_machine().modify(va, width, [&](uint64_t v) { return mode == 1 ? v | mask : mode == 0 ? v & ~mask : v; },
                                old, exc);
  });
  if (mode == 0 || mode == 1) return 0;
  message(2, width == 4 ? "Illegal mode in PIO_REG_MOD_32\n" : "Illegal mode in PIO_REG_MOD_64\n");
  return 1;
}

}  // namespace

uint64_t read_slow(uint64_t va, unsigned width) {
  return sim::retrying([&](uint64_t& value, sim::Exception& exc) { return the_machine().load(va, width, value, exc); });
}

void write_slow(uint64_t va, unsigned width, uint64_t value) {
  sim::retrying([&](uint64_t&, sim::Exception& exc) { return the_machine().store(va, width, value, exc); });
}

// Copies a NUL-terminated string of at most max bytes, one byte load at a time. A byte outside
// RAM, or a failed load, ends the copy: the result is true if any bytes were read and false if the
// first one failed. Reaching max without a NUL returns true with max characters; having no machine
// returns false.
bool read_string(uint64_t va, size_t max, std::string& out) {
  sim::Machine* m = sim::Machine::current();
  out.clear();
  if (!m) return false;
  for (size_t i = 0; i < max; ++i) {
    sim::Exception exc;
    uint64_t c;
    uint64_t pa = kvtophys(va + i);
    // RAM is the low alias or MEM_BASE up to top() inclusive; the range is checked before the
    // load, so other addresses are never loaded from.
    bool ram = (pa < sim::LOW_ALIAS_SIZE || (pa >= sim::MEM_BASE && pa <= m->memory().top()));
    if (!ram || !m->load(va + i, 1, c, exc)) return i > 0;
    if (!c) return true;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

void set_message_hook(MessageHook hook) { g_message.store(hook); }

void message(int level, const char* text) {
  if (MessageHook hook = g_message.load()) {
    hook(level, text);
    return;
  }
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void set_poll_hook(PollHook hook) { g_poll.store(hook); }

void sync_point() {
  // Without a machine there is nothing to synchronise.
  if (sim::Machine* m = sim::Machine::current()) m->sync();
}

void spend_us(uint64_t us) { the_machine().spend_us(us); }

void wake_idle() { the_machine().wake_idle(); }

void leave_machine() {
  if (sim::Machine* m = sim::Machine::current()) m->leave_machine();
}

void return_to_machine(uint64_t followed_ns) {
  if (sim::Machine* m = sim::Machine::current()) m->return_to_machine(followed_ns);
}

}  // namespace machine

int PIO_REG_MOD_32(uint64_t phys, uint32_t mask, int mode) { return machine::pio_modify(phys, 4, mask, mode); }
int PIO_REG_MOD_64(uint64_t phys, uint64_t mask, int mode) { return machine::pio_modify(phys, 8, mask, mode); }

void us_delay(uint64_t us) {
  constexpr uint64_t long_wait_us = 100'000;  // long waits are poll points for the interrupt
  // Waits of 100 ms or more pass the poll hook, so the interrupt can be taken during them; shorter
  // waits pass none.
  machine::the_machine().wait_us(us, us >= long_wait_us ? machine::g_poll.load() : nullptr);
}

// Whole seconds, truncated: 1,900,000,000 ns gives 1.
uint64_t machine_seconds() { return machine::the_machine().now_ns() / 1'000'000'000; }

void wbflush() {
  (void)reg_read32(PHYS_TO_UNCACHED(0x18000004));  // the Corlan widget id: a read with no side effect
  // After the uncached read, a full host fence also orders the host threads' memory effects.
  std::atomic_thread_fence(std::memory_order_seq_cst);
}
