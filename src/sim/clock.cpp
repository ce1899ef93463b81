/*
 * Keeps machine time as devices see it. now_ns reads the bound processor source, or the clock's
 * own time, and never goes backwards. Timed events sit in a map keyed by (time, id), so run_events
 * drains them in time order, with equal times in scheduling order.
 */
#include "sim/clock.h"

#include <thread>

namespace sim {

Clock::Clock(double speed) : speed_(speed) {}

uint64_t Clock::now_ns() const {
  const uint64_t t = source_ ? source_(owner_) : own_ns_;
  // This ratchet means a processor running behind sees the latest time a device has already seen.
  if (t > seen_ns_) seen_ns_ = t;
  return seen_ns_;
}

Clock::EventId Clock::schedule(uint64_t at_ns, std::function<void(uint64_t)> action) {
  const EventId id = next_id_++;
  events_.emplace(std::make_pair(at_ns, id), std::move(action));
  return id;
}

void Clock::cancel(EventId id) {
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (it->first.second != id) continue;
    events_.erase(it);
    return;
  }
}

void Clock::run_events() {
  const uint64_t now = now_ns();
  while (!events_.empty() && events_.begin()->first.first <= now) {
    // The node is extracted before its action runs, so the action can schedule or cancel events
    // without breaking the loop.
    auto node = events_.extract(events_.begin());
    node.mapped()(node.key().first);
  }
}

void Clock::pace(uint64_t ns) const {
  if (speed_ <= 0) return;
  const auto due = host_start_ + std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(ns) / speed_));
  if (due > host_clock::now()) std::this_thread::sleep_until(due);
}

}  // namespace sim
