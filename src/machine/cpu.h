// The machine interface to the current processor: CP0, the TLB, exception level, the execution
// window, and the synthetic code addresses of host functions. 32-bit CP0 values cross the
// interface zero-extended. Every operation acts on the processor whose thread calls it.
#pragma once
#include <cstdint>
#include <typeinfo>

// CP0 register numbers, for get_cp0/set_cp0 (dmfc0/dmtc0).
enum Cp0Register : unsigned {
  C0_INDEX = 0, C0_RANDOM = 1, C0_ENTRYLO0 = 2, C0_ENTRYLO1 = 3, C0_CONTEXT = 4, C0_PAGEMASK = 5, C0_WIRED = 6,
  C0_BADVADDR = 8, C0_COUNT = 9, C0_ENTRYHI = 10, C0_COMPARE = 11, C0_SR = 12, C0_CAUSE = 13, C0_EPC = 14,
  C0_PRID = 15, C0_CONFIG = 16, C0_LLADDR = 17, C0_WATCHLO = 18, C0_WATCHHI = 19, C0_XCONTEXT = 20, C0_ECC = 26,
  C0_CACHEERR = 27, C0_TAGLO = 28, C0_TAGHI = 29, C0_ERROREPC = 30,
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
// A poll point where this processor may take the operator's interrupt: true when an injected
// fault makes the operator interrupt exactly here.
bool operator_interrupt_point();

namespace machine {

// A host function as the code registry keeps it: its type is checked on every lookup.
using AnyCode = void (*)();

uint64_t code_address_of(AnyCode fn, const std::type_info& type);
// The function at `address` (any window alias) with exactly this type. A jump where no such
// function is raises an instruction bus error on the calling processor.
AnyCode code_function_at(uint64_t address, const std::type_info& type);

// A call of host code through a code address on the calling processor: PC takes the address (its
// window is the execution window) and RA the caller's PC; PC, RA and SP come back when it ends.
class CodeFrame {
public:
  explicit CodeFrame(uint64_t address);
  ~CodeFrame();
  CodeFrame(const CodeFrame&) = delete;
  CodeFrame& operator=(const CodeFrame&) = delete;

private:
  alignas(8) unsigned char model_[32];  // the model's own frame, built in place by cpu.cpp
};

}  // namespace machine

// The synthetic code address of a host function (cached window, current code base). The same
// function always has the same address.
template <typename F>
uint64_t code_address(F* fn) {
  return machine::code_address_of(reinterpret_cast<machine::AnyCode>(fn), typeid(F*));
}

// Calls the function of type R(A...) at a code address: PC takes the address (its window is the
// execution window) and RA the caller's PC until it returns.
template <typename R, typename... A>
R call_code(uint64_t address, A... args) {
  machine::CodeFrame frame(address);
  auto fn = reinterpret_cast<R (*)(A...)>(machine::code_function_at(address, typeid(R (*)(A...))));
  return fn(args...);
}
