/*
 * Implements the machine: building it from a description, powering it on and off with one host
 * thread for each processor after CPU 0, the waits that hand time between processors, and every
 * processor access to memory and devices. An access first resolves its virtual address (pending
 * interrupt, alignment, translation, cached-region check), then goes through the caches or,
 * uncached, straight to memory or the bus. A wait ticks the processor's cycle count, lets the
 * scheduler run the others up to it, checks for a stop, and then lets clock events and devices
 * catch up. The other processors unwind on stopping_, CPU 0 on halt_status_, each by throwing
 * MachineHalt.
 */
#include "sim/machine.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "sim/code_registry.h"
#include "sim/processor_faults.h"
#include "isa/timing.h"
#include "sim/translate.h"

namespace sim {

namespace {

// The powered-on machine; the destructor clears it only if it still points at that machine, and
// then withdraws the fixed sync value.
std::atomic<Machine*> g_current{nullptr};

// Every processor's pc starts here.
constexpr uint64_t RESET_VECTOR = 0xFFFFFFFFBFC00000ull;
// How long power_off waits for the processor threads before it aborts.
constexpr auto STOP_GRACE = std::chrono::seconds(30);
// How far a running processor may get ahead of another that could run: 10 us of machine time.
constexpr uint64_t QUANTUM = 10 * isa::cycles::PER_MICROSECOND;

// The clock's time source: machine time as seen by the calling thread's processor, so device time
// follows whichever processor asks.
uint64_t processor_time(const void* machine) { return static_cast<const Machine*>(machine)->time_of(current_cpu()); }

}  // namespace

Machine::Machine(const MachineDesc& desc) : desc_(desc), clock_(desc.speed), sched_(desc.cpus, QUANTUM) {
  memory_ = std::make_unique<Memory>(desc_.banks, desc_.image_seed);
  DeviceBuild build{desc_, clock_, *memory_, bus_, devices_};
  // Rows without a build function add nothing; the boards are collected only after every row has
  // built.
  for (const DeviceRow& row : device_rows())
    if (row.build) row.build(build);
  board_ptrs_ = devices_.all<Tavri>("tavri");
  caches_ = std::make_unique<CacheSystem>(*memory_, desc_.cpus, desc_.secondary_cache);
  for (unsigned n = 0; n < desc_.cpus; ++n) {
    cpus_[n] = std::make_unique<Cpu>(n);
    cpus_[n]->pc = RESET_VECTOR;
  }
  // Bound before faults are applied and before any processor runs, so device time reads processor
  // cycles from the start.
  clock_.bind(processor_time, this);
  ProcessorFaultPlan plan;
  FaultTargets targets{*memory_, plan, desc_.cpus, devices_.registers(), devices_.rams(), &devices_};
  // Faults are applied after every device exists, since register faults target the built blocks;
  // processor faults are gathered into plan and then handed to each Cpu.
  for (const FaultSpec& f : desc_.faults) apply_fault(f, targets);
  for (unsigned n = 0; n < desc_.cpus; ++n) {
    ProcessorFaultPlan::PerCpu& p = plan.cpu[n];
    Cpu& c = *cpus_[n];
    c.faults = p.logic;
    for (const TlbFieldFault& t : p.tlb) c.tlb.add_fault(t);
    for (const Cp0Fault& f : p.cp0) {
      c.cp0.stick(f.reg, f.and_mask, f.or_mask);
      c.cp0.never_load(f.reg, f.no_load);
    }
    c.fpu.set_faults(p.fpu);
    // A processor's caches get a fault set only when its plan has any.
    if (p.caches.any()) caches_->set_faults(n, p.caches);
  }
}

OneWireMaster* Machine::wire(uint64_t pa) {
  // A linear search; the first master that has a row at pa wins.
  for (OneWireMaster* w : devices_.all<OneWireMaster>("wire"))
    if (w->find(pa, true) >= 0) return w;
  return nullptr;
}

Machine::~Machine() {
  // Power-off joins the threads first, so no processor thread still runs when g_current is
  // cleared.
  power_off();
  Machine* self = this;
  if (g_current.compare_exchange_strong(self, nullptr)) g_fast.sync_fixed.store(false, std::memory_order_release);
}

void Machine::power_on(ResetProgram reset, CodeWindow code) {
  memory_->publish_fast_view();
  // Register faults are set while the machine is built: what the sync register reads is settled.
  uint64_t sync = 0;
  // When the device at the sync address reports a fixed 8-byte value, that value is published;
  // otherwise sync_fixed stays false and the value is 0.
  const Bus::Region* at = bus_.find(corlan::SYNC);
  const bool fixed = at && at->device->read_fixed(corlan::SYNC, 8, sync);
  g_fast.sync_value.store(sync, std::memory_order_relaxed);
  // The release store of the flag orders the value before it: a reader that acquires true sees the
  // value.
  g_fast.sync_fixed.store(fixed, std::memory_order_release);
  g_current.store(this);
  // The calling thread becomes CPU 0.
  set_current_cpu(0);
  // Cleared so the new threads do not unwind at their first check.
  stopping_ = false;
  reset_ = reset;
  code_window_ = code;
  for (unsigned n = 0; n < desc_.cpus; ++n) cpus_[n]->code_base = code.home;
  sched_.start(0);
  clock_.start_pacing();
  // CPU 0 runs the whole reset program here, before any other processor's thread exists; those
  // start only after it returns.
  if (reset) reset(0);
  std::lock_guard<std::mutex> hold(run_lock_);
  // The host's signals (the operator's Ctrl-C) belong to CPU 0's thread, which runs the console:
  // the other processors start with them blocked.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  // running_ is counted before each thread starts, under run_lock_, so power_off cannot see 0
  // while a thread is still being launched.
  for (unsigned n = 1; n < desc_.cpus; ++n) {
    ++running_;
    threads_.emplace_back([this, n] { processor_main(n); });
  }
  // Only the launched threads inherit the full block; CPU 0's thread gets its mask back and keeps
  // the host's signals.
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void Machine::power_off() {
  {
    std::unique_lock<std::mutex> hold(run_lock_);
    stopping_ = true;
    // The scheduler is stopped and waiters woken under the lock; each thread is then expected to
    // leave processor_main and decrement running_.
    sched_.stop();
    run_cv_.notify_all();
    // Waits for running_ to reach 0; after STOP_GRACE (30 s) it aborts instead of joining a thread
    // that would never return.
    if (!run_cv_.wait_for(hold, STOP_GRACE, [&] { return running_ == 0; })) {
      std::fputs("kav: a processor thread does not stop; it spins without reaching the machine\n", stderr);
      std::abort();
    }
  }
  // Joined after the lock is released, since each thread's last step takes run_lock_.
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

Machine* Machine::current() { return g_current.load(); }

void Machine::processor_main(unsigned n) {
  set_current_cpu(n);
  try {
    // A processor the scheduler does not admit unwinds at once, as though stopped.
    if (!sched_.enter(n)) throw MachineHalt{0};
    if (reset_) reset_(n);
    else park();
  } catch (const MachineHalt& h) {
    // Status 0 is the ordinary unwind; any other status asks CPU 0 to end the run.
    if (h.status) request_halt(h.status);
  }
  // Reached on every path, after a normal return and after a halt.
  sched_.leave(n);
  std::lock_guard<std::mutex> hold(run_lock_);
  --running_;
  run_cv_.notify_all();
}

void Machine::check_stop() {
  if (current_cpu() != 0) {
    if (stopping_.load()) throw MachineHalt{0};
  } else if (const int status = halt_status_.load(); status >= 0) {
    throw MachineHalt{status};
  }
}

void Machine::request_halt(int status) {
  int none = -1;
  // Only the first status is kept: the exchange succeeds only while the status is still -1.
  halt_status_.compare_exchange_strong(none, status);
  run_cv_.notify_all();
}

void Machine::stopped() {
  // On CPU 0 a stopped scheduler call returns and the caller goes on; any other processor unwinds.
  if (current_cpu() != 0) throw MachineHalt{0};
}

void Machine::after_wait(Cpu& cpu) {
  check_stop();
  after_spending(cpu);
}

void Machine::after_spending(Cpu& cpu) {
  // Devices catch up at every wait, so that what they write to memory is there after it.
  bus_.locked([this] { clock_.run_events(); });
  devices_.catch_up(bus_);
  clock_.pace(cycles_to_ns(cpu.cycles()));
}

void Machine::wait_us(uint64_t us, void (*poll)()) {
  constexpr uint64_t poll_every_us = 100'000;
  Cpu& cpu = this_cpu();
  uint64_t left = us;
  do {
    // With a poll function the wait is cut into steps of at most 100 ms: 250000 us becomes 100000,
    // 100000 and 50000, with a poll after each. Without one it is a single step; a wait of 0 still
    // yields and polls once.
    const uint64_t step = poll ? std::min(left, poll_every_us) : left;
    cpu.tick(step * isa::cycles::PER_MICROSECOND);
    left -= step;
    // The scheduler lets the others run up to this processor's new time; false means the machine
    // is stopping.
    if (!sched_.wait(cpu.id, cpu.cycles())) stopped();
    after_wait(cpu);
    if (poll) poll();
  } while (left);
}

void Machine::sync() {
  Cpu& cpu = this_cpu();
  // Returns without yielding while the slice lasts, so a sync point is cheap.
  if (!sched_.slice_over(cpu.cycles())) return;
  if (!sched_.yield(cpu.id, cpu.cycles())) stopped();
  clock_.pace(cycles_to_ns(cpu.cycles()));
}

void Machine::spend_us(uint64_t us) {
  Cpu& cpu = this_cpu();
  cpu.tick(us * isa::cycles::PER_MICROSECOND);
  if (sched_.slice_over(cpu.cycles()) && !sched_.yield(cpu.id, cpu.cycles())) stopped();
  after_spending(cpu);
}

void Machine::idle() {
  Cpu& cpu = this_cpu();
  // The scheduler gives the time to resume at, the waker's; NEVER means power-off. Time only moves
  // forward: a resume time at or before the processor's own leaves its cycles unchanged.
  const uint64_t resume = sched_.idle(cpu.id, cpu.cycles());
  if (resume == Scheduler::NEVER) {
    stopped();
  } else if (resume > cpu.cycles()) {
    cpu.tick(resume - cpu.cycles());
  }
  after_wait(cpu);
}

void Machine::wake_idle() { sched_.wake_idle(this_cpu().cycles()); }

void Machine::leave_machine() { sched_.leave_machine(current_cpu(), this_cpu().cycles()); }

void Machine::return_to_machine(uint64_t ns) {
  Cpu& cpu = this_cpu();
  // Host time spent outside is added as machine time before re-entering the scheduler.
  if (ns) cpu.tick(ns_to_cycles(ns));
  if (!sched_.return_to_machine(cpu.id, cpu.cycles())) stopped();
}

void Machine::park() {
  sched_.park(current_cpu());
  throw MachineHalt{0};
}

void Machine::stall_point(const char* name) {
  const std::string& at = this_cpu().faults.stall_at;
  // An empty stall_at never matches; otherwise the processor parks only at the point of exactly
  // that name.
  if (!at.empty() && at == name) park();
}

bool Machine::resolve(Cpu& cpu, uint64_t va, unsigned width, bool store, Resolved& r, Exception& exc) {
  exc = Exception{};
  exc.badvaddr = va;
  exc.store = store;
  exc.width = width;
  // The checks run in order: a pending interrupt comes before alignment, translation and the
  // cached-region check.
  if (cpu.interrupt_pending()) {
    exc.code = EXC_INT;
    return false;
  }
  // Width must be a power of two; a 4-byte load at an address ending in 2 has va & 3 = 2 and
  // raises ADEL.
  if (va & (width - 1)) {
    exc.code = store ? EXC_ADES : EXC_ADEL;
    return false;
  }
  const Translation t = translate(cpu, va, store);
  if (!t.ok) {
    exc.code = t.code;
    exc.kind = t.kind;
    return false;
  }
  r.pa = exc.pa = t.pa;
  r.cca = t.cca;
  if (t.cca != Cca::UNCACHED) {
    // Only memory can be cached; a cached access anywhere else is a bus error. The low alias is
    // resolved before the caches: both addresses are one line.
    if (!(r.pa < LOW_ALIAS_SIZE || r.pa >= MEM_BASE)) {
      exc.code = EXC_DBE;
      return false;
    }
    if (r.pa < LOW_ALIAS_SIZE) r.pa += MEM_BASE;
  }
  return true;
}

bool Machine::cached_access(Cpu& cpu, const Resolved& r, uint64_t va, unsigned width, bool store, uint64_t& value,
                            Exception& exc) {
  // The coherent flag follows the cca; the last field is set unless Status.DE is set.
  const CacheAccess a{cpu.id, va, r.pa, r.cca == Cca::COHERENT, !(cpu.cp0.status() & cp0::SR_DE)};
  CacheOutcome out;
  const bool ok = store ? caches_->store(a, width, value, out) : caches_->load(a, width, value, out);
  return settle(cpu, ok, out, EXC_DBE, exc);
}

bool Machine::settle(Cpu& cpu, bool ok, const CacheOutcome& out, int bus_error, Exception& exc) {
  // Cycles are charged even when the access fails.
  cpu.tick(out.cycles);
  if (ok) return true;
  // A cache error is delivered as an interrupt on the cache-error vector carrying the error state;
  // any other failure is the caller's bus error.
  if (out.error == CacheOutcome::CACHE_ERROR) {
    exc.code = EXC_INT;
    exc.kind = VEC_CACHE_ERROR;
    exc.cacheerr = out.cacheerr;
  } else {
    exc.code = bus_error;
  }
  return false;
}

bool Machine::load(uint64_t va, unsigned width, uint64_t& value, Exception& exc) {
  Cpu& cpu = this_cpu();
  Resolved r;
  if (!resolve(cpu, va, width, false, r, exc)) return false;
  if (r.cca != Cca::UNCACHED) return cached_access(cpu, r, va, width, false, value, exc);
  cpu.tick(isa::cycles::UNCACHED);
  // An injected processor number answers uncached reads of the 8-byte word at PROCESSOR_NUMBER,
  // shifted to the lanes read; a negative value means no such fault.
  if ((r.pa & ~7ull) == corlan::PROCESSOR_NUMBER && cpu.faults.processor_number >= 0) {
    value = (static_cast<uint64_t>(cpu.faults.processor_number) >> lane_shift(r.pa, width)) & width_mask(width);
    return true;
  }
  // Memory takes the addresses it claims; anything else goes to the bus, and a refusal becomes a
  // data bus error.
  bool ok = Memory::claims(r.pa) ? memory_->read(r.pa, width, value, cpu.id) : bus_.read(r.pa, width, value);
  if (!ok) exc.code = EXC_DBE;
  return ok;
}

bool Machine::store(uint64_t va, unsigned width, uint64_t value, Exception& exc) {
  Cpu& cpu = this_cpu();
  Resolved r;
  if (!resolve(cpu, va, width, true, r, exc)) return false;
  // Masked before either path, so no bits above the width reach a cache or device.
  value &= width_mask(width);
  if (r.cca != Cca::UNCACHED) return cached_access(cpu, r, va, width, true, value, exc);
  cpu.tick(isa::cycles::UNCACHED);
  bool ok = Memory::claims(r.pa) ? memory_->write(r.pa, width, value, cpu.id) : bus_.write(r.pa, width, value);
  if (!ok) exc.code = EXC_DBE;
  return ok;
}

bool Machine::modify(uint64_t va, unsigned width, const std::function<uint64_t(uint64_t)>& change, uint64_t& old,
                     Exception& exc) {
  Cpu& cpu = this_cpu();
  Resolved r;
  if (!resolve(cpu, va, width, false, r, exc)) return false;
  if (r.cca != Cca::UNCACHED) {
    uint64_t v;
    // A cached modify is two cache accesses; the store happens only if the load succeeded.
    if (!cached_access(cpu, r, va, width, false, old, exc)) return false;
    v = change(old) & width_mask(width);
    return cached_access(cpu, r, va, width, true, v, exc);
  }
  // Uncached, it costs two accesses: a device sees one bus modify, memory a read and then a write.
  cpu.tick(2 * isa::cycles::UNCACHED);
  if (!Memory::claims(r.pa)) {
    if (bus_.modify(r.pa, width, change, old)) return true;
    exc.code = EXC_DBE;
    return false;
  }
  // If the read fails the write is skipped.
  if (!memory_->read(r.pa, width, old, cpu.id) || !memory_->write(r.pa, width, change(old) & width_mask(width), cpu.id)) {
    exc.code = EXC_DBE;
    return false;
  }
  return true;
}

bool Machine::fetch(uint64_t va, uint32_t& instruction, Exception& exc) {
  Cpu& cpu = this_cpu();
  Resolved r;
  if (!resolve(cpu, va, 4, false, r, exc)) return false;
  uint64_t word = 0;
  if (r.cca != Cca::UNCACHED) {
    // Instruction fetches are never marked coherent.
    const CacheAccess a{cpu.id, va, r.pa, false, !(cpu.cp0.status() & cp0::SR_DE)};
    CacheOutcome out;
    const bool ok = caches_->fetch(a, instruction, out);
    return settle(cpu, ok, out, EXC_IBE, exc);
  }
  cpu.tick(isa::cycles::UNCACHED);
  // Uncached fetches come only from memory; any other address, even a mapped device, is an
  // instruction bus error.
  if (!Memory::claims(r.pa) || !memory_->read(r.pa, 4, word, cpu.id)) {
    exc.code = EXC_IBE;
    return false;
  }
  instruction = static_cast<uint32_t>(word);
  return true;
}

bool Machine::cache_op(unsigned op, uint64_t va, Exception& exc) {
  Cpu& cpu = this_cpu();
  exc = Exception{};
  exc.badvaddr = va;
  // Bits 4..2 of op select the operation type, bits 1..0 the cache: op 0x15 gives type 5 and cache
  // 1, a hit form.
  const unsigned type = (op >> 2) & 7, cache = op & 3;
  // Type 4 is a hit form for every cache, type 5 only for caches other than 0.
  const bool hit_form = type == 4 || (type == 5 && cache != 0);
  CacheAccess a{cpu.id, va, 0, false, !(cpu.cp0.status() & cp0::SR_DE)};
  if (hit_form) {  // hit forms look their address up; index forms only take its bits
    const Translation t = translate(cpu, va, false);
    if (!t.ok) {
      exc.code = t.code;
      exc.kind = t.kind;
      return false;
    }
    // Hit forms fold low-alias addresses onto memory, as resolve does.
    a.pa = t.pa < LOW_ALIAS_SIZE ? t.pa + MEM_BASE : t.pa;
  }
  CacheRegs regs{cpu.cp0.read(cp0::TAGLO), cpu.cp0.read(cp0::TAGHI), cpu.cp0.read(cp0::ECC)};
  CacheOutcome out;
  // The outcome starts charged with OPERATION cycles.
  out.cycles = isa::cycles::OPERATION;
  if (!settle(cpu, caches_->op(op, a, regs, out), out, EXC_DBE, exc)) return false;
  // Types 1 and 6 return tags through TagLo and TagHi; type 6 also returns the ECC register.
  if (type == 1 || type == 6) {
    cpu.cp0.load(cp0::TAGLO, regs.taglo);
    cpu.cp0.load(cp0::TAGHI, regs.taghi);
    if (type == 6) cpu.cp0.load(cp0::ECC, regs.ecc);
  }
  // Only hit forms change Status.CH, setting it on a hit and clearing it on a miss.
  if (hit_form) cpu.cp0.load(cp0::STATUS, (cpu.cp0.status() & ~cp0::SR_CH) | (out.hit ? cp0::SR_CH : 0));
  return true;
}

}  // namespace sim
