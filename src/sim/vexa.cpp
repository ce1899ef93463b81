/*
 * Models the crossbar's own register window: the widget registers and one link block per port,
 * with each port's status words set by whether the machine description puts a widget there. Reads
 * and writes to an 8-byte slot with no register, and some writes to the ID word, are not passed on
 * but latched into the error registers, which also raise a Corlan interrupt when CONTROL enables
 * it. Hooks on the link read-and-clear and error-acknowledge rows clear status bits when those
 * rows are read. The fault area can cut a port's link or rewrite a widget's identification word.
 */
#include "sim/vexa.h"

#include <memory>

#include "sim/devices.h"

#include <string>
#include <vector>

namespace sim {

namespace {

constexpr uint64_t ALL = 0xffffffff;

struct LinkRow {
  const char* name;
  uint64_t at;
  uint64_t reset;
  uint64_t writable;
};

// One port's link block; STATUS and AUX_STATUS are set per port when the machine is built.
constexpr LinkRow LINK_ROWS[] = {
    {"VX_LINK_IBUF_FLUSH", 0x04, 0, 0},
    {"VX_LINK_CTRL", 0x0C, 0, 0xbfff01ff},
    {"VX_LINK_STATUS", vexa::LINK_STATUS, 0, 0},
    {"VX_LINK_ARB_UPPER", 0x1C, 0, ALL},
    {"VX_LINK_ARB_LOWER", 0x24, 0, ALL},
    {"VX_LINK_STATUS_CLR", 0x2C, 0, 0},
    {"VX_LINK_RESET", 0x34, 0, 0},  // a write resets the link, which comes straight back up
    {"VX_LINK_AUX_STATUS", vexa::LINK_AUX_STATUS, 0, 0},
};
// Index of VX_LINK_STATUS_CLR in LINK_ROWS; it sits three rows after VX_LINK_STATUS, and the hooks
// reach the status row by that difference.
constexpr unsigned READ_CLEAR_ROW = 5;

}  // namespace

std::span<const RegInfo> Vexa::table() {
  static constexpr RegHooks ack{.post_read = error_acknowledged};
  static constexpr RegHooks read_clear{.value = link_read_clear, .post_read = link_cleared};
  // The names are built in full before the table takes c_str pointers into them, and being static
  // they outlive the table, so those pointers stay valid.
  static const std::vector<std::string> link_names = [] {
    std::vector<std::string> names;
    for (unsigned p = vexa::FIRST_PORT; p <= vexa::LAST_PORT; ++p)
      for (const LinkRow& r : LINK_ROWS) names.push_back(std::string(r.name) + "(" + std::to_string(p) + ")");
    return names;
  }();
  static const std::vector<RegInfo> regs = [] {
    std::vector<RegInfo> v = {
        {.name = "VEXA_WID_ID", .at = 0x04, .width = 4, .reset = 0x1C101055},
        {.name = "VEXA_WID_STAT", .at = 0x0C, .width = 4},
        {.name = "VEXA_WID_ERR_UPPER", .at = 0x14, .width = 4},
        {.name = "VEXA_WID_ERR_LOWER", .at = 0x1C, .width = 4},
        {.name = "VEXA_WID_CONTROL", .at = 0x24, .width = 4, .writable = 0x3f},
        {.name = "VEXA_WID_REQ_TO", .at = 0x2C, .width = 4, .reset = 0xffff, .writable = 0xfffff},
        {.name = "VEXA_WID_INT_UPPER", .at = 0x34, .width = 4, .reset = 0x3A000000, .writable = 0xff0fffff},
        {.name = "VEXA_WID_INT_LOWER", .at = 0x3C, .width = 4, .writable = ALL},
        {.name = "VEXA_WID_ERR_CMDWORD", .at = 0x44, .width = 4, .wc = ALL},
        {.name = "VEXA_WID_LLP", .at = 0x4C, .width = 4, .reset = 0x3ff, .writable = 0x3ffffff},
        {.name = "VEXA_WID_ERR_ACK", .at = 0x54, .width = 4, .hooks = &ack},
        {.name = "VEXA_WID_ARB_RELOAD", .at = 0x5C, .width = 4, .reset = 0x1f, .writable = 0x3f},
        {.name = "VEXA_WID_PERF_CTR_A", .at = 0x64, .width = 4},
        {.name = "VEXA_WID_PERF_CTR_B", .at = 0x6C, .width = 4},
        {.name = "VEXA_WID_NIC", .at = 0x74, .width = 4, .reset = 0x2},
    };
    size_t n = 0;
    for (unsigned p = vexa::FIRST_PORT; p <= vexa::LAST_PORT; ++p)
      for (unsigned i = 0; i < std::size(LINK_ROWS); ++i) {
        const LinkRow& r = LINK_ROWS[i];
        // Rows go in per port in LINK_ROWS order, so each port's link rows are contiguous in the
        // register file.
        v.push_back({.name = link_names[n++].c_str(), .at = vexa::link(p, r.at) - vexa::BASE, .width = 4,
                     .reset = r.reset, .writable = r.writable, .hooks = i == READ_CLEAR_ROW ? &read_clear : nullptr});
      }
    return v;
  }();
  return regs;
}

Vexa::Vexa(const MachineDesc& desc, Corlan& corlan)
    : RegBlock("Vexa", vexa::BASE, table(), RegLanes::LowWord, RegUndefined::ReadsZero), corlan_(corlan) {
  // Rows are looked up once by address and kept for the hooks and for access_error.
  const auto row = [&](uint64_t pa) { return static_cast<unsigned>(find(pa)); };
  id_ = row(vexa::WID_ID);
  stat_ = row(vexa::WID_STAT);
  err_upper_ = row(vexa::BASE + 0x14);
  err_lower_ = row(vexa::BASE + 0x1C);
  control_ = row(vexa::CONTROL);
  int_upper_ = row(vexa::BASE + 0x34);
  cmdword_ = row(vexa::BASE + 0x44);
  // The Corlan and Pelmo ports are always connected, the chassis port only with audio expansion
  // slots, and each graphics board's slot; ports left out keep status words of 0.
  connected_[vexa::CORLAN_PORT] = connected_[vexa::PELMO_PORT] = true;
  connected_[vexa::CHASSIS_PORT] = !desc.audio_expansion_slots.empty();
  for (const GraphicsDesc& g : desc.graphics) connected_[g.slot] = true;
  for (unsigned p = vexa::FIRST_PORT; p <= vexa::LAST_PORT; ++p) {
    if (!connected_[p]) continue;
    set(row(vexa::link(p, vexa::LINK_STATUS)), vexa::LINK_ALIVE);
    set(row(vexa::link(p, vexa::LINK_AUX_STATUS)), vexa::LINK_PRESENT);
  }
}

// Cutting a port zeroes both status words, so they read as a link neither alive nor present.
void Vexa::disconnect(unsigned port) {
  connected_[port] = false;
  set(static_cast<unsigned>(find(vexa::link(port, vexa::LINK_STATUS))), 0);
  set(static_cast<unsigned>(find(vexa::link(port, vexa::LINK_AUX_STATUS))), 0);
}

bool Vexa::read(uint64_t pa, unsigned width, uint64_t& value) {
  // Registers sit at +4 in each 8-byte slot, so any access in a slot without one faults: base+0x10
  // finds ERR_UPPER at 0x14, while base+0x78 finds nothing at 0x7C. The access still completes and
  // reads 0.
  if (find(base() + ((pa - base()) & ~7ull) + 4) < 0) {
    value = 0;
    return access_error(pa, false);
  }
  return RegBlock::read(pa, width, value);
}

bool Vexa::write(uint64_t pa, unsigned width, uint64_t value) {
  const int reg = find(base() + ((pa - base()) & ~7ull) + 4);
  // The ID row also faults on 8-byte writes and on writes to its own word at +4; a 4-byte write to
  // +0 of its slot goes on.
  if (reg < 0 || (static_cast<unsigned>(reg) == id_ && (width == 8 || (pa & 4)))) return access_error(pa, true);
  return RegBlock::write(pa, width, value);
}

// The error registers latch the access (source widget 8, a read or a write request); with the
// interrupt enabled the packet reaches the Corlan inside the access.
bool Vexa::access_error(uint64_t pa, bool store) {
  set_bits(stat_, vexa::STAT_REG_ACC);
  set(err_upper_, (pa >> 32) & 0xffff);
  set(err_lower_, pa & 0xffffffff);
  set(cmdword_, 0x08000000 | (store ? 4u : 0u) << 20);
  // The interrupt number is the top byte of VEXA_WID_INT_UPPER, which is 0x3A at reset.
  if (get(control_) & vexa::CONTROL_ACC_INT) corlan_.interrupt(static_cast<unsigned>(get(int_upper_) >> 24));
  return true;
}

// The link's read-and-clear view returns its status and clears all but the alive bit.
uint64_t Vexa::link_read_clear(const RegBlock& block, unsigned reg, uint64_t) {
  // reg - 3 is the same port's VX_LINK_STATUS row.
  return block.get(reg - (READ_CLEAR_ROW - 2));
}

// The read also clears the link's bit in the crossbar status (LINK_8 at bit 24 .. LINK_F).
void Vexa::link_cleared(RegBlock& block, unsigned reg, uint64_t) {
  block.clear_bits(reg - (READ_CLEAR_ROW - 2), ~vexa::LINK_ALIVE);
  // Link blocks are 0x40 apart, so the first port gives 0 and clears bit 24, and the next port
  // clears bit 25.
  const uint64_t port = (block.address(reg) - vexa::link(vexa::FIRST_PORT, 0)) / 0x40;
  block.clear_bits(static_cast<Vexa&>(block).stat_, 1ull << (24 + port));
}

void Vexa::error_acknowledged(RegBlock& block, unsigned, uint64_t) {
  block.clear_bits(static_cast<Vexa&>(block).stat_, vexa::STAT_ACK_CLEARS);
}

namespace {

// The widget identification word of port p (0: the crossbar itself): its block and row.
std::pair<RegBlock*, unsigned> widget_id(const FaultSpec& entry, std::span<RegBlock* const> blocks, unsigned port) {
  // The Corlan's ID lives in its own block and other ports' IDs at +4 of their windows; only
  // mapped blocks are searched.
  const uint64_t pa = port == 0 ? vexa::WID_ID : port == vexa::CORLAN_PORT ? corlan::WID_ID : vexa::port_base(port) + 4;
  for (RegBlock* b : blocks)
    if (const int i = b->mapped() ? b->find(pa) : -1; i >= 0) return {b, static_cast<unsigned>(i)};
  throw entry.error("port", "no widget of this machine's model sits at port " + std::to_string(port));
}

void apply(const FaultSpec& entry, FaultTargets& to) {
  const int64_t port = entry.integer("port", -1);
  if (entry.kind == "widget.missing") {
    // Port 8, the Corlan, cannot be removed; the port must also be connected, so a second removal
    // is refused.
    if (port <= vexa::CORLAN_PORT || port > vexa::LAST_PORT)
      throw entry.error("port", "must be a crossbar port from 9 to 15 (port 8 is the Corlan)");
    if (!to.devices->find<Vexa>("vexa")->connected(static_cast<unsigned>(port)))
      throw entry.error("port", "no widget sits at port " + std::to_string(port));
    to.devices->find<Vexa>("vexa")->disconnect(static_cast<unsigned>(port));
    return;
  }
  if (port != 0 && (port < vexa::CORLAN_PORT || port > vexa::LAST_PORT))
    throw entry.error("port", "must be 0 (the crossbar) or a crossbar port from 8 to 15");
  const auto [block, reg] = widget_id(entry, to.registers, static_cast<unsigned>(port));
  const uint64_t old = block->get(reg);
  const int64_t part = entry.integer("part"), revision = entry.integer("revision", static_cast<int64_t>((old >> 28) & 0xf));
  // Bits 31..28 take the revision (by default the stored one) and bits 27..12 the part, while bits
  // 11..0 and those above 31 stay: old 0x1C101055 with part 0x2345 and no revision becomes
  // 0x12345055.
  block->set(reg, (old & ~0xffffffffull) | static_cast<uint64_t>(revision) << 28 | static_cast<uint64_t>(part) << 12 |
                      (old & 0xfff));
}

}  // namespace

void build_vexa(DeviceBuild& b) {
  // The Corlan must already be built, since the crossbar keeps a reference to it for its error
  // interrupt.
  Vexa& v = b.devices.add("vexa", 0, std::make_unique<Vexa>(b.desc, *b.devices.find<Corlan>("corlan")));
  b.bus.map(vexa::BASE, vexa::SIZE, &v);
  b.devices.add_registers(v);
}

const FaultArea& widget_faults() {
  using T = FieldType;
  static const FaultArea area{{
      {"widget.missing", "no widget at a crossbar port: its link is dead and its window does not answer",
       {{"port", T::Integer, true}}},
      {"widget.kind", "a widget of another kind: its identification word carries another part number (and "
                      "revision, if given; 0 is a widget that does not answer)",
       {{"port", T::Integer, true}, fault_int("part", true, 0, 0xffff, "a part number"),
        fault_int("revision", false, 0, 15, "a revision")}},
  }, apply};
  return area;
}

}  // namespace sim
