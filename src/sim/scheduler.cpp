/*
 * Carries out the baton hand-offs under one mutex, and pick is the only place the baton moves. A
 * processor giving up its turn records its state and key through hand_over; pick then chooses and
 * wakes the next holder through that processor's condition variable, and the caller blocks in
 * await_turn until the baton returns or stop is called. slice_end_ is atomic so the holder can
 * test slice_over without the lock; set_slice rewrites it for each new holder, and wake_idle can
 * lower it.
 */
#include "sim/scheduler.h"

#include <algorithm>

namespace sim {

// More processors than MAX are clamped, so every loop over cpus_ stays inside the fixed arrays.
Scheduler::Scheduler(unsigned cpus, uint64_t quantum) : cpus_(std::min(cpus, MAX)), quantum_(quantum) {
  state_.fill(State::Off);
}

void Scheduler::start(unsigned first) {
  std::lock_guard<std::mutex> hold(lock_);
  stopping_.store(false, std::memory_order_release);
  for (unsigned n = 0; n < cpus_; ++n) {
    // Every other processor starts Ready at key 0, so with a quantum of 1000 the first holder's
    // slice ends at cycle 1000.
    state_[n] = n == first ? State::Running : State::Ready;
    key_[n] = 0;
  }
  baton_ = first;
  set_slice(first);
}

bool Scheduler::holds(unsigned cpu) const {
  std::lock_guard<std::mutex> hold(lock_);
  return baton_ == cpu;
}

void Scheduler::set_slice(unsigned cpu) {
  uint64_t earliest = NEVER;
  for (unsigned n = 0; n < cpus_; ++n) {
    if (n == cpu) continue;
    const State s = state_[n];
    // Idle, Parked, Done and Off processors hold nobody back; with none of the others counted, the
    // slice never ends.
    if (s == State::Ready || s == State::Waiting || s == State::Outside) earliest = std::min(earliest, key_[n]);
  }
  slice_end_.store(earliest == NEVER ? NEVER : earliest + quantum_, std::memory_order_relaxed);
}

void Scheduler::pick() {
  uint64_t horizon = NEVER;
  for (unsigned n = 0; n < cpus_; ++n)
    if (state_[n] == State::Outside) horizon = std::min(horizon, key_[n] + quantum_);
  unsigned best = NONE;
  for (unsigned n = 0; n < cpus_; ++n) {
    const State s = state_[n];
    if (s != State::Ready && s != State::Waiting) continue;
    if (best == NONE || key_[n] < key_[best]) best = n;
  }
  // A candidate at or past the horizon does not run, and the baton stays with nobody until a later
  // call runs pick again, such as return_to_machine.
  if (best != NONE && key_[best] >= horizon) best = NONE;
  baton_ = best;
  if (best == NONE) return;
  state_[best] = State::Running;
  set_slice(best);
  turn_[best].notify_one();
}

bool Scheduler::await_turn(std::unique_lock<std::mutex>& hold, unsigned cpu) {
  turn_[cpu].wait(hold, [&] { return baton_ == cpu || stopping_.load(std::memory_order_relaxed); });
  return baton_ == cpu && !stopping_.load(std::memory_order_relaxed);
}

bool Scheduler::enter(unsigned cpu) {
  std::unique_lock<std::mutex> hold(lock_);
  return await_turn(hold, cpu);
}

void Scheduler::leave(unsigned cpu) {
  std::lock_guard<std::mutex> hold(lock_);
  state_[cpu] = State::Done;
  if (baton_ == cpu) pick();
}

bool Scheduler::hand_over(std::unique_lock<std::mutex>& hold, unsigned cpu, State state, uint64_t key) {
  if (stopping()) return false;
  state_[cpu] = state;
  key_[cpu] = key;
  pick();
  return await_turn(hold, cpu);
}

bool Scheduler::yield(unsigned cpu, uint64_t now) {
  std::unique_lock<std::mutex> hold(lock_);
  return hand_over(hold, cpu, State::Ready, now);
}

bool Scheduler::wait(unsigned cpu, uint64_t until) {
  std::unique_lock<std::mutex> hold(lock_);
  return hand_over(hold, cpu, State::Waiting, until);
}

uint64_t Scheduler::idle(unsigned cpu, uint64_t now) {
  std::unique_lock<std::mutex> hold(lock_);
  return hand_over(hold, cpu, State::Idle, now) ? key_[cpu] : NEVER;
}

void Scheduler::wake_idle(uint64_t now) {
  std::lock_guard<std::mutex> hold(lock_);
  for (unsigned n = 0; n < cpus_; ++n) {
    if (state_[n] != State::Idle) continue;
    state_[n] = State::Ready;
    // A woken processor never goes back in time: its key becomes the later of its own time and the
    // waker's.
    key_[n] = std::max(key_[n], now);
    if (baton_ != NONE) {
      const uint64_t end = key_[n] + quantum_;
      // The holder's slice is only ever shortened, to a quantum past the woken processor's time,
      // so the holder cannot run far ahead of it.
      if (end < slice_end_.load(std::memory_order_relaxed)) slice_end_.store(end, std::memory_order_relaxed);
    }
  }
  if (baton_ == NONE) pick();
}

void Scheduler::park(unsigned cpu) {
  std::unique_lock<std::mutex> hold(lock_);
  state_[cpu] = State::Parked;
  if (baton_ == cpu) pick();
  turn_[cpu].wait(hold, [&] { return stopping_.load(std::memory_order_relaxed); });
}

void Scheduler::leave_machine(unsigned cpu, uint64_t now) {
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping()) return;
  state_[cpu] = State::Outside;
  key_[cpu] = now;
  pick();
}

bool Scheduler::return_to_machine(unsigned cpu, uint64_t now) {
  std::unique_lock<std::mutex> hold(lock_);
  if (stopping()) return false;
  state_[cpu] = State::Ready;
  key_[cpu] = now;
  if (baton_ == NONE) pick();
  return await_turn(hold, cpu);
}

void Scheduler::stop() {
  std::lock_guard<std::mutex> hold(lock_);
  stopping_.store(true, std::memory_order_release);
  for (auto& t : turn_) t.notify_all();
}

}  // namespace sim
