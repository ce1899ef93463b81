/*
 * Models the KELT3's register space and its PCI configuration space on the register engine.
 * Kelt3Misc holds its registers as rows of a static table, and two rows carry hooks: the LED state
 * reads back the green LED's bit, and the ethernet control word derives its idle bit on reads and
 * starts a timed reset on writes. Every read and write first catches up: the reset bit is cleared
 * once machine time passes its deadline, and an attached ethernet model is brought up to time and,
 * after a write, told the register's new contents. Kelt3Config forwards its command/status and
 * error address words to the register space's cells, so both views share one value.
 */
#include "sim/kelt3.h"

#include <memory>

#include "sim/devices.h"
#include "sim/enet.h"
#include "sim/onewire.h"
#include "sim/pelmo.h"

namespace sim {

namespace {

// The 32 low bits; rows pass it as a write mask, and EMCR's mask takes single bits out of it with
// ~.
constexpr uint64_t ALL = 0xffffffff;

// Takes a row's absolute physical address and stores its offset from MISC_BASE, so 0x1F600018
// becomes 0x18; every row built here is 4 bytes wide and resets to 0 unless given a reset value.
constexpr RegInfo row(const char* name, uint64_t pa, uint64_t writable, uint64_t reset = 0) {
  return {.name = name, .at = pa - kelt3::MISC_BASE, .width = 4, .reset = reset, .writable = writable};
}

}  // namespace

// The rows and hooks are static constexpr, so every block built from them shares one table; the
// hooks are static functions that receive the block and cast it back to Kelt3Misc.
std::span<const RegInfo> Kelt3Misc::table() {
  static constexpr RegHooks state{.value = led_state};
  static constexpr RegHooks emcr{.value = emcr_value, .post_write = emcr_written};
  // Rows written out in full rather than through row() are the ones with w1c masks or hooks, given
  // by offset directly.
  static constexpr RegInfo regs[] = {
      {.name = "KELT3_PCI_SCR", .at = 0x04, .width = 4, .reset = 0x6, .writable = 0xffff, .w1c = 0xffff0000},
      {.name = "KELT3_PCI_ERR_ADDR_L", .at = 0x14, .width = 4, .w1c = 0x1},
      row("KELT3_PCI_ERR_ADDR_H", 0x1F600018, 0),
      row("KELT3_PCI_1C", 0x1F60001C, ALL),
      row("KELT3_PCI_24", 0x1F600024, ALL),
      row("KELT3_CLOCK_ACCESS", kelt3::CLOCK_ACCESS, ALL),
      row("KELT3_GENERAL_CONTROL", 0x1F600034, ALL, 0x00200000),
      {.name = "KELT3_LED_STATE", .at = kelt3::LED_STATE - kelt3::MISC_BASE, .width = 4, .hooks = &state},
      row("KELT3_LED_GREEN", kelt3::LED_GREEN, 1),
      row("KELT3_LED_AMBER", kelt3::LED_AMBER, 1),
      row("KELT3_EDITION", kelt3::EDITION, 0),
      row("KELT3REGS_PPBR_H_A", 0x1F600080, ALL),
      row("KELT3REGS_PPBR_L_A", 0x1F600084, ALL),
      row("KELT3REGS_PPCR_A", 0x1F600088, 0xffff),
      row("KELT3_PARALLEL_CONTROL", 0x1F60008C, ALL),
      row("KELT3REGS_PPBR_H_B", 0x1F600090, ALL),
      row("KELT3REGS_PPBR_L_B", 0x1F600094, ALL),
      row("KELT3REGS_PPCR_B", 0x1F600098, 0xffff),
      row("KELT3REGS_SBBR_H", 0x1F6000B0, 0xfffff000),
      row("KELT3REGS_SBBR_L", 0x1F6000B4, 0xfffff000),
      row("KELT3REGS_STPIR_A", 0x1F6000BC, 0x3f8),
      row("KELT3REGS_STCIR_A", 0x1F6000C0, 0x3f8),
      row("KELT3REGS_SRPIR_A", 0x1F6000C4, 0x3f8),
      row("KELT3REGS_SRCIR_A", 0x1F6000C8, 0x3f8),
      row("KELT3REGS_SRTR_A", 0x1F6000CC, 0xfff),
      row("KELT3REGS_STPIR_B", 0x1F6000D8, 0x3f8),
      row("KELT3REGS_STCIR_B", 0x1F6000DC, 0x3f8),
      row("KELT3REGS_SRPIR_B", 0x1F6000E0, 0x3f8),
      row("KELT3REGS_SRCIR_B", 0x1F6000E4, 0x3f8),
      row("KELT3REGS_SRTR_B", 0x1F6000E8, 0xfff),
      {.name = "KELT3_EMCR", .at = kelt3::EMCR - kelt3::MISC_BASE, .width = 4,
       .writable = ALL & ~kelt3::EMCR_ARB_DIAG_IDLE, .hooks = &emcr},
      {.name = "KELT3_EISR", .at = 0xF4, .width = 4, .w1c = 0x10007},
      row("KELT3_EIER", 0x1F6000F8, ALL),
      row("KELT3_ERCSR", 0x1F6000FC, ALL),
      row("KELT3REGS_ERBR_H", 0x1F600100, ALL),
      row("KELT3REGS_ERBR_L", 0x1F600104, 0xfffff000),
      row("KELT3REGS_ERBAR", 0x1F600108, 0xffff0000),
      row("KELT3REGS_ERCIR", 0x1F60010C, 0xff8),
      row("KELT3_ERPIR", 0x1F600110, 0xff8),
      row("KELT3REGS_ERTR", 0x1F600114, 0x7ff),
      row("KELT3_ETCSR", 0x1F600118, 0x7fffffff),
      row("KELT3_ERSR", 0x1F60011C, 0),
      row("KELT3REGS_ETCDC", 0x1F600120, ALL),
      row("KELT3REGS_EBIR", 0x1F600124, 0xffffdf1f),
      row("KELT3REGS_ETBR_H", 0x1F600128, ALL),
      row("KELT3REGS_ETBR_L", 0x1F60012C, 0xffffc001),
      row("KELT3REGS_ETCIR", 0x1F600130, 0xff80),
      row("KELT3REGS_ETPIR", 0x1F600134, 0xff80),
      row("KELT3REGS_EMAR_H", 0x1F600138, 0xffff),
      row("KELT3REGS_EMAR_L", 0x1F60013C, 0xfffffffe),
      row("KELT3REGS_EHAR_H", 0x1F600140, ALL),
      row("KELT3REGS_EHAR_L", 0x1F600144, ALL),
      row("KELT3_MICR", 0x1F600148, 0x7ff),
      row("KELT3_MII_READ", 0x1F60014C, 0),
      row("KELT3_MII_WRITE", 0x1F600150, 0xffff),
  };
  return regs;
}

// Builds the rows with undefined offsets reading zero, then caches the row indexes that led(),
// clock_reachable(), the LED hook and catch_up use, so they index rows instead of searching by
// address.
Kelt3Misc::Kelt3Misc(const MachineDesc& desc, const Clock& clock)
    : RegBlock("KELT3", kelt3::MISC_BASE, table(), RegLanes::Natural, RegUndefined::ReadsZero), clock_(clock) {
  green_ = static_cast<unsigned>(find(kelt3::LED_GREEN));
  amber_ = static_cast<unsigned>(find(kelt3::LED_AMBER));
  clock_access_ = static_cast<unsigned>(find(kelt3::CLOCK_ACCESS));
  emcr_ = static_cast<unsigned>(find(kelt3::EMCR));
  // Only an edition described as "Bask" reads 1; any other edition reads 0.
  poke(kelt3::EDITION, desc.edition == "Bask" ? 1 : 0);
}

// Only bit 0 of the green LED's stored value; whatever is stored in LED_STATE's own cell does not
// show.
uint64_t Kelt3Misc::led_state(const RegBlock& block, unsigned, uint64_t) {
  const auto& k = static_cast<const Kelt3Misc&>(block);
  return k.get(k.green_) & 1;
}

bool Kelt3Misc::read(uint64_t pa, unsigned width, uint64_t& value) {
  // Catching up before the read lets a read of EMCR just after the reset window see the reset bit
  // already cleared.
  catch_up();
  return RegBlock::read(pa, width, value);
}

bool Kelt3Misc::write(uint64_t pa, unsigned width, uint64_t value) {
  catch_up();
  // The write lands first, then the ethernet model is told the row's address and stored value; a
  // negative index means no row covers pa, and such a write reaches nobody. The base write's
  // result is returned either way.
  const bool ok = RegBlock::write(pa, width, value);
  // The block acts on what its register now holds.
  if (const int r = find(pa, true); ethernet_ && r >= 0) ethernet_->written(address(static_cast<unsigned>(r)), get(static_cast<unsigned>(r)));
  return ok;
}

// The ethernet block's reset bit clears itself once the reset is done.
void Kelt3Misc::catch_up() {
  // The bit clears lazily, at the next access. Example: a reset written at 100 us sets
  // reset_until_ to 110; an access at 109 still sees bit 31, one at 110 or later clears it.
  if ((get(emcr_) & kelt3::EMCR_RESET) && clock_.now_us() >= reset_until_) clear_bits(emcr_, kelt3::EMCR_RESET);
  // The ethernet model runs up to now only after the reset bit is settled.
  if (ethernet_) ethernet_->catch_up();
}

// The block is idle when no reset is pending and neither DMA engine is on.
uint64_t Kelt3Misc::emcr_value(const RegBlock&, unsigned, uint64_t stored) {
  // Example: a stored 0x80000000, or either DMA bit in 0x6000, reads with bit 21 clear; a stored 0
  // reads 0x00200000. Any stored bit 21 is discarded, and the row's write mask keeps writes out of
  // it.
  const bool idle = !(stored & (kelt3::EMCR_RESET | kelt3::EMCR_DMA_ON));
  return (stored & ~kelt3::EMCR_ARB_DIAG_IDLE) | (idle ? kelt3::EMCR_ARB_DIAG_IDLE : 0);
}

// A reset stops both DMA engines.
void Kelt3Misc::emcr_written(RegBlock& block, unsigned reg, uint64_t, uint64_t value) {
  auto& k = static_cast<Kelt3Misc&>(block);
  // A write without the reset bit keeps exactly what was written.
  if (!(value & kelt3::EMCR_RESET)) return;
  k.reset_until_ = k.clock_.now_us() + kelt3::EMCR_RESET_US;
  // Stores the value again with both DMA bits cleared but the reset bit kept, so emcr_value
  // reports busy until catch_up clears it.
  k.set(reg, value & ~kelt3::EMCR_DMA_ON);
}

// The shared words' rows hold nothing: their cells are the register space's.
std::span<const RegInfo> Kelt3Config::table() {
  static constexpr RegInfo regs[] = {
      {.name = "KELT3_CFG_ID", .at = 0x00, .width = 4, .reset = 0x000310A9},
      {.name = "KELT3_CFG_COMMAND", .at = 0x04, .width = 4},
      {.name = "KELT3_CFG_REV", .at = 0x08, .width = 4, .reset = 0xFF000001},
      {.name = "KELT3_CFG_ERR_ADDR_L", .at = 0x40, .width = 4},
      {.name = "KELT3_CFG_ERR_ADDR_H", .at = 0x44, .width = 4},
  };
  return regs;
}

Kelt3Config::Kelt3Config(Kelt3Misc& misc, const PciSlot& slot)
    : PciConfig("KELT3 configuration", slot, table()), misc_(misc) {}

// Masks to the word, so any byte of 0x04..0x07 maps to PCI_SCR; read and write add back pa & 3, so
// configuration offset 0x46 reaches 0x1F60001A. A result of 0 means unshared.
uint64_t Kelt3Config::shared(uint64_t pa) const {
  switch ((pa - base()) & ~3ull) {
    case 0x04: return kelt3::PCI_SCR;
    case 0x40: return 0x1F600014;
    case 0x44: return 0x1F600018;
    default: return 0;
  }
}

std::pair<RegBlock*, unsigned> Kelt3Config::owner(unsigned reg) {
  // For a shared word the owner is the register space's row, so whatever targets the configuration
  // word acts on that cell.
  if (const uint64_t at = shared(address(reg))) return {&misc_, static_cast<unsigned>(misc_.find(at))};
  return {this, reg};
}

bool Kelt3Config::read(uint64_t pa, unsigned width, uint64_t& value) {
  // Only accesses of up to 4 bytes are forwarded; a wider access to a shared word falls to this
  // block's own row.
  if (const uint64_t at = shared(pa); at && width <= 4) return misc_.read(at + (pa & 3), width, value);
  return RegBlock::read(pa, width, value);
}

bool Kelt3Config::write(uint64_t pa, unsigned width, uint64_t value) {
  if (const uint64_t at = shared(pa); at && width <= 4) return misc_.write(at + (pa & 3), width, value);
  return RegBlock::write(pa, width, value);
}

// The KELT3: its register space around the front plane's 1-Wire master, and its configuration
// space in slot 2 of the built-in Pelmo.
void build_kelt3(DeviceBuild& b) {
  // The 1-Wire master is added and filled before the register space is mapped around its window.
  populate_wire(add_wire(b, "NIC_FRONT", onewire::FRONT_PLANE, 4));
  Kelt3Misc& k = b.devices.add("kelt3", 0, std::make_unique<Kelt3Misc>(b.desc, b.clock));
  b.bus.map_around(kelt3::MISC_BASE, kelt3::MISC_SIZE, onewire::FRONT_PLANE, 4, &k);
  // Adding the block to the registers makes its rows reachable by register faults.
  b.devices.add_registers(k);
  // Without the bridge the configuration space is not built; the register space works on its own.
  if (Pelmo* bridge = b.devices.find<Pelmo>("pelmo", vexa::PELMO_PORT)) {
    Kelt3Config& c = b.devices.add("kelt3 configuration", 0, std::make_unique<Kelt3Config>(k, bridge->slot(kelt3::PCI_SLOT)));
    // Mapped at the slot's configuration base for pci::CONFIG_SIZE bytes.
    b.bus.map(c.base(), pci::CONFIG_SIZE, &c);
    b.devices.add_registers(c);
  }
}

}  // namespace sim
