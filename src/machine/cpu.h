// The machine interface to the current processor: CP0, the TLB, exception level, the execution
// window, and the synthetic code addresses of host functions. 32-bit CP0 values cross the
// interface zero-extended. Every operation acts on the processor whose thread calls it.
#pragma once
#include <cstdint>
#include <typeinfo>

#include "sim/code_registry.h"
#include "sim/cp0.h"

// CP0 register numbers, for get_cp0/set_cp0 (dmfc0/dmtc0).
enum Cp0Register : unsigned {
  C0_INDEX = sim::cp0::INDEX, C0_RANDOM = sim::cp0::RANDOM, C0_ENTRYLO0 = sim::cp0::ENTRYLO0,
  C0_ENTRYLO1 = sim::cp0::ENTRYLO1, C0_CONTEXT = sim::cp0::CONTEXT, C0_PAGEMASK = sim::cp0::PAGEMASK,
  C0_WIRED = sim::cp0::WIRED, C0_BADVADDR = sim::cp0::BADVADDR, C0_COUNT = sim::cp0::COUNT,
  C0_ENTRYHI = sim::cp0::ENTRYHI, C0_COMPARE = sim::cp0::COMPARE, C0_SR = sim::cp0::STATUS,
  C0_CAUSE = sim::cp0::CAUSE, C0_EPC = sim::cp0::EPC, C0_PRID = sim::cp0::PRID, C0_CONFIG = sim::cp0::CONFIG,
  C0_LLADDR = sim::cp0::LLADDR, C0_WATCHLO = sim::cp0::WATCHLO, C0_WATCHHI = sim::cp0::WATCHHI,
  C0_XCONTEXT = sim::cp0::XCONTEXT, C0_ECC = sim::cp0::ECC, C0_CACHEERR = sim::cp0::CACHEERR,
  C0_TAGLO = sim::cp0::TAGLO, C0_TAGHI = sim::cp0::TAGHI, C0_ERROREPC = sim::cp0::ERROREPC,
};

// Status bits.
constexpr uint32_t SR_IE = 0x00000001, SR_EXL = 0x00000002, SR_ERL = 0x00000004, SR_UX = 0x00000020,
                   SR_KX = 0x00000080, SR_IMASK = 0x0000FF00, SR_DE = 0x00010000, SR_CH = 0x00040000,
                   SR_BEV = 0x00400000, SR_FR = 0x04000000, SR_CU0 = 0x10000000, SR_CU1 = 0x20000000;

// Status, Cause (only IP1..0 change) and the read-only identity registers; setters return the
// old value.
uint32_t get_sr();
uint32_t set_sr(uint32_t sr);
uint32_t get_cause();
uint32_t set_cause(uint32_t cause);
uint32_t get_count();
uint32_t get_prid();
uint32_t get_config();
// Cache sizes in bytes from Config; the secondary's is 0 on a machine without one.
uint32_t icache_size();
uint32_t dcache_size();
uint32_t scache_size();

// Any CP0 register, as dmfc0 and dmtc0 see it (read-only registers ignore writes).
uint64_t get_cp0(unsigned reg);
void set_cp0(unsigned reg, uint64_t value);

// The TLB. tlb_write maps an even/odd page pair at entry `index` with the current PageMask:
// EntryHi = (vaddr & ~0x7FFF) | asid, written with interrupts off, EntryHi restored after.
// The readers and tlb_probe restore EntryHi and PageMask; a probe miss returns 0x80000000.
void tlb_write(unsigned index, uint32_t asid, uint64_t vaddr, uint64_t lo0, uint64_t lo1);
void tlb_invalidate(unsigned index);  // an entry that can never match
uint64_t tlb_read_hi(unsigned index);
uint64_t tlb_read_lo0(unsigned index);
uint64_t tlb_read_lo1(unsigned index);
uint32_t tlb_read_pagemask(unsigned index);
uint32_t tlb_probe(uint64_t vaddr, uint32_t asid);
void set_asid(uint32_t asid);  // EntryHi = asid & 0xFF
uint32_t get_pagemask();
uint32_t set_pagemask(uint32_t mask);

// Leaves exception level after an expected exception: clears ERL if set, else EXL. Returns to
// its caller.
void eret_return();

// The caller continues in the uncached (or cached) alias of its code.
void run_uncached();
void run_cached();

// The registers of host code: the synthetic PC (window bits included), SP and RA.
uint64_t get_pc();
uint64_t get_sp();
void set_sp(uint64_t sp);
uint64_t get_ra();
// Where this processor's code window lies in physical memory (moved while the low-memory tests
// relocate KAV's image); addresses in either window still reach their functions.
uint64_t get_code_base();
void set_code_base(uint64_t pa);

// A point where a faulty processor may stop answering (a description fault names it); a healthy
// one passes straight through.
void processor_point(const char* name);

namespace machine {
sim::Cpu& current_processor();
uint64_t code_address_of(sim::AnyCode fn, const std::type_info& type);
// The function at `address` (any window alias) with exactly this type. A jump where no such
// function is raises an instruction bus error on the calling processor.
sim::AnyCode code_function_at(uint64_t address, const std::type_info& type);
}  // namespace machine

// The synthetic code address of a host function (cached window, current code base). The same
// function always has the same address.
template <typename F>
uint64_t code_address(F* fn) {
  return machine::code_address_of(reinterpret_cast<sim::AnyCode>(fn), typeid(F*));
}

// Calls the function of type R(A...) at a code address: PC takes the address (its window is the
// execution window) and RA the caller's PC until it returns.
template <typename R, typename... A>
R call_code(uint64_t address, A... args) {
  sim::CodeFrame frame(machine::current_processor(), address);
  auto fn = reinterpret_cast<R (*)(A...)>(machine::code_function_at(address, typeid(R (*)(A...))));
  return fn(args...);
}
