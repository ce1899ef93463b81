// The machine clock: host monotonic time scaled by the speed factor. Every processor and
// device of the simulated machine reads this one clock.
#pragma once
#include <chrono>
#include <cstdint>

namespace sim {

class Clock {
public:
  explicit Clock(double speed = 100.0);

  double speed() const { return speed_; }
  // Machine microseconds since power-on. Waiting on it is the machine's business (Machine::wait_us).
  uint64_t now_us() const;

private:
  using host_clock = std::chrono::steady_clock;
  double speed_;
  host_clock::time_point start_;
};

}  // namespace sim
