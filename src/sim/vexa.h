// The Vexa crossbar (widget 0): its widget registers and one link block per port 8..15, on the
// register engine. Each register is the low word of a 64-bit slot. An access no register
// answers (or a write to the identification word) is an access error: it reads 0, is dropped,
// latches in the error registers and, when enabled, sends an interrupt packet to the Corlan;
// never a bus error. The crossbar also knows which ports have a widget: an empty port's window
// does not answer.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "sim/corlan.h"
#include "sim/description.h"
#include "sim/regblock.h"

namespace sim {

namespace vexa {
constexpr uint64_t BASE = 0x10000000, SIZE = 0x1000000;
constexpr uint64_t WID_ID = BASE + 0x04, WID_STAT = BASE + 0x0C, CONTROL = BASE + 0x24;
constexpr uint64_t STAT_REG_ACC = 0x20, STAT_ACK_CLEARS = 0x00800027;
constexpr uint64_t CONTROL_ACC_INT = 0x20;
constexpr unsigned FIRST_PORT = 8, LAST_PORT = 15, CORLAN_PORT = 8, PELMO_PORT = 15, CHASSIS_PORT = 13;
// A link register of port p (8..15), by its offset in the port's block.
constexpr uint64_t link(unsigned port, uint64_t at) { return BASE + 0x100 + (port - FIRST_PORT) * 0x40 + at; }
constexpr uint64_t LINK_STATUS = 0x14, LINK_AUX_STATUS = 0x3C;
constexpr uint64_t LINK_ALIVE = 0x80000000, LINK_PRESENT = 0x20;
// Physical window of crossbar port p.
constexpr uint64_t port_base(unsigned port) { return 0x10000000 + (uint64_t{port} << 24); }
}  // namespace vexa

class Vexa final : public RegBlock {
public:
  Vexa(const MachineDesc& desc, Corlan& corlan);

  bool read(uint64_t pa, unsigned width, uint64_t& value) override;
  bool write(uint64_t pa, unsigned width, uint64_t value) override;

  // Whether a widget answers at `port`, and the fault that takes one away (its link goes dead).
  bool connected(unsigned port) const { return port < connected_.size() && connected_[port]; }
  void disconnect(unsigned port);

private:
  static std::span<const RegInfo> table();
  static uint64_t link_read_clear(const RegBlock& block, unsigned reg, uint64_t stored);
  static void link_cleared(RegBlock& block, unsigned reg, uint64_t value);
  static void error_acknowledged(RegBlock& block, unsigned reg, uint64_t value);
  bool access_error(uint64_t pa, bool store);

  Corlan& corlan_;
  std::array<bool, 16> connected_{};
  unsigned stat_ = 0, err_upper_ = 0, err_lower_ = 0, cmdword_ = 0, control_ = 0, int_upper_ = 0, id_ = 0;
};

// Widget faults (widget.*): a widget gone from its port, or one of another kind.
const FaultArea& widget_faults();

struct DeviceBuild;
void build_vexa(DeviceBuild& b);

}  // namespace sim
