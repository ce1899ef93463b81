/*
 * Models the Pelmo bridge's register block, its interrupt pins and its direct map, and builds one
 * Pelmo per connected crossbar port. Reads and writes pass through the crossbar's connection check
 * before they reach the register engine. A store into the built-in Pelmo's PROM window is turned
 * into a latched invalid-address error. PCI devices call drive_pin, which updates the live pin
 * levels. send_edges turns rising (pin AND enable) edges into Corlan interrupts, each carrying
 * that pin's INT_ADDR vector. Writes to INT_ENABLE rerun that edge check.
 */
#include "sim/pelmo.h"

#include <string>
#include <vector>

#include "sim/devices.h"
#include "sim/onewire.h"

namespace sim {

// The tables are built once; every Pelmo shares the same rows.
std::span<const RegInfo> Pelmo::table() {
  static constexpr uint64_t ALL = 0xffffffff;
  static constexpr RegHooks rst{.pre_write = reset_status};
  static constexpr RegHooks status{.value = live_status};
  static constexpr RegHooks enable{.post_write = enable_written};
  // The names live in a static vector because the RegInfo rows keep only c_str pointers into it.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < 8; ++i) n.push_back("PELMO_INT_ADDR(" + std::to_string(i) + ")");
    for (int i = 0; i < 8; ++i) n.push_back("PELMO_WR_REQ_BUF(" + std::to_string(i) + ")");
    return n;
  }();
  static const std::vector<RegInfo> regs = [] {
    std::vector<RegInfo> v = {
        {.name = "PELMO_WID_ID", .at = pelmo::WID_ID, .width = 4, .reset = 0x1C002055},
        {.name = "PELMO_WID_STAT", .at = 0x0C, .width = 4},
        {.name = "PELMO_WID_ERR_UPPER", .at = 0x14, .width = 4},
        {.name = "PELMO_WID_ERR_LOWER", .at = 0x1C, .width = 4},
        {.name = "PELMO_WID_CONTROL", .at = 0x24, .width = 4, .writable = 0xfffffff0},
        {.name = "PELMO_WID_REQ_TIMEOUT", .at = 0x2C, .width = 4, .reset = 0xffff, .writable = 0xfffff},
        {.name = "PELMO_WID_INT_UPPER", .at = 0x34, .width = 4, .writable = ALL},
        {.name = "PELMO_WID_INT_LOWER", .at = 0x3C, .width = 4, .writable = ALL},
        {.name = "PELMO_WID_ERR_CMDWORD", .at = 0x44, .width = 4, .wc = ALL},
        {.name = "PELMO_WID_TFLUSH", .at = 0x54, .width = 4, .reserved = ALL},
        {.name = "PELMO_WID_AUX_ERR", .at = 0x5C, .width = 4},
        {.name = "PELMO_WID_RESP_UPPER", .at = 0x64, .width = 4},
        {.name = "PELMO_WID_RESP_LOWER", .at = 0x6C, .width = 4},
        {.name = "PELMO_WID_TST_PIN_CTRL", .at = 0x74, .width = 4, .writable = 0xfff},
        {.name = "PELMO_DIR_MAP", .at = pelmo::DIR_MAP, .width = 4, .writable = 0xf7ffff},
        {.name = "PELMO_SSRAM_ERR", .at = 0x94, .width = 4},
        {.name = "PELMO_ARB", .at = 0xA4, .width = 4, .writable = 0x3ff7f},
        // An empty wire; the built-in Pelmo's system-board wire is mapped over it.
        {.name = "PELMO_NIC", .at = 0xB4, .width = 4, .reset = 0x2},
        {.name = "PELMO_PCI_BUS_TIMEOUT", .at = 0xC4, .width = 4, .writable = 0x1f13ff},
        {.name = "PELMO_PCI_CFG", .at = 0xCC, .width = 4, .writable = 0xfff800},
        {.name = "PELMO_PCI_ERR_UPPER", .at = 0xD4, .width = 4},
        {.name = "PELMO_PCI_ERR_LOWER", .at = 0xDC, .width = 4},
        {.name = "PELMO_INT_STATUS", .at = pelmo::INT_STATUS, .width = 4, .hooks = &status},
        {.name = "PELMO_INT_ENABLE", .at = pelmo::INT_ENABLE, .width = 4, .writable = 0x7fffffff, .hooks = &enable},
        {.name = "PELMO_INT_RST_STAT", .at = pelmo::INT_RST_STAT, .width = 4, .writable = 0x7f, .hooks = &rst},
        {.name = "PELMO_INT_MODE", .at = 0x11C, .width = 4, .writable = 0xff},
        {.name = "PELMO_INT_DEVICE", .at = 0x124, .width = 4, .writable = 0xffffff},
        {.name = "PELMO_INT_HOST_ERR", .at = 0x12C, .width = 4},
    };
    // INT_ADDR(0..7) are at 0x134 + 8n, and each has 18 writable bits; send_edges reads its low
    // byte as the vector.
    for (unsigned n = 0; n < 8; ++n)
      v.push_back({.name = names[n].c_str(), .at = 0x134 + 8 * n, .width = 4, .writable = 0x3ffff});
    // The write-request buffers at 0x244 + 8n have no writable mask.
    for (unsigned n = 0; n < 8; ++n) v.push_back({.name = names[8 + n].c_str(), .at = 0x244 + 8 * n, .width = 4});
    v.push_back({.name = "PELMO_RESP_BUF_STATUS", .at = 0x294, .width = 4});
    return v;
  }();
  return regs;
}

