#include "sim/ds1687.h"

#include "sim/devices.h"

#include <memory>
#include <string>
#include <vector>

namespace sim {

namespace {

constexpr uint64_t SECOND_US = 1'000'000;

struct TimeField {
  unsigned index;
  uint8_t first, last;  // BCD
};
// Seconds, minutes, hours, then date, month and year; the day of the week steps with the date.
constexpr TimeField SECONDS{0x00, 0x00, 0x59}, MINUTES{0x02, 0x00, 0x59}, HOURS{0x04, 0x00, 0x23};
constexpr TimeField DAY{0x06, 0x01, 0x07}, MONTH{0x08, 0x01, 0x12}, YEAR{0x09, 0x00, 0x99};
constexpr unsigned DATE = 0x07;

bool valid_bcd(uint8_t v) { return (v & 0xf) <= 9 && (v >> 4) <= 9; }
uint8_t from_bcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0xf)); }

// The next value of a field; true when it rolled over to its first value (a carry). A field
// out of its range rolls over on its next step.
bool step(RegBlock& cells, unsigned index, uint8_t first, uint8_t last) {
  const auto v = static_cast<uint8_t>(cells.get(index));
  if (!valid_bcd(v) || v < first || v >= last) {
    cells.set(index, first);
    return true;
  }
  cells.set(index, (v & 0xf) == 9 ? (v & 0xf0) + 0x10 : v + 1);
  return false;
}

uint8_t last_date(uint8_t month_bcd, uint8_t year_bcd) {
  static constexpr uint8_t days[] = {0x31, 0x28, 0x31, 0x30, 0x31, 0x30, 0x31, 0x31, 0x30, 0x31, 0x30, 0x31};
  const unsigned m = valid_bcd(month_bcd) ? from_bcd(month_bcd) : 1;
  if (m < 1 || m > 12) return 0x31;
  if (m == 2 && valid_bcd(year_bcd) && from_bcd(year_bcd) % 4 == 0) return 0x29;
  return days[m - 1];
}

}  // namespace

std::span<const RegInfo> Ds1687::table() {
  static const std::vector<RegInfo> regs = [] {
    static constexpr const char* names[ds1687::RAM] = {
        "RTC_SEC",  "RTC_SEC_ALARM", "RTC_MIN", "RTC_MIN_ALARM", "RTC_HOUR", "RTC_HOUR_ALARM", "RTC_DAY",
        "RTC_DATE", "RTC_MONTH",     "RTC_YEAR", "RTC_A",        "RTC_B",    "RTC_C",          "RTC_D"};
    // 2026-01-01 00:00:00, a Thursday; A: the oscillator on; B: 24-hour BCD; D: the battery good.
    static constexpr uint8_t reset[ds1687::RAM] = {0, 0, 0, 0, 0, 0, 0x05, 0x01, 0x01, 0x26, 0x26, 0x02, 0, 0x80};
    std::vector<RegInfo> v;
    for (unsigned i = 0; i < ds1687::SIZE; ++i) {
      uint64_t writable = 0xff;
      if (i == ds1687::SECONDS) writable = 0x7f;  // bit 7 always reads 0
      if (i == 0x0A) writable = 0x7f;             // update in progress: never seen
      if (i == 0x0C || i == 0x0D) writable = 0;
      v.push_back({.name = i < ds1687::RAM ? names[i] : "RTC_RAM", .at = i, .width = 1,
                   .reset = i < ds1687::RAM ? uint64_t{reset[i]} : 0, .writable = writable});
    }
    return v;
  }();
  return regs;
}

Ds1687::Ds1687(const Clock& clock, const Kelt3Misc& kelt3)
    : clock_(clock), kelt3_(kelt3), cells_("DS1687", table()),
      next_tick_us_(clock.now_us() + SECOND_US) {
  read_back_.fill(-1);
}

bool Ds1687::Port::read(uint64_t, unsigned, uint64_t& value) {
  if (!chip_.reachable()) {
    value = 0xff;
    return true;
  }
  value = data_ ? chip_.read_data() : chip_.index_[current_cpu()];
  return true;
}

