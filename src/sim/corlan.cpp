/*
 * Models the Corlan on the register engine. A static table gives each register its address, its
 * masks and, for the few with behaviour, its hooks. The constructor seeds STATUS, MODE and the
 * first two memory configurations from the machine description. Memory reports ECC and address
 * errors through the error-sink methods, which latch CAUSE, ISR and the error records under lock_.
 * Widgets set ISR bits through interrupt. The static hooks reach the Corlan by casting the
 * engine's block reference.
 */
#include "sim/corlan.h"

#include <memory>

#include "sim/cpu.h"
#include "sim/devices.h"
#include "sim/memory.h"
#include "sim/onewire.h"

namespace sim {

// The rows are static constant data, so the returned span stays valid for the whole program and
// every Corlan shares it.
std::span<const RegInfo> Corlan::table() {
  // These are shared write masks: MEMCFG serves all four memory-configuration registers, FC_ADDR
  // serves both FC address registers, and ALL makes every bit writable.
  static constexpr uint64_t MEMCFG = 0x803f01ff803f01ffull, FC_ADDR = 0xffffffffffffffe0ull, ALL = ~0ull;
  // MODE gets a hook after the write, which passes the value to memory. ISR_CLEAR's hook runs
  // before the write and picks what is stored. IMSR and PROCESSOR_NUMBER compute their read value
  // instead of returning the stored one.
  static constexpr RegHooks mode{.post_write = mode_written};
  static constexpr RegHooks isr_clear{.pre_write = isr_cleared};
  static constexpr RegHooks masked_status{.value = imsr};
  static constexpr RegHooks reader{.value = processor_number};
  // Each row names only what differs from RegInfo's defaults. CAUSE and WID_ERR_TYPE use w1c
  // masks, WID_ERR_CMDWORD uses wc, and SYNC and WID_TARG_FLUSH are marked reserved.
  static constexpr RegInfo regs[] = {
      {.name = "CORLAN_MODE", .at = corlan::MODE, .writable = 0xffff0fff3fffffffull, .hooks = &mode},
      {.name = "CORLAN_SDRAM_MODE", .at = 0x0FF00008, .writable = 0xfffff},
      {.name = "CORLAN_MEM_REF", .at = 0x0FF00010, .writable = 0xfffff},
      {.name = "CORLAN_MEM_ARB", .at = 0x0FF00018, .writable = 0x1fffff},
      {.name = "CORLAN_MEMCFG0", .at = corlan::MEMCFG0, .writable = MEMCFG},
      {.name = "CORLAN_MEMCFG1", .at = corlan::MEMCFG1, .writable = MEMCFG},
      {.name = "CORLAN_MEMCFG2", .at = 0x0FF00030, .writable = MEMCFG},
      {.name = "CORLAN_MEMCFG3", .at = 0x0FF00038, .writable = MEMCFG},
      {.name = "CORLAN_FC_MODE", .at = 0x0FF00040, .writable = 0x3fff},
      {.name = "CORLAN_FC_LIMIT", .at = 0x0FF00048, .writable = 0x3ffffff},
      {.name = "CORLAN_FC0_ADDR", .at = 0x0FF00050, .writable = FC_ADDR},
      {.name = "CORLAN_FC1_ADDR", .at = 0x0FF00058, .writable = FC_ADDR},
      {.name = "CORLAN_FC0_COUNT", .at = 0x0FF00060},
      {.name = "CORLAN_FC1_COUNT", .at = 0x0FF00068},
      {.name = "CORLAN_FC0_TIMER", .at = 0x0FF00070},
      {.name = "CORLAN_FC1_TIMER", .at = 0x0FF00078},
      {.name = "CORLAN_STATUS", .at = corlan::STATUS},
      {.name = "CORLAN_BERR_ADDR", .at = 0x0FF00088},
      {.name = "CORLAN_BERR_MISC", .at = 0x0FF00090},
      {.name = "CORLAN_MEM_ERR", .at = corlan::MEM_ERR},
      {.name = "CORLAN_BAD_MEM", .at = corlan::BAD_MEM},
      {.name = "CORLAN_PIU_ERR", .at = 0x0FF000A8},
      {.name = "CORLAN_MLAN_CLK_DIV", .at = 0x0FF000B0, .writable = 0x7f7f},
      {.name = "CORLAN_MLAN_CTL", .at = 0x0FF000B8, .reset = 0x2},
      {.name = "CORLAN_IMR(0)", .at = corlan::IMR0, .writable = ALL},
      {.name = "CORLAN_IMR(1)", .at = corlan::IMR0 + 0x08, .writable = ALL},
      {.name = "CORLAN_IMR(2)", .at = corlan::IMR0 + 0x10, .writable = ALL},
      {.name = "CORLAN_IMR(3)", .at = corlan::IMR0 + 0x18, .writable = ALL},
      {.name = "CORLAN_ISR_CLEAR", .at = corlan::ISR_CLEAR, .writable = ALL, .hooks = &isr_clear},
      {.name = "CORLAN_ISR", .at = corlan::ISR},
      {.name = "CORLAN_IMSR", .at = corlan::IMSR, .hooks = &masked_status},
      {.name = "CORLAN_CAUSE", .at = corlan::CAUSE, .w1c = 0xf0000ffffff100f7ull},
      {.name = "CORLAN_COMPARE", .at = 0x0FF30000, .writable = 0xffffff},
      {.name = "CORLAN_PROCESSOR_NUMBER", .at = corlan::PROCESSOR_NUMBER, .hooks = &reader},
      {.name = "CORLAN_SYNC", .at = corlan::SYNC, .reserved = ALL},
      {.name = "CORLAN_WID_ID", .at = corlan::WID_ID, .reset = 0x2C100055},
      {.name = "CORLAN_WID_STAT", .at = 0x18000008, .reset = 0x60},
      {.name = "CORLAN_WID_ERR_UPPER", .at = 0x18000010},
      {.name = "CORLAN_WID_ERR_LOWER", .at = 0x18000018},
      {.name = "CORLAN_WID_CONTROL", .at = 0x18000020, .reset = 0x8, .writable = 0xffffffff},
      {.name = "CORLAN_WID_REQ_TIMEOUT", .at = 0x18000028, .reset = 0xfff, .writable = 0xfffff},
      {.name = "CORLAN_WID_ERR_CMDWORD", .at = 0x18000040, .wc = ALL},
      {.name = "CORLAN_WID_LLP", .at = 0x18000048, .writable = 0x3ffffff},
      {.name = "CORLAN_WID_TARG_FLUSH", .at = 0x18000050, .reserved = ALL},
      {.name = "CORLAN_WID_ERR_TYPE", .at = 0x18000060, .w1c = 0x3ff7fc0f},
      {.name = "CORLAN_WID_ERR_MASK", .at = 0x18000068, .writable = 0xffffffff},
      {.name = "CORLAN_WID_PIO_ERR_UPPER", .at = 0x18000070},
      {.name = "CORLAN_WID_PIO_ERR_LOWER", .at = 0x18000078},
      {.name = "CORLAN_WID_PIO_RTO_ADDR", .at = 0x18000090},
  };
  return regs;
}

Corlan::Corlan(const MachineDesc& desc, Memory& memory)
    : RegBlock("Corlan", 0, table(), RegLanes::Natural, RegUndefined::ReadsZero), memory_(memory) {
  // The engine gets the same mutex that latch and interrupt take.
  guard_with(lock_);
  // Row indices are looked up once here, so the latches and hooks reach ISR, CAUSE, MEM_ERR and
  // BAD_MEM by index rather than by address.
  isr_ = static_cast<unsigned>(find(corlan::ISR));
  cause_ = static_cast<unsigned>(find(corlan::CAUSE));
  mem_err_ = static_cast<unsigned>(find(corlan::MEM_ERR));
  bad_mem_ = static_cast<unsigned>(find(corlan::BAD_MEM));
  uint64_t status = 0;
  // STATUS gets one bit per present processor, starting at bit 4: two processors give 0x30.
  for (unsigned n = 0; n < desc.cpus; ++n) status |= 0x10ull << n;
  poke(corlan::STATUS, status);
  // Up to four disabled-processor flags go into MODE bits 63..60.
  poke(corlan::MODE, static_cast<uint64_t>(desc.disabled_cpus & 0xF) << 60);
  poke(corlan::MEMCFG0, desc.memcfg(0));
  poke(corlan::MEMCFG1, desc.memcfg(1));
}

void Corlan::mode_written(RegBlock& block, unsigned, uint64_t, uint64_t value) {
  // Memory learns every new MODE value through set_mode.
  static_cast<Corlan&>(block).memory_.set_mode(value);
}

// ISR clear holds nothing: the ones written clear those ISR bits.
uint64_t Corlan::isr_cleared(RegBlock& block, unsigned, uint64_t, uint64_t next) {
  // The written value acts only as a mask of bits to clear: with ISR at 0xF, writing 0x5 leaves
  // 0xA.
  block.clear_bits(static_cast<Corlan&>(block).isr_, next);
  return 0;
}

uint64_t Corlan::imsr(const RegBlock& block, unsigned, uint64_t) {
  const auto& c = static_cast<const Corlan&>(block);
  // The masked status is computed at read time from the reader's own mask row. IMR(n) sits at IMR0
  // + 8n, so processor 2 uses the row at IMR0 + 0x10.
  return c.get(c.isr_) & c.get(static_cast<unsigned>(c.find(corlan::IMR0 + 8 * current_cpu())));
}

// Each processor thread gets its own number, because current_cpu is thread-local.
uint64_t Corlan::processor_number(const RegBlock&, unsigned, uint64_t) { return current_cpu(); }

// MEM_ERR and BAD_MEM capture only when no memory error is latched, or when an uncorrectable
// or address error meets a latched correctable one; CAUSE bits always accumulate.
void Corlan::latch(uint64_t cause_bit, uint64_t isr_bits, uint64_t record, const uint64_t* bad_data, bool severe) {
  std::lock_guard<std::mutex> hold(lock_);
  // Only CAUSE's memory-error bits decide capture. latched == CAUSE_SINGLE means a correctable
  // error is the only one latched.
  const uint64_t latched = get(cause_) & corlan::CAUSE_MEM_ERRORS;
  // Example: after a correctable error, latched is 1. A later uncorrectable one is severe and
  // overwrites the records, while a second correctable one leaves them.
  const bool capture = latched == 0 || (severe && latched == corlan::CAUSE_SINGLE);
  set_bits(cause_, cause_bit);
  set_bits(isr_, isr_bits);
  // CAUSE and ISR are already set at this point, so repeated errors still show there while the
  // first records stay.
  if (!capture) return;
  set(mem_err_, record);
  // Address errors pass no data, so BAD_MEM keeps whatever it held.
  if (bad_data) set(bad_mem_, *bad_data);
}

void Corlan::memory_ecc_error(bool uncorrectable, unsigned cpu, uint8_t syndrome, uint64_t pa, uint64_t raw) {
  // The record packs the processor number from bit 43, the syndrome from bit 34, and the low 34
  // bits of the physical address.
  uint64_t record = static_cast<uint64_t>(cpu) << 43 | static_cast<uint64_t>(syndrome) << 34 | (pa & 0x3FFFFFFFFull);
  // ISR bit 63 marks every memory error. An uncorrectable one also sets bit 59 + cpu, for example
  // bit 60 for processor 1.
  uint64_t isr = 1ull << 63;
  if (uncorrectable) isr |= 1ull << (59 + cpu);
  // Only uncorrectable errors are severe, so a correctable error captures only when nothing is
  // latched.
  latch(uncorrectable ? corlan::CAUSE_DOUBLE : corlan::CAUSE_SINGLE, isr, record, &raw, uncorrectable);
}

void Corlan::interrupt(unsigned vector) {
  std::lock_guard<std::mutex> hold(lock_);
  // Masking keeps the bit in range: vector 70 sets ISR bit 6.
  set_bits(isr_, 1ull << (vector & 63));
}

void Corlan::memory_address_error(unsigned cpu, uint64_t pa) {
  // This uses the ECC record's layout, with bit 42 marking an address error and no syndrome.
  uint64_t record = static_cast<uint64_t>(cpu) << 43 | 1ull << 42 | (pa & 0x3FFFFFFFFull);
  // Each processor has its own CAUSE address-error bit, counting up from bit 4. Address errors are
  // always severe.
  latch(corlan::CAUSE_ADDR_ERR0 << cpu, 1ull << 63 | 1ull << (59 + cpu), record, nullptr, true);
}

// The Corlan, its local window around the processor module's 1-Wire master; memory latches its
// errors in it.
void build_corlan(DeviceBuild& b) {
  // The CPU module's 1-Wire master is added first, so map_around can leave its 8 bytes out of the
  // Corlan's local range.
  populate_wire(add_wire(b, "NIC_CPU", onewire::CPU_MODULE, 8));
  Corlan& c = b.devices.add("corlan", 0, std::make_unique<Corlan>(b.desc, b.memory));
  // Memory's ECC and address errors now land in this Corlan's latches.
  b.memory.set_error_sink(&c);
  b.bus.map_around(corlan::LOCAL_BASE, corlan::LOCAL_SIZE, onewire::CPU_MODULE, 8, &c);
  // The widget registers share this block with the local ones, at WIDGET_BASE.
  b.bus.map(corlan::WIDGET_BASE, corlan::WIDGET_SIZE, &c);
  b.devices.add_registers(c);
}

}  // namespace sim
