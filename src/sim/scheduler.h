// The baton: one processor runs at a time. Each processor's thread runs only while it holds the
// baton, so everything the processors share (memory, caches, devices, the words they poll) is
// touched in an order that machine time alone decides, whatever the host's scheduling and load.
//
// The holder keeps the baton until it waits, idles, parks, leaves the machine (the console's
// input) or passes the end of its slice at a sync point; then the runnable processor with the
// lowest time takes it (equal times: the lower number). A waiting processor's time is the end of
// its wait, so when nobody else can run, time jumps there at once. A slice ends a quantum past
// the earliest time another processor could run at, so no running processor gets more than a
// quantum (plus the distance to its next sync point) ahead of another. An idle processor holds
// nobody back and, when woken, takes up its waker's time. A processor outside the machine
// (reading the console) holds the others to its time plus a quantum until it returns.
//
// Times are cycles. The scheduler never reads a processor's state: every call passes the
// caller's own time, so the keys it compares are written only under its lock.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

namespace sim {

class Scheduler {
public:
  static constexpr unsigned MAX = 2;
  static constexpr uint64_t NEVER = std::numeric_limits<uint64_t>::max();

  Scheduler(unsigned cpus, uint64_t quantum);

  // Power-on: `first` holds the baton; every other processor is runnable at time 0 and takes
  // its turn once its thread calls enter.
  void start(unsigned first);
  // A processor's thread blocks here until its first turn. false: the machine stopped.
  bool enter(unsigned cpu);
  // The thread is done with the machine: the baton passes on.
  void leave(unsigned cpu);

  // The hot check at a sync point: whether the holder's slice has ended at `now`.
  bool slice_over(uint64_t now) const { return now >= slice_end_.load(std::memory_order_relaxed); }
  // The holder lets another run if one's turn has come. false: the machine stopped.
  bool yield(unsigned cpu, uint64_t now);
  // The holder waits until `until` (its time already there). false: the machine stopped.
  bool wait(unsigned cpu, uint64_t until);
  // The holder idles until a wake_idle or a stop. Returns the time to take up (at least `now`),
  // or NEVER when the machine stopped.
  uint64_t idle(unsigned cpu, uint64_t now);
  // The holder wakes every idle processor at its own time `now`.
  void wake_idle(uint64_t now);
  // The holder stops answering for good: returns when the machine stops.
  void park(unsigned cpu);
  // The holder leaves the machine (console input) at `now`: the others run up to now + quantum.
  void leave_machine(unsigned cpu, uint64_t now);
  // And comes back at `now` (later than when it left only at a terminal): returns holding the
  // baton. false: the machine stopped.
  bool return_to_machine(unsigned cpu, uint64_t now);

  // Power-off: every blocked processor returns.
  void stop();
  bool stopping() const { return stopping_.load(std::memory_order_acquire); }
  // Whether `cpu` holds the baton (tests and assertions).
  bool holds(unsigned cpu) const;

private:
  enum class State : uint8_t { Off, Ready, Running, Waiting, Idle, Outside, Parked, Done };
  static constexpr unsigned NONE = MAX;

  void pick();  // under lock_: the baton goes to the next runnable processor, or nobody
  void set_slice(unsigned cpu);
  bool await_turn(std::unique_lock<std::mutex>& hold, unsigned cpu);
  // Under lock_: the holder takes `state` at `key` and waits for its next turn. false: stopped.
  bool hand_over(std::unique_lock<std::mutex>& hold, unsigned cpu, State state, uint64_t key);

  const unsigned cpus_;
  const uint64_t quantum_;
  mutable std::mutex lock_;  // a leaf: nothing is taken under it
  std::array<std::condition_variable, MAX> turn_;
  std::array<State, MAX> state_{};
  std::array<uint64_t, MAX> key_{};  // Ready: its time; Waiting: its wake time; Outside: when it left
  unsigned baton_ = 0;
  std::atomic<uint64_t> slice_end_{NEVER};
  std::atomic<bool> stopping_{false};
};

}  // namespace sim
