// The simulated Marlune: built from a machine description, powered on once. Everything a
// processor does to memory and devices goes through load/store here. Each processor other than
// CPU 0 runs on its own host thread from power-on, executing the boot program it is given at its
// reset vector; CPU 0 is the thread that powers the machine on.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "sim/bus.h"
#include "sim/cache.h"
#include "sim/clock.h"
#include "sim/code_registry.h"
#include "sim/corlan.h"
#include "sim/cpu.h"
#include "sim/description.h"
#include "sim/devices.h"
#include "sim/ds1687.h"
#include "sim/enet.h"
#include "sim/exception.h"
#include "sim/kelt3.h"
#include "sim/memory.h"
#include "sim/onewire.h"
#include "sim/pelmo.h"
#include "sim/scheduler.h"
#include "sim/serial.h"
#include "sim/tavri.h"
#include "sim/translate.h"
#include "sim/vexa.h"

namespace sim {

// What a processor runs from its reset vector: the boot program (on the host, a function of the
// processor's number). CPU 0 runs it inside power_on; every other processor on its own thread,
// until it returns or the machine powers off.
using ResetProgram = void (*)(unsigned cpu);

class Machine {
public:
  // Builds every model and applies the description's faults; throws DescError.
  explicit Machine(const MachineDesc& desc);
  // Powers off first: the processor threads stop at their next wait and are joined.
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Makes this the machine the processors' accesses reach (one is powered on at a time); the
  // calling thread becomes CPU 0 and runs `reset` to its end, then the other processors start
  // running it on their threads (without one they wait for power-off). `code` is where the
  // software keeps the code that synthetic code addresses reach.
  void power_on(ResetProgram reset = nullptr, CodeWindow code = {});
  // Stops the other processors' threads: each unwinds (MachineHalt{0}) at its next wait or
  // stall. Never needed before exit: the program may simply quick_exit.
  void power_off();
  static Machine* current();

  const MachineDesc& desc() const { return desc_; }
  Clock& clock() { return clock_; }
  Memory& memory() { return *memory_; }
  Bus& bus() { return bus_; }
  // The devices, as the registry (sim/devices.cpp) built them.
  const DeviceSet& devices() const { return devices_; }
  Corlan& corlan() { return *devices_.find<Corlan>("corlan"); }
  Kelt3Misc& kelt3() { return *devices_.find<Kelt3Misc>("kelt3"); }
  Vexa& vexa() { return *devices_.find<Vexa>("vexa"); }
  Ds1687& rtc() { return *devices_.find<Ds1687>("rtc"); }
  Ethernet& ethernet() { return *devices_.find<Ethernet>("enet"); }
  // The graphics boards (Tavri and the Brevik stand-in), in description order.
  std::span<Tavri* const> boards() const { return board_ptrs_; }
  // Every block on the register engine that reg.* faults reach, each 1-Wire master before the
  // window it sits in.
  std::span<RegBlock* const> register_blocks() const { return devices_.registers(); }
  // The 1-Wire bus master whose register holds physical `pa`, or null.
  OneWireMaster* wire(uint64_t pa);

  const CodeWindow& code_window() const { return code_window_; }
  CacheSystem& caches() { return *caches_; }
  unsigned cpu_count() const { return desc_.cpus; }
  Cpu& cpu(unsigned n) { return *cpus_[n]; }
  Cpu& this_cpu() { return *cpus_[current_cpu()]; }

  // One access by the current processor at a virtual address. false: the access faulted and
  // `exc` says how; nothing was changed beyond the error latches.
  bool load(uint64_t va, unsigned width, uint64_t& value, Exception& exc);
  bool store(uint64_t va, unsigned width, uint64_t value, Exception& exc);
  // Read-modify-write at a virtual address as one device access (memory: read then write).
  bool modify(uint64_t va, unsigned width, const std::function<uint64_t(uint64_t)>& change, uint64_t& old, Exception& exc);
  // An instruction fetch: through the instruction cache, or uncached from memory.
  bool fetch(uint64_t va, uint32_t& instruction, Exception& exc);
  // One cache instruction of the current processor, moving tags and data through its TagLo,
  // TagHi and ECC registers; hit forms set or clear Status.CH.
  bool cache_op(unsigned op, uint64_t va, Exception& exc);

  // Runs the timing loop at `routine` (its cached or uncached alias) in the fetch interpreter;
  // the Count ticks it took. Its exceptions are delivered like any other.
  uint32_t count_ticks(uint64_t routine);

  // Machine time (see scheduler.h): a processor's local time, and the current processor's.
  uint64_t time_of(unsigned n) const { return cycles_to_ns(cpus_[n]->cycles()); }
  uint64_t now_ns() const { return time_of(current_cpu()); }
  // us_delay: the processor spends `us` of machine time at once and lets the others run up to
  // it; the devices catch up to its end. Polls `poll` every 100 ms of machine time when given,
  // and at least once.
  void wait_us(uint64_t us, void (*poll)() = nullptr);
  // A sync point (a statement boundary, a progress tick): the processor hands the baton on if
  // its slice has ended.
  void sync();
  // The processor spends `us` on its own work: a sync point after it, and the devices catch up.
  void spend_us(uint64_t us);
  // A processor with nothing to do idles until another wakes it (wake_idle) and takes up the
  // waker's time; it costs no host time meanwhile. At power-off it unwinds like any wait.
  void idle();
  // Every idle processor wakes to look at its words again (an interprocessor interrupt).
  void wake_idle();
  // The current processor waits outside the machine (for console input): machine time stands
  // still for it, and the others run at most a quantum past it. On its return it has spent
  // `ns` more (host time it follows at a terminal; 0 otherwise).
  void leave_machine();
  void return_to_machine(uint64_t ns);
  // A processor that stops answering: blocks until the machine powers off.
  [[noreturn]] void park();
  // Parks the current processor when an injected fault stops it at the named point.
  void stall_point(const char* name);
  // A processor other than CPU 0 halted the machine: CPU 0 ends the run at its next wait.
  void request_halt(int status);

private:
  struct Resolved {
    uint64_t pa;
    Cca cca;
  };
  bool resolve(Cpu& cpu, uint64_t va, unsigned width, bool store, Resolved& r, Exception& exc);
  bool cached_access(Cpu& cpu, const Resolved& r, uint64_t va, unsigned width, bool store, uint64_t& value,
                     Exception& exc);
  // Spends an access's cycles and turns what the caches detected into an exception.
  bool settle(Cpu& cpu, bool ok, const CacheOutcome& out, int bus_error, Exception& exc);
  void processor_main(unsigned n);
  void check_stop();
  // After a scheduler call that found the machine stopping: the others unwind, CPU 0 goes on.
  void stopped();
  // What every wait ends with: the stop check, then what spent time ends with: the devices
  // caught up, the pacing.
  void after_wait(Cpu& cpu);
  void after_spending(Cpu& cpu);

  MachineDesc desc_;
  Clock clock_;
  std::unique_ptr<Memory> memory_;
  Bus bus_;
  DeviceSet devices_;
  std::vector<Tavri*> board_ptrs_;
  CodeWindow code_window_;
  ResetProgram reset_ = nullptr;
  std::unique_ptr<CacheSystem> caches_;
  std::array<std::unique_ptr<Cpu>, MAX_CPUS> cpus_;
  Scheduler sched_;

  std::vector<std::thread> threads_;
  std::mutex run_lock_;  // a leaf: waits and power-off take nothing else under it
  std::condition_variable run_cv_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> halt_status_{-1};
  unsigned running_ = 0;  // processor threads not yet finished, under run_lock_
};

}  // namespace sim
