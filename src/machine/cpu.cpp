/*
 * Implements the processor interface on the model of the calling thread's CPU. Each call goes
 * through cpu(), which charges one operation cycle, and then reads or writes CP0, the TLB or the
 * code registers. The plain PC, SP, RA and code-base accessors use machine::processor() directly
 * and charge nothing. The TLB helpers stage Index, EntryHi and the EntryLo registers as tlbr and
 * tlbwi use them, then restore EntryHi and the other registers they name. Host functions get
 * synthetic code addresses through the code registry, and a jump to an address with no such
 * function is delivered as an instruction bus error.
 */
#include "machine/cpu.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <type_traits>

#include "machine/internal.h"
#include "machine/machine.h"
#include "sim/code_registry.h"
#include "sim/cp0.h"
#include "isa/timing.h"

using sim::cp0::CONFIG;
using sim::cp0::ENTRYHI;
using sim::cp0::ENTRYHI_R;
using sim::cp0::ENTRYHI_VPN2;
using sim::cp0::ENTRYLO0;
using sim::cp0::ENTRYLO1;
using sim::cp0::INDEX;
using sim::cp0::INDEX_PROBE_MISS;
using sim::cp0::PAGEMASK;
using sim::cp0::PRID;
using sim::cp0::STATUS;
using sim::cp0::CAUSE;

// The interface's own numbers and bits are the model's.
static_assert(machine::same_values<Cp0Register, sim::cp0::Reg>(
    {{C0_INDEX, INDEX}, {C0_RANDOM, sim::cp0::RANDOM}, {C0_ENTRYLO0, ENTRYLO0}, {C0_ENTRYLO1, ENTRYLO1},
     {C0_CONTEXT, sim::cp0::CONTEXT}, {C0_PAGEMASK, PAGEMASK}, {C0_WIRED, sim::cp0::WIRED},
     {C0_BADVADDR, sim::cp0::BADVADDR}, {C0_COUNT, sim::cp0::COUNT}, {C0_ENTRYHI, ENTRYHI},
     {C0_COMPARE, sim::cp0::COMPARE}, {C0_SR, STATUS}, {C0_CAUSE, CAUSE}, {C0_EPC, sim::cp0::EPC}, {C0_PRID, PRID},
     {C0_CONFIG, CONFIG}, {C0_LLADDR, sim::cp0::LLADDR}, {C0_WATCHLO, sim::cp0::WATCHLO},
     {C0_WATCHHI, sim::cp0::WATCHHI}, {C0_XCONTEXT, sim::cp0::XCONTEXT}, {C0_ECC, sim::cp0::ECC},
     {C0_CACHEERR, sim::cp0::CACHEERR}, {C0_TAGLO, sim::cp0::TAGLO}, {C0_TAGHI, sim::cp0::TAGHI},
     {C0_ERROREPC, sim::cp0::ERROREPC}}));
// Each Status bit the interface exports must equal the model's bit; a mismatch fails the build.
static_assert(machine::same_values<uint32_t, uint64_t>(
    {{SR_IE, sim::cp0::SR_IE}, {SR_EXL, sim::cp0::SR_EXL}, {SR_ERL, sim::cp0::SR_ERL}, {SR_UX, sim::cp0::SR_UX},
     {SR_KX, sim::cp0::SR_KX}, {SR_IMASK, sim::cp0::SR_IM}, {SR_DE, sim::cp0::SR_DE}, {SR_CH, sim::cp0::SR_CH},
     {SR_BEV, sim::cp0::SR_BEV}, {SR_FR, sim::cp0::SR_FR}, {SR_CU0, sim::cp0::SR_CU0}, {SR_CU1, sim::cp0::SR_CU1}}));
// Code pointers cross between the interface and the registry unconverted, which depends on both
// naming the same type.
static_assert(std::is_same_v<machine::AnyCode, sim::AnyCode>);

