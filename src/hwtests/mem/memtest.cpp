/*
 * The memtest command picks one algorithm from a numbered table, or address uniqueness plus
 * walking bit when no number is given. It sets up the range above KAV's memory and refuses ranges
 * too small for Butterfly or Altaccess. Each run has CORLAN_MODE's test bits set and restored by a
 * guard, and a fault hook whose exception ends the command with -1. The result goes through
 * report_pass_fail with this thread's run error count. mem_error decodes a miscompare to a SIMM
 * and multiplexer; help_mem draws the slot layout those names refer to.
 */
#include "hwtests/mem/memtest.h"

#include <cstdlib>

#include "diag/msg.h"
#include "diag/report.h"
#include "hwtests/mem/altaccess.h"
#include "hwtests/mem/butterfly.h"
#include "machine/cache.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "runtime/fault.h"
#include "runtime/print.h"

namespace {

// memtest's error count for the run, each processor's own: -p runs memtest on both at once.
thread_local int32_t t_run_errors;

// CORLAN_MODE saved and the run's bits set for a scope; restored on every way out of it.
class MemtestModeGuard {
public:
  // The mode register is saved before it is modified, so the destructor or restore() can put back
  // the value it had before the run. Whatever PIO_REG_MOD_64 returns is added to this thread's run
  // error count.
  MemtestModeGuard() {
    msg_printf(TRACE, "Corlan Save Registers\n");
    saved_ = reg_read64(PHYS_TO_UNCACHED(CORLAN_MODE));
    t_run_errors += PIO_REG_MOD_64(CORLAN_MODE, MEMTEST_MODE_BITS, 1);
  }
  // This covers the exceptional path: a FaultTaken unwinding through memtest_run still restores
  // the register. After restore(), the flag stops a second write.
  ~MemtestModeGuard() {
    if (!restored_) reg_write64(PHYS_TO_UNCACHED(CORLAN_MODE), saved_);
  }
  MemtestModeGuard(const MemtestModeGuard&) = delete;
  MemtestModeGuard& operator=(const MemtestModeGuard&) = delete;
  void restore() {
    msg_printf(TRACE, "Corlan Restore Registers\n");
    reg_write64(PHYS_TO_UNCACHED(CORLAN_MODE), saved_);
    restored_ = true;
  }

private:
  uint64_t saved_ = 0;
  bool restored_ = false;
};

// announce takes the start and the length in bytes. run takes the range itself and its inclusive
// first and last byte.
struct MemtestEntry {
  const char* announce;
  bool (*run)(const addr_range& range, uint64_t first, uint64_t last);
};

// The index of each entry is the test number typed on the command line, matching the list memtest
// prints. Entries 10 (Movi) and 11 (Patterns) are in the table but not in that list.
constexpr MemtestEntry MEMTESTS[] = {
    {"Address Uniqueness Test, Base: 0x%x, Size: 0x%x bytes\n",
     [](const addr_range& r, uint64_t, uint64_t) { return addr_uniq(r, 0, 0, mem_error); }},
    {"Kh Test, Base: 0x%x, Size: 0x%x bytes\n", [](const addr_range&, uint64_t f, uint64_t l) { return Kh_l(f, l); }},
    {"Fast memory Test, Base: 0x%x, Size: 0x%x bytes\n",
     [](const addr_range&, uint64_t f, uint64_t l) { return Fastmemtest_l(f, l, mem_error); }},
    {"March Y Test, Base: 0x%x, Size: 0x%x bytes\n",
     [](const addr_range&, uint64_t f, uint64_t l) { return march_y(f, l) == 0; }},
    {"March X Test, Base: 0x%x, Size: 0x%x bytes\n",
     [](const addr_range&, uint64_t f, uint64_t l) { return march_x(f, l) == 0; }},
    {"Mats Test, Base: 0x%x, Size: 0x%x bytes\n", [](const addr_range&, uint64_t f, uint64_t l) { return mats(f, l); }},
    {"Butterfly Test, Base: 0x%x, Size: 0x%x bytes\n",
     [](const addr_range&, uint64_t f, uint64_t l) { return butterfly(f, l); }},
    {"Altaccess Test, Base: 0x%x, Size: 0x%x bytes\n",
     [](const addr_range&, uint64_t f, uint64_t l) { return Altaccess_l(f, l); }},
    {"March Test, Base: 0x%x, Size: 0x%x bytes\n",
     [](const addr_range&, uint64_t f, uint64_t l) { return March_l(f, l); }},
    {"Walking Bit Test, Base: 0x%x, Size: 0x%x bytes\n",
     [](const addr_range& r, uint64_t, uint64_t) { return walking_bit(r, 0, 0, mem_error); }},
    {"Movi Test, Base: 0x%x, Size: 0x%x bytes\n", [](const addr_range&, uint64_t f, uint64_t l) { return Movi_l(f, l); }},
    {"Patterns Test, Base: 0x%x, Size: 0x%x bytes\n",
     [](const addr_range&, uint64_t f, uint64_t l) { return Patterns_l(f, l, mem_error); }},
};
// Twelve entries, so any number from 12 up is refused.
constexpr int MEMTEST_COUNT = sizeof MEMTESTS / sizeof MEMTESTS[0];
// These must stay equal to the positions of those entries in MEMTESTS.
constexpr int ADDR_UNIQ = 0, BUTTERFLY = 6, ALTACCESS = 7, WALKING_BIT = 9;

// last is inclusive. Example: start 0x2000 with length 0x100 gives last 0x20FF, which the
// doubleword algorithms then round down to 0x20F8.
bool run_one(int n, const addr_range& r, uint64_t length) {
  msg_printf(VERBOSE, MEMTESTS[n].announce, r.start, length);
  return MEMTESTS[n].run(r, r.start, r.start + length - 1);
}

// Butterfly and Altaccess need a few words to walk; refused before anything is touched.
bool too_small(int n, uint64_t first, uint64_t last) {
  // first and last are copies here, so the rounding done by butterfly_ends does not reach the
  // range the test later gets.
  if (n == BUTTERFLY) return !memalgo::butterfly_ends(first, last);
  if (n == ALTACCESS) return !memalgo::altaccess_fits(first, last);
  return false;
}

// Runs test n (the default pair with none) with the mode bits set: true when it passed.
bool memtest_run(int n, bool default_pair, const addr_range& r, uint64_t length) {
  // Built before anything runs, so the mode bits cover every test in this call, including the
  // default pair.
  MemtestModeGuard mode;
  msg_printf(TRACE, "count+range.ra_base=%x\n", r.start + length);
  bool pass;
  if (default_pair) {
    pass = run_one(ADDR_UNIQ, r, length);
    // `&=` still runs the walking bit when address uniqueness failed.
    pass &= run_one(WALKING_BIT, r, length);
  } else if (n < 0) {
    con_printf("Incorrect selection of tests, try again\n");
    pass = false;
  } else {
    pass = run_one(n, r, length);
  }
  mode.restore();
  return pass;
}

}  // namespace