bool Ds1687::Port::write(uint64_t, unsigned, uint64_t value) {
  if (!chip_.reachable()) return true;
  if (data_) chip_.write_data(static_cast<uint8_t>(value));
  else chip_.index_[current_cpu()] = value & 0x7f;
  return true;
}

uint8_t Ds1687::read_data() {
  catch_up();
  const unsigned cpu = current_cpu(), index = index_[cpu];
  uint64_t v = 0;
  cells_.read(index, 1, v);
  if (read_back_[cpu] == static_cast<int>(index)) read_back_[cpu] = -1;
  return static_cast<uint8_t>(v);
}

// A time register written restarts the one-second phase, and the next update waits for this
// processor to read it back.
void Ds1687::write_data(uint8_t value) {
  catch_up();
  const unsigned cpu = current_cpu(), index = index_[cpu];
  cells_.write(index, 1, value);
  if (index > ds1687::LAST_TIME) return;
  next_tick_us_ = clock_.now_us() + SECOND_US;
  read_back_[cpu] = static_cast<int>(index);
}

void Ds1687::catch_up() {
  const uint64_t now = clock_.now_us();
  bool waiting = false;
  for (int r : read_back_) waiting |= r >= 0;
  // A read-back holds the update back by at most one more second.
  if (waiting && now < next_tick_us_ + SECOND_US) return;
  read_back_.fill(-1);
  for (; now >= next_tick_us_; next_tick_us_ += SECOND_US)
    if (!(cells_.get(ds1687::REG_B) & ds1687::B_SET)) tick();
}

void Ds1687::tick() {
  if (!step(cells_, SECONDS.index, SECONDS.first, SECONDS.last)) return;
  if (!step(cells_, MINUTES.index, MINUTES.first, MINUTES.last)) return;
  if (!step(cells_, HOURS.index, HOURS.first, HOURS.last)) return;
  step(cells_, DAY.index, DAY.first, DAY.last);
  const auto month = static_cast<uint8_t>(cells_.get(MONTH.index)), year = static_cast<uint8_t>(cells_.get(YEAR.index));
  if (!step(cells_, DATE, 0x01, last_date(month, year))) return;
  if (!step(cells_, MONTH.index, MONTH.first, MONTH.last)) return;
  step(cells_, YEAR.index, YEAR.first, YEAR.last);
}

namespace {

// rtc.stuck is the old spelling of reg.stuck on the clock's register file, kept for the machine
// files that use it.
void apply(const FaultSpec& entry, FaultTargets& to) {
  Ds1687& rtc = *to.devices->find<Ds1687>("rtc");
  if (entry.kind == "rtc.unreachable") {
    rtc.make_unreachable();
    return;
  }
  FaultSpec reg = entry;
  reg.kind = "reg.stuck";
  reg.fields.push_back({"block", std::string(rtc.cells().name()), entry.line});
  apply_fault(reg, to);
}

}  // namespace

void build_rtc(DeviceBuild& b) {
  Ds1687& rtc = b.devices.add("rtc", 0, std::make_unique<Ds1687>(b.clock, *b.devices.find<Kelt3Misc>("kelt3")));
  b.bus.map(ds1687::INDEX_PORT, 1, &rtc.index_port());
  b.bus.map(ds1687::DATA_PORT, 1, &rtc.data_port());
  b.devices.add_registers(rtc.cells());
}

const FaultArea& rtc_faults() {
  static const FaultArea area{{
      {"rtc.unreachable", "the clock chip never answers on its ports: data reads 0xff, writes are lost", {}},
      {"rtc.stuck", "a bit of a clock register or RAM cell (by index) stuck at 0 or 1 (reg.stuck with block = \"DS1687\")",
       {fault_int("index", true, 0, ds1687::SIZE - 1, "a clock register"), fault_int("bit", true, 0, 7, "a bit number"),
        fault_01("value")}},
  }, apply};
  return area;
}

}  // namespace sim
