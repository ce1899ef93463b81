// A small simulated machine for model tests: powered on, with an exception entry that turns
// simulated exceptions into a C++ exception the test can catch.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "firmware/boot.h"
#include "firmware/layout.h"
#include "machine/machine.h"
#include "sim/machine.h"

namespace kavtest {

struct Trap {
  sim::Exception exc;
};

inline void trap_entry(const sim::Exception& e) { throw Trap{e}; }

// 2 x 32 MB, two processors: the smallest machine.
inline const char kM64[] =
    "image_seed = 0x4B415600\n"
    "[processors]\ncount = 2\n"
    "[memory]\nbanks = [32, 32]\n";

// Powers a machine on as kav does: the boot firmware loads KAV's image on CPU 0 and the other
// processors wait in its slave loop.
inline void power_on_with_firmware(sim::Machine& m) {
  firmware::configure({m.desc().image_seed, m.desc().environment});
  m.power_on(firmware::reset, {layout::KAV_CODE, layout::KAV_CODE_END - layout::KAV_CODE});
}

inline std::unique_ptr<sim::Machine> power_on(const std::string& toml) {
  auto m = std::make_unique<sim::Machine>(sim::parse_description(toml, "test.toml"));
  power_on_with_firmware(*m);
  return m;
}

template <typename F>
std::optional<sim::Exception> trapped(F&& f) {
  try {
    f();
  } catch (const Trap& t) {
    return t.exc;
  }
  return std::nullopt;
}

class MachineTest : public ::testing::Test {
protected:
  void SetUp() override { sim::set_exception_entry(trap_entry); }
  void TearDown() override {
    machine.reset();
    sim::set_exception_entry(nullptr);
  }
  sim::Machine& boot(const std::string& extra = "", const std::string& base = kM64) {
    machine.reset();
    machine = power_on(base + extra);
    return *machine;
  }
  std::unique_ptr<sim::Machine> machine;
};

constexpr uint64_t U(uint64_t pa) { return PHYS_TO_UNCACHED(pa); }
constexpr uint64_t C(uint64_t pa) { return PHYS_TO_CACHED(pa); }

}  // namespace kavtest
