// The DS1687 real-time clock behind the KELT3: 128 byte registers (time, alarms, controls A-D,
// RAM) reached through an index port and a data port, which answer only while the KELT3's clock
// access bits select it (else data reads 0xFF and writes are dropped). The index latch is each
// processor's own, so an index write and that processor's next data access are one pair. The
// time advances once per machine second in BCD with carries, caught up at each access.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/cpu.h"
#include "sim/kelt3.h"
#include "sim/regblock.h"

namespace sim {

namespace ds1687 {
constexpr uint64_t INDEX_PORT = 0x1F6A0000, DATA_PORT = 0x1F6C0000;
constexpr unsigned SECONDS = 0x00, LAST_TIME = 0x09, REG_B = 0x0B, RAM = 0x0E, SIZE = 0x80;
constexpr uint64_t B_SET = 0x80;
}  // namespace ds1687

class Ds1687 {
public:
  Ds1687(const Clock& clock, const Kelt3Misc& kelt3);

  Device& index_port() { return index_port_; }
  Device& data_port() { return data_port_; }
  // The clock's registers by index, for inspection and cell faults.
  RegBlock& cells() { return cells_; }
  // Fault: the ports never answer.
  void make_unreachable() { unreachable_ = true; }

private:
  class Port final : public Device {
  public:
    Port(Ds1687& chip, bool data) : chip_(chip), data_(data) {}
    const char* name() const override { return data_ ? "DS1687 data" : "DS1687 index"; }
    bool read(uint64_t pa, unsigned width, uint64_t& value) override;
    bool write(uint64_t pa, unsigned width, uint64_t value) override;

  private:
    Ds1687& chip_;
    bool data_;
  };

  static std::span<const RegInfo> table();
  bool reachable() const { return !unreachable_ && kelt3_.clock_reachable(); }
  uint8_t read_data();
  void write_data(uint8_t value);
  void catch_up();
  void tick();

  const Clock& clock_;
  const Kelt3Misc& kelt3_;
  RegBlock cells_;
  Port index_port_{*this, false}, data_port_{*this, true};
  bool unreachable_ = false;
  std::array<uint8_t, MAX_CPUS> index_{};
  // A processor's time-register write whose read-back an update waits for (-1: none).
  std::array<int, MAX_CPUS> read_back_{};
  uint64_t next_tick_us_;
};

struct DeviceBuild;
void build_rtc(DeviceBuild& b);
// The clock chip's fault kinds (rtc.*).
const FaultArea& rtc_faults();

}  // namespace sim
