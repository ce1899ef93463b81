#include "sim/clock.h"

namespace sim {

Clock::Clock(double speed) : speed_(speed), start_(host_clock::now()) {}

uint64_t Clock::now_us() const {
  auto host_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(host_clock::now() - start_).count();
  return static_cast<uint64_t>(static_cast<double>(host_ns) * speed_ / 1000.0);
}

}  // namespace sim