namespace {

constexpr uint64_t INVALID_ENTRYHI = 0xA800000000000000ull;  // region 2: never matches
// tlb_invalidate spaces the invalid entries 0x8000 apart so that no two share an EntryHi; entry 3
// gets 0xA800000000018000.
constexpr uint64_t PAGE_PAIR = 0x8000;

sim::Cpu& cpu() {
  sim::Cpu& c = machine::processor();
  // Each interface call made through cpu() costs one modelled cycle, which is half a Count tick.
  c.tick(isa::cycles::OPERATION);
  return c;
}

uint32_t low32(uint64_t v) { return static_cast<uint32_t>(v); }

void tlbwi(sim::Cpu& c) {
  // Only the low 6 bits of Index pick the entry, so index 64 writes entry 0.
  c.tlb.write(c.cp0.read(INDEX) & 63, c.cp0.read(ENTRYHI), c.cp0.read(PAGEMASK), c.cp0.read(ENTRYLO0),
              c.cp0.read(ENTRYLO1));
}

void tlbr(sim::Cpu& c) {
  const sim::TlbEntry& e = c.tlb.read(c.cp0.read(INDEX) & 63);
  c.cp0.load(ENTRYHI, e.hi);
  c.cp0.load(ENTRYLO0, e.lo[0]);
  c.cp0.load(ENTRYLO1, e.lo[1]);
  c.cp0.load(PAGEMASK, e.mask);
}

// One register of entry `index` as tlbr loads it, leaving EntryHi and PageMask as they were.
uint64_t tlb_read(unsigned index, unsigned reg) {
  sim::Cpu& c = cpu();
  // Saved because tlbr replaces EntryHi and PageMask with the entry's values.
  const uint64_t hi = c.cp0.read(ENTRYHI), mask = c.cp0.read(PAGEMASK);
  c.cp0.write(INDEX, index);
  tlbr(c);
  // Read before the restore, so asking for EntryHi or PageMask still returns the entry's value and
  // not the caller's.
  const uint64_t v = c.cp0.read(reg);
  c.cp0.write(ENTRYHI, hi);
  c.cp0.write(PAGEMASK, mask);
  return v;
}

void tlb_set(unsigned index, uint64_t entryhi, uint64_t lo0, uint64_t lo1) {
  sim::Cpu& c = cpu();
  const uint64_t hi = c.cp0.read(ENTRYHI), sr = c.cp0.status();
  // Interrupts stay off from the write of Index until Status is restored, and EntryHi is put back
  // before that.
  c.cp0.write(STATUS, sr & ~SR_IE);
  c.cp0.write(INDEX, index);
  c.cp0.write(ENTRYHI, entryhi);
  c.cp0.write(ENTRYLO0, lo0);
  c.cp0.write(ENTRYLO1, lo1);
  tlbwi(c);
  c.cp0.write(ENTRYHI, hi);
  c.cp0.write(STATUS, sr);
}

// mtc0 of a 32-bit register; the old value.
uint32_t exchange(unsigned reg, uint32_t value) {
  sim::Cpu& c = cpu();
  // Only the low 32 bits of the old value are returned, because the interface carries 32-bit
  // registers zero-extended.
  const uint32_t old = low32(c.cp0.read(reg));
  c.cp0.write(reg, value);
  return old;
}

uint64_t window_of(uint64_t pc, bool cached) {
  const uint64_t pa = sim::code_physical(pc);
  // code_physical returns ~0 for addresses outside xkphys, and such a PC is kept as it is.
  if (pa == ~0ull) return pc;  // not an xkphys address: nothing to switch
  // The same physical address, placed in the cached or the uncached xkphys window.
  return (cached ? 0xA800000000000000ull : 0x9000000000000000ull) | pa;
}

}  // namespace

uint32_t get_sr() { return low32(cpu().cp0.status()); }

uint32_t set_sr(uint32_t sr) { return exchange(STATUS, sr); }

uint32_t get_cause() { return low32(cpu().cp0.cause()); }

uint32_t set_cause(uint32_t cause) { return exchange(CAUSE, cause); }

uint32_t get_count() { return cpu().count(); }
uint32_t get_prid() { return low32(cpu().cp0.read(PRID)); }
uint32_t get_config() { return low32(cpu().cp0.read(CONFIG)); }
// Config bits 31..29 give 4 KB << n; n = 1 gives 8 KB. The data cache uses bits 28..26 in the same
// way.
uint32_t icache_size() { return 1u << (12 + (get_config() >> 29 & 7)); }
uint32_t dcache_size() { return 1u << (12 + (get_config() >> 26 & 7)); }

uint32_t scache_size() {
  // Config's secondary size field is ignored on a machine without a secondary cache.
  if (!machine::the_machine().caches().secondary()) return 0;
  // Bits 18..16 give 512 KB << n; n = 2 gives 2 MB.
  return 1u << (19 + (get_config() >> 16 & 7));
}

uint64_t get_cp0(unsigned reg) { return cpu().cp0_read(reg); }
void set_cp0(unsigned reg, uint64_t value) { cpu().cp0_write(reg, value); }

void tlb_write(unsigned index, uint32_t asid, uint64_t vaddr, uint64_t lo0, uint64_t lo1) {
  // The low 15 bits of vaddr are cleared and the ASID fills bits 7..0; vaddr 0x12345678 with ASID
  // 5 gives EntryHi 0x12340005.
  tlb_set(index, (vaddr & ~0x7FFFull) | (asid & 0xFF), lo0, lo1);
}

void tlb_invalidate(unsigned index) { tlb_set(index, INVALID_ENTRYHI + index * PAGE_PAIR, 0, 0); }

