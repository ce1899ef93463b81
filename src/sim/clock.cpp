#include "sim/clock.h"

#include <algorithm>
#include <thread>

namespace sim {

Clock::Clock(double speed) : speed_(speed), start_(host_clock::now()) {}

uint64_t Clock::now_us() const {
  auto host_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(host_clock::now() - start_).count();
  return static_cast<uint64_t>(static_cast<double>(host_ns) * speed_ / 1000.0);
}

void Clock::wait_us(uint64_t us, void (*poll)()) const {
  constexpr uint64_t poll_every_us = 100'000;
  const uint64_t end = now_us() + us;
  uint64_t next_poll = now_us() + poll_every_us;
  for (;;) {
    uint64_t now = now_us();
    if (now >= end) return;
    if (poll && now >= next_poll) {
      poll();
      next_poll = now + poll_every_us;
    }
    uint64_t left = std::min(end, poll ? next_poll : end) - now;
    double host_ns = static_cast<double>(left) * 1000.0 / speed_;
    // Sleeping overshoots by tens of microseconds; leave the last stretch to a yielding spin.
    if (host_ns > 200'000.0)
      std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<int64_t>(host_ns - 100'000.0)));
    else
      std::this_thread::yield();
  }
}

}  // namespace sim
