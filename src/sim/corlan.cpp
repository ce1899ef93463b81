#include "sim/corlan.h"

#include <algorithm>

#include "sim/cpu.h"

namespace sim {

using Rule = Corlan::Rule;

const std::vector<Corlan::Reg>& Corlan::registers() {
  static const std::vector<Reg> regs = [] {
    std::vector<Reg> r = {
        {"CORLAN_MODE", 0x0FF00000, 0, 0xffff0fff3fffffffull, Rule::Storage},
        {"CORLAN_SDRAM_MODE", 0x0FF00008, 0, 0xfffff, Rule::Storage},
        {"CORLAN_MEM_REF", 0x0FF00010, 0, 0xfffff, Rule::Storage},
        {"CORLAN_MEM_ARB", 0x0FF00018, 0, 0x1fffff, Rule::Storage},
        {"CORLAN_MEMCFG0", 0x0FF00020, 0, 0x803f01ff803f01ffull, Rule::Storage},
        {"CORLAN_MEMCFG1", 0x0FF00028, 0, 0x803f01ff803f01ffull, Rule::Storage},
        {"CORLAN_MEMCFG2", 0x0FF00030, 0, 0x803f01ff803f01ffull, Rule::Storage},
        {"CORLAN_MEMCFG3", 0x0FF00038, 0, 0x803f01ff803f01ffull, Rule::Storage},
        {"CORLAN_FC_MODE", 0x0FF00040, 0, 0x3fff, Rule::Storage},
        {"CORLAN_FC_LIMIT", 0x0FF00048, 0, 0x3ffffff, Rule::Storage},
        {"CORLAN_FC0_ADDR", 0x0FF00050, 0, 0xffffffffffffffe0ull, Rule::Storage},
        {"CORLAN_FC1_ADDR", 0x0FF00058, 0, 0xffffffffffffffe0ull, Rule::Storage},
        {"CORLAN_FC0_COUNT", 0x0FF00060, 0, 0, Rule::ReadOnly},
        {"CORLAN_FC1_COUNT", 0x0FF00068, 0, 0, Rule::ReadOnly},
        {"CORLAN_FC0_TIMER", 0x0FF00070, 0, 0, Rule::ReadOnly},
        {"CORLAN_FC1_TIMER", 0x0FF00078, 0, 0, Rule::ReadOnly},
        {"CORLAN_STATUS", 0x0FF00080, 0, 0, Rule::ReadOnly},
        {"CORLAN_BERR_ADDR", 0x0FF00088, 0, 0, Rule::ReadOnly},
        {"CORLAN_BERR_MISC", 0x0FF00090, 0, 0, Rule::ReadOnly},
        {"CORLAN_MEM_ERR", 0x0FF00098, 0, 0, Rule::ReadOnly},
        {"CORLAN_BAD_MEM", 0x0FF000A0, 0, 0, Rule::ReadOnly},
        {"CORLAN_PIU_ERR", 0x0FF000A8, 0, 0, Rule::ReadOnly},
        {"CORLAN_MLAN_CLK_DIV", 0x0FF000B0, 0, 0x7f7f, Rule::Storage},
        {"CORLAN_MLAN_CTL", 0x0FF000B8, 0x2, 0, Rule::ReadOnly},
        {"CORLAN_IMR(0)", 0x0FF10000, 0, ~0ull, Rule::Storage},
        {"CORLAN_IMR(1)", 0x0FF10008, 0, ~0ull, Rule::Storage},
        {"CORLAN_IMR(2)", 0x0FF10010, 0, ~0ull, Rule::Storage},
        {"CORLAN_IMR(3)", 0x0FF10018, 0, ~0ull, Rule::Storage},
        {"CORLAN_ISR_CLEAR", 0x0FF10028, 0, 0, Rule::ReadsZero},
        {"CORLAN_ISR", 0x0FF10030, 0, 0, Rule::ReadOnly},
        {"CORLAN_IMSR", 0x0FF10038, 0, 0, Rule::ReadOnly},
        {"CORLAN_CAUSE", 0x0FF10040, 0, 0xf0000ffffff100f7ull, Rule::WriteOneClears},
        {"CORLAN_COMPARE", 0x0FF30000, 0, 0xffffff, Rule::Storage},
        {"CORLAN_PROCESSOR_NUMBER", 0x0FF50000, 0, 0, Rule::ReadOnly},
        {"CORLAN_SYNC", 0x0FF60000, 0, 0, Rule::ReadsZero},
        {"CORLAN_WID_ID", 0x18000000, 0x2C100055, 0, Rule::ReadOnly},
        {"CORLAN_WID_STAT", 0x18000008, 0x60, 0, Rule::ReadOnly},
        {"CORLAN_WID_ERR_UPPER", 0x18000010, 0, 0, Rule::ReadOnly},
        {"CORLAN_WID_ERR_LOWER", 0x18000018, 0, 0, Rule::ReadOnly},
        {"CORLAN_WID_CONTROL", 0x18000020, 0x8, 0xffffffff, Rule::Storage},
        {"CORLAN_WID_REQ_TIMEOUT", 0x18000028, 0xfff, 0xfffff, Rule::Storage},
        {"CORLAN_WID_ERR_CMDWORD", 0x18000040, 0, 0, Rule::AnyWriteClears},
        {"CORLAN_WID_LLP", 0x18000048, 0, 0x3ffffff, Rule::Storage},
        {"CORLAN_WID_TARG_FLUSH", 0x18000050, 0, 0, Rule::ReadsZero},
        {"CORLAN_WID_ERR_TYPE", 0x18000060, 0, 0x3ff7fc0f, Rule::WriteOneClears},
        {"CORLAN_WID_ERR_MASK", 0x18000068, 0, 0xffffffff, Rule::Storage},
        {"CORLAN_WID_PIO_ERR_UPPER", 0x18000070, 0, 0, Rule::ReadOnly},
        {"CORLAN_WID_PIO_ERR_LOWER", 0x18000078, 0, 0, Rule::ReadOnly},
        {"CORLAN_WID_PIO_RTO_ADDR", 0x18000090, 0, 0, Rule::ReadOnly},
    };
    std::sort(r.begin(), r.end(), [](const Reg& a, const Reg& b) { return a.pa < b.pa; });
    return r;
  }();
  return regs;
}

Corlan::Corlan(const MachineDesc& desc, Memory& memory) : memory_(memory) {
  status_ = 0;
  for (unsigned n = 0; n < desc.cpus; ++n) status_ |= 0x10ull << n;
  const auto& regs = registers();
  values_.resize(regs.size());
  for (size_t i = 0; i < regs.size(); ++i) values_[i] = regs[i].reset;
  values_[index_of(corlan::MODE)] = static_cast<uint64_t>(desc.disabled_cpus & 0xF) << 60;
  values_[index_of(corlan::MEMCFG0)] = desc.memcfg(0);
  values_[index_of(corlan::MEMCFG1)] = desc.memcfg(1);
  memory_.set_mode(values_[index_of(corlan::MODE)]);
}

int Corlan::index_of(uint64_t reg_pa) const {
  const auto& regs = registers();
  auto it = std::lower_bound(regs.begin(), regs.end(), reg_pa, [](const Reg& r, uint64_t pa) { return r.pa < pa; });
  return it != regs.end() && it->pa == reg_pa ? static_cast<int>(it - regs.begin()) : -1;
}

uint64_t Corlan::value_of(int index, uint64_t reg_pa) const {
  switch (reg_pa) {
    case corlan::STATUS: return status_;
    case corlan::PROCESSOR_NUMBER: return current_cpu();
    case corlan::IMSR: return values_[index_of(corlan::ISR)] & values_[index_of(corlan::IMR0 + 8 * current_cpu())];
    default: return values_[index];
  }
}

bool Corlan::read(uint64_t pa, unsigned width, uint64_t& value) {
  std::lock_guard<std::mutex> hold(lock_);
  const uint64_t reg_pa = pa & ~7ull;
  int i = index_of(reg_pa);
  uint64_t v = i < 0 || registers()[i].rule == Rule::ReadsZero ? 0 : value_of(i, reg_pa);
  value = (v >> lane_shift(pa, width)) & width_mask(width);
  return true;
}

bool Corlan::write(uint64_t pa, unsigned width, uint64_t value) {
  std::lock_guard<std::mutex> hold(lock_);
  const uint64_t reg_pa = pa & ~7ull;
  int i = index_of(reg_pa);
  if (i < 0) return true;  // undefined offsets ignore writes
  const Reg& r = registers()[i];
  const unsigned shift = lane_shift(pa, width);
  const uint64_t lanes = width_mask(width) << shift;
  const uint64_t written = (value << shift) & lanes;
  uint64_t& v = values_[i];
  switch (r.rule) {
    case Rule::Storage: v = (v & ~(lanes & r.write_mask)) | (written & r.write_mask); break;
    case Rule::WriteOneClears: v &= ~(written & r.write_mask); break;
    case Rule::AnyWriteClears: v = 0; break;
    case Rule::ReadOnly: break;
    case Rule::ReadsZero:
      if (reg_pa == corlan::ISR_CLEAR) values_[index_of(corlan::ISR)] &= ~written;
      break;
  }
  if (reg_pa == corlan::MODE) memory_.set_mode(v);
  return true;
}

// MEM_ERR and BAD_MEM capture only when no memory error is latched, or when an uncorrectable
// or address error meets a latched correctable one; CAUSE bits always accumulate.
void Corlan::latch(uint64_t cause_bit, uint64_t isr_bits, uint64_t record, const uint64_t* bad_data, bool severe) {
  std::lock_guard<std::mutex> hold(lock_);
  uint64_t& cause = values_[index_of(corlan::CAUSE)];
  const uint64_t latched = cause & corlan::CAUSE_MEM_ERRORS;
  const bool capture = latched == 0 || (severe && latched == corlan::CAUSE_SINGLE);
  cause |= cause_bit;
  values_[index_of(corlan::ISR)] |= isr_bits;
  if (!capture) return;
  values_[index_of(corlan::MEM_ERR)] = record;
  if (bad_data) values_[index_of(corlan::BAD_MEM)] = *bad_data;
}

void Corlan::memory_ecc_error(bool uncorrectable, unsigned cpu, uint8_t syndrome, uint64_t pa, uint64_t raw) {
  uint64_t record = static_cast<uint64_t>(cpu) << 43 | static_cast<uint64_t>(syndrome) << 34 | (pa & 0x3FFFFFFFFull);
  uint64_t isr = 1ull << 63;
  if (uncorrectable) isr |= 1ull << (59 + cpu);
  latch(uncorrectable ? corlan::CAUSE_DOUBLE : corlan::CAUSE_SINGLE, isr, record, &raw, uncorrectable);
}

void Corlan::memory_address_error(unsigned cpu, uint64_t pa) {
  uint64_t record = static_cast<uint64_t>(cpu) << 43 | 1ull << 42 | (pa & 0x3FFFFFFFFull);
  latch(corlan::CAUSE_ADDR_ERR0 << cpu, 1ull << 63 | 1ull << (59 + cpu), record, nullptr, true);
}

uint64_t Corlan::peek(uint64_t pa) const {
  std::lock_guard<std::mutex> hold(lock_);
  int i = index_of(pa & ~7ull);
  return i < 0 ? 0 : value_of(i, pa & ~7ull);
}

void Corlan::poke(uint64_t pa, uint64_t value) {
  std::lock_guard<std::mutex> hold(lock_);
  int i = index_of(pa & ~7ull);
  if (i >= 0) values_[i] = value;
  if ((pa & ~7ull) == corlan::MODE) memory_.set_mode(value);
}

}  // namespace sim