uint64_t tlb_read_hi(unsigned index) { return tlb_read(index, ENTRYHI); }
uint64_t tlb_read_lo0(unsigned index) { return tlb_read(index, ENTRYLO0); }
uint64_t tlb_read_lo1(unsigned index) { return tlb_read(index, ENTRYLO1); }
uint32_t tlb_read_pagemask(unsigned index) { return low32(tlb_read(index, PAGEMASK)); }

uint32_t tlb_probe(uint64_t vaddr, uint32_t asid) {
  sim::Cpu& c = cpu();
  const uint64_t hi = c.cp0.read(ENTRYHI);
  // Only the region and VPN2 bits of vaddr, plus the ASID, take part in the match.
  c.cp0.write(ENTRYHI, (vaddr & (ENTRYHI_R | ENTRYHI_VPN2)) | (asid & 0xFF));
  const int i = c.tlb.probe(c.cp0.read(ENTRYHI));
  // A miss loads INDEX_PROBE_MISS; the result is read back from Index, so it is whatever the
  // register keeps.
  c.cp0.load(INDEX, i < 0 ? INDEX_PROBE_MISS : static_cast<uint64_t>(i));
  c.cp0.write(ENTRYHI, hi);
  return low32(c.cp0.read(INDEX));
}

// The rest of EntryHi is cleared, not kept.
void set_asid(uint32_t asid) { cpu().cp0.write(ENTRYHI, asid & 0xFF); }
uint32_t get_pagemask() { return low32(cpu().cp0.read(PAGEMASK)); }

uint32_t set_pagemask(uint32_t mask) { return exchange(PAGEMASK, mask); }

void eret_return() {
  sim::Cpu& c = cpu();
  const uint64_t sr = c.cp0.status();
  // ERL comes first: with both ERL and EXL set, one call clears ERL and a second call clears EXL.
  c.cp0.write(STATUS, (sr & SR_ERL) ? sr & ~SR_ERL : sr & ~SR_EXL);
}

void run_uncached() {
  sim::Cpu& c = cpu();
  // Only the PC's window changes; the physical address, and so the function it reaches, stays the
  // same.
  c.pc = window_of(c.pc, false);
}

void run_cached() {
  sim::Cpu& c = cpu();
  c.pc = window_of(c.pc, true);
}

uint64_t get_pc() { return machine::processor().pc; }
uint64_t get_sp() { return machine::processor().sp; }
void set_sp(uint64_t sp) { machine::processor().sp = sp; }
uint64_t get_ra() { return machine::processor().ra; }
uint64_t get_code_base() { return machine::processor().code_base; }
void set_code_base(uint64_t pa) { machine::processor().code_base = pa; }

void processor_point(const char* name) { machine::the_machine().stall_point(name); }

bool operator_interrupt_point() {
  sim::Machine* m = sim::Machine::current();
  if (!m) return false;  // host-only tests poll without a machine
  sim::Cpu& c = m->this_cpu();
  // Polls are counted per processor only while interrupt_at_poll is non-zero. With a value of 3,
  // the third poll returns true and the polls after it return false.
  return c.faults.interrupt_at_poll && ++c.polls == c.faults.interrupt_at_poll;
}

namespace machine {

uint64_t code_address_of(AnyCode fn, const std::type_info& type) {
  // The cached-window address of code_base plus the function's registry offset, so moving the code
  // base moves every address while the offsets stay fixed.
  return PHYS_TO_CACHED(processor().code_base + sim::code_offset(fn, type, the_machine().code_window()));
}

AnyCode code_function_at(uint64_t address, const std::type_info& type) {
  // Each failed lookup delivers an instruction bus error and then looks again; tries tells
  // deliver_exception how many deliveries came before. When delivery is refused, the run halts
  // with status 1.
  for (int tries = 0;; ++tries) {
    if (AnyCode fn = sim::code_at(address, processor().code_base, the_machine().code_window(), type)) return fn;
    sim::Exception e;
    e.code = sim::EXC_IBE;
    e.badvaddr = address;
    if (!sim::deliver_exception(e, tries)) {
      char line[96];
      std::snprintf(line, sizeof line, "kav: a jump to 0x%016" PRIx64 ", where no code is\n", address);
      std::fputs(line, stderr);
      throw sim::MachineHalt{1};
    }
  }
}

// model_ must hold the model's frame, and size and alignment are checked here, where both types
// are visible.
static_assert(sizeof(sim::CodeFrame) <= sizeof(CodeFrame) && alignof(sim::CodeFrame) <= alignof(CodeFrame));

// Placement new builds the model's frame inside model_; the destructor ends it through a laundered
// pointer to that object.
CodeFrame::CodeFrame(uint64_t address) { new (model_) sim::CodeFrame(processor(), address); }
CodeFrame::~CodeFrame() { std::launder(reinterpret_cast<sim::CodeFrame*>(model_))->~CodeFrame(); }

}  // namespace machine

uint32_t count_ticks(uint64_t routine) { return machine::the_machine().count_ticks(routine); }