Pelmo::Pelmo(unsigned port, const Vexa& crossbar, Memory& memory)
    : RegBlock("Pelmo", vexa::port_base(port), table(), RegLanes::LowWord, RegUndefined::ReadsOnes), port_(port),
      crossbar_(crossbar) {
  set_instance(port);
  for (unsigned n = 0; n < pci::SLOTS; ++n) slots_.push_back(std::make_unique<PciSlot>(*this, memory, n));
  // WID_STAT starts at 0x20 on the built-in and chassis ports, and at 0x40 on any other port.
  poke(base() + 0x0C, port == vexa::PELMO_PORT || port == vexa::CHASSIS_PORT ? 0x20 : 0x40);
  // The port number is placed in WID_CONTROL's low bits, which its writable mask 0xfffffff0 keeps
  // safe from stores.
  poke(base() + 0x24, port);
}

bool Pelmo::read(uint64_t pa, unsigned width, uint64_t& value) {
  // With no widget at the port, the access fails outright instead of reading ones.
  return crossbar_.connected(port_) && RegBlock::read(pa, width, value);
}

bool Pelmo::write(uint64_t pa, unsigned width, uint64_t value) {
  if (!crossbar_.connected(port_)) return false;
  // The window check uses offsets from base() and applies only to the built-in Pelmo's port.
  if (port_ == vexa::PELMO_PORT && pa - base() >= pelmo::PROM_FIRST && pa - base() < pelmo::PROM_END) {
    prom_write(pa);
    return true;
  }
  return RegBlock::write(pa, width, value);
}

// A store into the flash PROM is dropped; the Pelmo latches it as an invalid address, with the
// offset in its window as the error address. The store itself completes (it was posted).
void Pelmo::prom_write(uint64_t pa) {
  // row maps a register offset to its row in the table.
  const auto row = [&](uint64_t at) { return static_cast<unsigned>(find(base() + at)); };
  set_bits(row(pelmo::INT_STATUS), pelmo::INT_INVLD_ADDR);
  set(row(pelmo::ERR_UPPER), 0);
  set(row(pelmo::ERR_LOWER), pa - base());
}

// INT_RST_STAT holds nothing: any of bits 6..0 written clears the latched errors.
uint64_t Pelmo::reset_status(RegBlock& block, unsigned, uint64_t, uint64_t next) {
  // Only bits 31..8 are cleared, so the live pin bits that live_status ORs in are untouched. The
  // return value 0 leaves the register itself storing nothing.
  if (next) block.clear_bits(static_cast<unsigned>(block.find(block.base() + pelmo::INT_STATUS)), pelmo::INT_ERRORS);
  return 0;
}

uint64_t Pelmo::live_status(const RegBlock& block, unsigned, uint64_t stored) {
  // The pin levels are ORed into bits 7..0 on each read and never stored, so they follow drive_pin
  // at once.
  return stored | static_cast<const Pelmo&>(block).pins_;
}

void Pelmo::enable_written(RegBlock& block, unsigned, uint64_t, uint64_t) { static_cast<Pelmo&>(block).send_edges(); }

uint64_t Pelmo::direct_map_base() const {
  const uint64_t map = get(static_cast<unsigned>(find(base() + pelmo::DIR_MAP)));
  // Bit 0 wins over bit 17: a map value with both set still gives 0x80000000. If neither is set,
  // the base is 0.
  return map & 1 ? 0x80000000 : map & (1u << 17) ? 0x20000000 : 0;
}

void Pelmo::drive_pin(unsigned n, bool level) {
  pins_ = static_cast<uint8_t>(level ? pins_ | 1u << n : pins_ & ~(1u << n));
  send_edges();
}

// Example: pins 0b0011, enable 0b0110 and asserted 0b0000 give now 0b0010 and rising 0b0010, so
// only pin 1 interrupts. A repeat call then sends nothing until that bit falls and rises again.
void Pelmo::send_edges() {
  const auto now = static_cast<uint8_t>(pins_ & get(static_cast<unsigned>(find(base() + pelmo::INT_ENABLE))));
  const uint8_t rising = now & ~asserted_;
  // asserted_ is updated even when no Corlan is attached.
  asserted_ = now;
  for (unsigned n = 0; n < 8; ++n)
    if (rising & (1u << n) && corlan_)
      corlan_->interrupt(static_cast<unsigned>(get(static_cast<unsigned>(find(base() + pelmo::INT_ADDR0 + n * pelmo::INT_ADDR_STRIDE)))) & 0xff);
}

// A Pelmo at each connected bridge port, answering for its window where none of its PCI devices
// does; the built-in one carries the system board's 1-Wire master.
void build_pelmo(DeviceBuild& b) {
  Vexa& crossbar = *b.devices.find<Vexa>("vexa");
  for (unsigned port : {vexa::PELMO_PORT, vexa::CHASSIS_PORT}) {
    if (!crossbar.connected(port)) continue;
    // The system-board wire is added before the Pelmo whose NIC register lies beneath it.
    if (port == vexa::PELMO_PORT) populate_wire(add_wire(b, "NIC_SYSTEM", onewire::SYSTEM_BOARD, 4));
    Pelmo& p = b.devices.add("pelmo", port, std::make_unique<Pelmo>(port, crossbar, b.memory));
    p.interrupts_to(b.devices.find<Corlan>("corlan"));
    // The Pelmo covers its 16 MiB window as background, so regions mapped for PCI devices answer
    // first.
    b.bus.map_background(vexa::port_base(port), 1ull << 24, &p);
    b.devices.add_registers(p);
  }
}

}  // namespace sim
