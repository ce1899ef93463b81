// The per-processor exception record (the generic PDA) and saved-register area, and the
// processor's own number. The exception entry fills a processor's record on that processor's
// thread; the multiprocessor layer sets the fixed fields (vid, stacks, regs) before any slave
// starts; dumps read any processor's.
#pragma once
#include <cstdint>

constexpr int MAXCPU = 2;
constexpr int NREGS = 93;  // 64-bit slots of a processor's saved-register area

// Slots of the saved-register area beyond the general registers 0..31 and f0..f31 (32..63).
enum SavedSlot : int {
  R_K0 = 26, R_K1 = 27, R_SP = 29, R_RA = 31, R_F0 = 32, R_EPC = 64, R_HI = 65, R_LO = 66, R_SR = 67, R_CAUSE = 68,
  R_ENTRYHI = 69, R_ENTRYLO0 = 70, R_BADVADDR = 71, R_INDEX = 72, R_RANDOM = 73, R_CONTEXT = 74, R_EXCTYPE = 75,
  R_FCR30 = 76, R_FPSR = 77, R_ENTRYLO1 = 78, R_PAGEMASK = 79, R_WIRED = 80, R_COUNT = 81, R_COMPARE = 82,
  R_LLADDR = 83, R_WATCHLO = 84, R_WATCHHI = 85, R_ECC = 86, R_CACHEERR = 87, R_TAGLO = 88, R_TAGHI = 89,
  R_ERROREPC = 90, R_CONFIG = 91, R_XCONTEXT = 92,
};
constexpr uint64_t SAVED_K0_MARK = 0xBAD0BAD, SAVED_K1_MARK = 0xBAD1BAD;

struct Gpda {
  uint64_t magic, epc, at, v0, badvaddr, cause, sp, sr, exc, stack_mode, mode, vid, pid, notfirst, first_epc,
      return_addr, init_sp, fault_sp, regs, nofault, cache_err, err_epc;
};

Gpda& gen_pda(int vid);
uint64_t* excep_regs(int vid);

// This processor's number (the Corlan's processor-number register): its vid.
int cpuid();
