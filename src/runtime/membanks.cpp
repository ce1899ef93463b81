/*
 * Decodes the Corlan's four memory-bank registers, read anew on every call, into each bank's size
 * and the bank that holds a main-memory offset.
 */
#include "runtime/membanks.h"

#include "firmware/layout.h"
#include "machine/machine.h"

namespace {

constexpr uint64_t CORLAN_MEMCFG0 = 0x0FF00020;
constexpr uint64_t MAIN_MEMORY = layout::MEM_BASE;
constexpr uint64_t BANK_UNIT = 32ull << 20;
constexpr int BANKS = 4;

// Bank n's 32-bit field: valid (bit 31), size in units less one (21..16), base in units (6..0).
uint32_t bank_field(int bank) { return reg_read32(PHYS_TO_UNCACHED(CORLAN_MEMCFG0 + 4 * bank)); }

}  // namespace

uint64_t mem_bank_size(int bank) {
  const uint32_t f = bank_field(bank);
  // Only valid banks count: a size field of 3 gives (3 + 1) * 32 MB = 128 MB.
  return f >> 31 ? (((f >> 16) & 0x3F) + 1) * BANK_UNIT : 0;
}

int mem_bank_of(uint64_t offset) {
  if (offset >= MAIN_MEMORY) offset -= MAIN_MEMORY;
  for (int bank = 0; bank < BANKS; ++bank) {
    const uint64_t size = mem_bank_size(bank), start = (bank_field(bank) & 0x7F) * BANK_UNIT;
    // Comparing offset - start against size cannot overflow as start + size could; the
    // lowest-numbered matching bank wins.
    if (size && offset >= start && offset - start < size) return bank;
  }
  return -1;
}
