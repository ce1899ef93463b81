// The memory test suite: memtest and its twelve algorithms on the machine, the range it tests,
// the memory error report that names the failing module, and the bank geometry it decodes with.
#pragma once
#include <cstdint>

#include "firmware/layout.h"
#include "hwtests/mem/memalgo.h"
#include "runtime/membanks.h"
#include "runtime/numbers.h"

constexpr uint64_t CORLAN_MODE = 0x0FF00000;
constexpr uint64_t CORLAN_SYNC = 0x0FF60000;
constexpr uint64_t MEMTEST_MODE_BITS = 0x800F;  // set in CORLAN_MODE for the run
constexpr uint64_t MEM_START = layout::MEM_BASE;   // physical start of main memory
constexpr uint64_t MEMTEST_BASE = layout::KAV_END;  // above KAV's own 16 MB

// Diagnostic commands (argument count and vector of strings).
int64_t memtest(int argc, char** argv);
int64_t help_mem(int argc, char** argv);

// The default range above KAV's memory, then `text` when `args` is 2; -1 for too many arguments
// or a range that does not parse.
int mem_setup(int args, const char* name, const char* text, addr_range* range);
void mem_error(uint64_t addr, uint64_t expected, uint64_t actual, int width);
void mem_decode_error(uint64_t addr, uint64_t bad_bits);

// The sum of the banks' sizes (their geometry: runtime/membanks.h).
uint64_t mem_size();
// The 16 KB hole Knaizuk-Hartmann and Patterns skip: its low-32-bit start, or 0 for none.
uint64_t mem_hole();

// memtest's run error count.
void mem_run_errors_zero();
void mem_run_error();

// The algorithms on the machine, as memtest calls them. Address uniqueness and the walking bit
// arm their own fault hook: an exception ends them with a fail.
bool addr_uniq(const addr_range& range, int invert, int stop_on_first, memalgo::Reporter report);
bool walking_bit(const addr_range& range, int invert, int stop_on_first, memalgo::Reporter report);
bool Kh_l(uint64_t first, uint64_t last);
bool Fastmemtest_l(uint64_t first, uint64_t last, memalgo::Reporter report);
int64_t march_y(uint64_t first, uint64_t last);
int64_t march_x(uint64_t first, uint64_t last);
bool mats(uint64_t first, uint64_t last);
bool butterfly(uint64_t first, uint64_t last);
bool Altaccess_l(uint64_t first, uint64_t last);
bool March_l(uint64_t first, uint64_t last);
bool Movi_l(uint64_t first, uint64_t last);
bool Patterns_l(uint64_t first, uint64_t last, memalgo::Reporter report);
