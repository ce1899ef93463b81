// Machine time. It is virtual: each processor's local time is its count of modelled cycles, and
// nothing the machine does ever depends on the host's clock. The clock here is what the devices
// see: the time of the processor making the current access, never behind what a device has
// already seen, and the machine's queue of timed device events. The host's clock enters only to
// pace: with a speed factor, machine time is kept from running ahead of that many times host time.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace sim {

// The nominal pipeline rate: 200 cycles make a microsecond.
constexpr uint64_t NS_PER_CYCLE = 5;
constexpr uint64_t cycles_to_ns(uint64_t cycles) { return cycles * NS_PER_CYCLE; }
constexpr uint64_t ns_to_cycles(uint64_t ns) { return ns / NS_PER_CYCLE; }

class Clock {
public:
  // `speed` is the pacing factor; 0 never paces (as fast as the host goes).
  explicit Clock(double speed = 0);

  double speed() const { return speed_; }

  // Where the processors' local times are read: the current processor's cycles. Until a source
  // is bound (a device tested on its own) time is the clock's own, moved by set_ns.
  using Source = uint64_t (*)(const void* owner);
  void bind(Source source, const void* owner) {
    source_ = source;
    owner_ = owner;
  }
  void set_ns(uint64_t ns) { own_ns_ = ns; }

  // Machine time as the devices see it: the accessing processor's time, or the latest time a
  // device has already seen when that processor is behind it (by at most the processors' skew).
  uint64_t now_ns() const;
  uint64_t now_us() const { return now_ns() / 1000; }

  // Timed device behaviour. An event runs once machine time reaches `at_ns`: at the latest when
  // a processor's wait passes it, or before a device access made at or after it. Events run in
  // time order, equal times in the order they were scheduled, under the bus lock.
  using EventId = uint64_t;
  EventId schedule(uint64_t at_ns, std::function<void(uint64_t at_ns)> action);
  void cancel(EventId id);
  bool event_due() const { return !events_.empty() && events_.begin()->first.first <= now_ns(); }
  // Runs every event due by now (and those they schedule that are due too).
  void run_events();
  size_t pending_events() const { return events_.size(); }

  // Pacing: sleeps while machine time `ns` is ahead of speed x the host time since power-on.
  void pace(uint64_t ns) const;
  void start_pacing() { host_start_ = host_clock::now(); }

private:
  using host_clock = std::chrono::steady_clock;
  double speed_;
  Source source_ = nullptr;
  const void* owner_ = nullptr;
  uint64_t own_ns_ = 0;
  mutable uint64_t seen_ns_ = 0;  // devices are reached one processor at a time (the baton)
  uint64_t next_id_ = 1;
  std::map<std::pair<uint64_t, EventId>, std::function<void(uint64_t)>> events_;
  host_clock::time_point host_start_ = host_clock::now();
};

}  // namespace sim