// t_run_errors is thread-local, so with -p each processor's run counts only its own errors.
void mem_run_errors_zero() { t_run_errors = 0; }
void mem_run_error() { ++t_run_errors; }

uint64_t mem_size() {
  uint64_t total = 0;
  // Four banks, summed whatever their individual sizes.
  for (int bank = 0; bank < 4; ++bank) total += mem_bank_size(bank);
  return total;
}

uint64_t mem_hole() {
  const uint64_t bank0 = mem_bank_size(0);
  // A hole exists only when bank 0 is exactly 1 GB or 2 GB. Its start is then bank 0's size, which
  // in_hole compares on the low 32 bits.
  return bank0 == 0x40000000 || bank0 == 0x80000000 ? bank0 : 0;
}

int mem_setup(int args, const char* name, const char* text, addr_range* range) {
  msg_printf(TRACE, "mem_setup: %s %s\n", name, text);
  range->start = PHYS_TO_UNCACHED(MEMTEST_BASE);
  const uint64_t size = mem_size();
  msg_printf(TRACE, "mem_setup: memsize = %lx\n", size);
  range->size = 4;
  // The default count is in 4-byte units, from MEMTEST_BASE to the end of memory measured from
  // MEM_START.
  range->count = static_cast<uint64_t>(static_cast<int32_t>((size - MEMTEST_BASE + MEM_START) / 4));
  msg_printf(TRACE, "Default: base=%x size=%x count=%x\n", range->start, range->size, range->count);
  // args counts the words after the command name. With 1, only a test number is given and the
  // default range stays; with 2, the second word replaces the range.
  if (args > 2 || (args == 2 && !parse_addr_range(text, 4, range))) {
    msg_printf(VERBOSE, "Incorrect argument list\n");
    msg_printf(ERROR, "usage: %s [beginaddr:endaddr|beginaddr#size]\n", name);
    return -1;
  }
  msg_printf(TRACE, "Updated: base=%x count=%x size=%x\n", range->start, range->count, range->size);
  return 0;
}

void mem_error(uint64_t addr, uint64_t expected, uint64_t actual, int width) {
  static const char* const formats[] = {
      "Address: 0x%x, Expected: 0x%02x, Actual: 0x%02x, XOR: 0x%02x\n",
      "Address: 0x%x, Expected: 0x%04x, Actual: 0x%04x, XOR: 0x%04x\n",
      "Address: 0x%x, Expected: 0x%08x, Actual: 0x%08x, XOR: 0x%08x\n",
      "Address: 0x%x, Expected: 0x%016x, Actual: 0x%016x, XOR: 0x%016x\n",
  };
  // For a narrow width the flipped bits are moved into the unit's lane before decoding. Width 4 at
  // offset 0 shifts by 32 and at offset 4 by 0, so offset 0 is the most significant lane. The
  // format index is width / 2 below 8: width 1, 2 and 4 give 0, 1 and 2.
  const uint64_t bad = expected ^ actual;
  msg_printf(ERROR, formats[width < 8 ? width / 2 : 3], addr, expected, actual, bad);
  // A narrow unit's bits sit in its lane of the doubleword, which decides the multiplexer.
  mem_decode_error(addr, width < 8 ? bad << 8 * (8 - width - (addr & 7)) : bad);
}

void mem_decode_error(uint64_t addr, uint64_t bad_bits) {
  // Only the low 40 bits of the uncached address are taken as the physical address.
  const uint64_t physical = addr & 0xFFFFFFFFFFull;
  const int bank = mem_bank_of(physical);
  msg_printf(TRACE, "Physical addr: %x, Bank: %x, Bad bits: 0x%x\n", physical, bank, bad_bits);
  // Address bit 3 picks the even or odd doubleword of a bank's pair. Example: bank 1, odd
  // doubleword gives S4, as in help_mem's diagram.
  con_printf("** Check SIMM S%d ", static_cast<int>((addr >> 3) & 1) + 2 * bank + 1);
  // The lowest group with a bad bit wins: bits 0–17 give BX1, 18–31 BX2, 32–49 BX3 and 50–63 BX4.
  // Zero bad bits name no multiplexer.
  const int mux = bad_bits & 0x3FFFF                ? 1
                  : bad_bits & 0xFFFC0000ull        ? 2
                  : bad_bits & 0x3FFFF00000000ull   ? 3
                  : bad_bits & 0xFFFC000000000000ull ? 4
                                                     : 0;
  if (mux) con_printf("or mux BX%d\n", mux);
  else con_printf("\n");
}

int64_t memtest(int argc, char** argv) {
  t_run_errors = 0;
  msg_printf(VERBOSE, "From shortest to longest:\n");
  msg_printf(VERBOSE, "--AddrUniq=0, Kh=1, FastTest=2, MarchY=3, MarchX=4,\n");
  msg_printf(VERBOSE, "--Mats=5, Butterfly=6, AltAccess=7, March=8, WalkingBit=9\n");
  msg_printf(VERBOSE, "--no argument = Addruniq & WalkingBit\n");
  // No argument gives 0, but argc 1 runs the default pair instead. Text that does not parse as a
  // number also gives 0.
  const int n = argc > 1 ? static_cast<int32_t>(std::strtol(argv[1], nullptr, 10)) : 0;
  if (n >= MEMTEST_COUNT) {
    con_printf("Incorrect selection of tests, try again\n");
    return 1;
  }
  flush_cache();
  addr_range range;
  // The range text is passed only when there are exactly two arguments.
  if (mem_setup(argc - 1, argv[0], argc == 3 ? argv[2] : "", &range) == -1) return -1;
  const uint64_t length = range.count * range.size;
  // Only checked when a test number was given; the default pair has no minimum here.
  if (argc > 1 && too_small(n, range.start, range.start + length - 1)) {
    msg_printf(ERROR, "Range too small for this test\n");
    return 1;
  }
  bool pass;
  try {
    // The hook is armed only for the run. On FaultTaken the mode guard has already restored
    // CORLAN_MODE during unwinding, before eret_return and the fault report.
    FaultHook hook;
    pass = memtest_run(n, argc == 1, range, length);
  } catch (const FaultTaken&) {
    eret_return();
    show_caught_fault();
    return -1;
  }
  // A pass reports the run error count, which can be nonzero; a fail always reports 1.
  return report_pass_fail(&test_code_table[TC_MEMORY], pass ? t_run_errors : 1);
}

int64_t help_mem(int, char**) {
  static const char* const diagram[] = {
      "     e|  o|    e|  o|    e|  o|    e|  o|", "     v|  d|    v|  d|    v|  d|    v|  d|",
      "     e|  d|    e|  d|    e|  d|    e|  d|", "     n|   |    n|   |    n|   |    n|   |",
      "      |   |     |   |     |   |     |   |", "     d|  d|    d|  d|    d|  d|    d|  d|",
      "     w|  w|    w|  w|    w|  w|    w|  w|", "     o|  o|    o|  o|    o|  o|    o|  o|",
      "     r|  r|    r|  r|    r|  r|    r|  r|", "     d|  d|    d|  d|    d|  d|    d|  d|",
      "      |   |     |   |     |   |     |   |", "      |   |     |   |     |   |     |   |",
      "      |   |     |   |     |   |     |   |", "     S1  S2    S3  S4    S5  S6    S7  S8",
      "     Bank 0    Bank 1    Bank 2    Bank 3", "                                         ",
      "-----------------------------------------", "          I/O connectors                 ",
      "                                         ", " NOTE: install memory in pairs of S1&S2, ",
      "       then S3&S4, etc.                  ",
  };
  con_printf("+-------------------------------------------------+\n");
  // Each diagram line is left-justified in a 40-column field so that the box's right edge lines
  // up.
  for (const char* line : diagram) con_printf("|    %-40s    |\n", line);
  con_printf("+-------------------------------------------------+\n");
  return 0;
}
