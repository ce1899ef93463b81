/*
 * Drives the current processor's caches through cache instructions run on the machine model. Every
 * operation goes through run_op, which wraps the model's cache_op in sim::retrying. Tag and data
 * transfers pass through TagLo, TagHi and ECC: stores set those registers before the instruction,
 * and loads read them after it. The flush and invalidate routines sweep index operations over half
 * a cache's size, touching both ways at each index so every line is reached, and end with a
 * barrier.
 */
#include "machine/cache.h"

#include <algorithm>
#include <atomic>

#include "machine/cpu.h"
#include "machine/internal.h"
#include "machine/machine.h"
#include "sim/cache.h"

namespace {

// cache_op's code for a selector: the secondary cache is cache 3 in the instruction.
uint32_t op_for(uint32_t type, int cache) { return type << 2 | (cache == CACHE_S ? 3u : static_cast<uint32_t>(cache)); }
// op_for combines these type fields with a cache number; for example, LOAD_TAG for CACHE_S gives 1
// << 2 | 3 = 0x07, INDEX_LOAD_TAG_S.
constexpr uint32_t LOAD_TAG = 1, STORE_TAG = 2, LOAD_DATA = 6, STORE_DATA = 7;

void run_op(uint32_t op, uint64_t addr) {
  sim::Machine& m = machine::the_machine();
  sim::retrying([&](uint64_t&, sim::Exception& e) { return m.cache_op(op, addr, e); });
}

// An address the caches may hold: xkphys with a cacheable attribute, or ckseg0.
bool cached_window(uint64_t addr) {
  // In xkphys, address bits 63..62 are 2 and bits 61..59 hold the cache coherency attribute; every
  // attribute except 2 and 7 counts as cached.
  if ((addr >> 62) == 2) {
    const unsigned cca = addr >> 59 & 7;
    return cca != 2 && cca != 7;
  }
  // Outside xkphys only ckseg0 counts; ckseg1 and mapped addresses are left alone.
  return addr >= 0xFFFFFFFF80000000ull && addr < 0xFFFFFFFFA0000000ull;
}

// Index operations on both ways of every line from addr over len bytes.
void index_sweep(uint32_t op, uint64_t addr, uint64_t len, uint64_t line) {
  for (uint64_t a = addr & ~(line - 1); a < addr + len; a += line) {
    run_op(op, a);
    // Bit 0 of an index address selects way 1.
    run_op(op, a | 1);
  }
}

}  // namespace

uint32_t cache_op(uint32_t op, uint64_t addr) {
  run_op(op, addr);
  // CH is read right after the instruction, so it shows whether this op hit.
  return get_sr() & SR_CH;
}

uint32_t load_tag(int cache, uint64_t addr, uint32_t tag[2]) {
  // TagLo and TagHi are read only after the instruction has filled them.
  run_op(op_for(LOAD_TAG, cache), addr);
  tag[0] = static_cast<uint32_t>(get_cp0(C0_TAGLO));
  tag[1] = static_cast<uint32_t>(get_cp0(C0_TAGHI));
  return static_cast<uint32_t>(get_cp0(C0_ECC));
}

void store_tag(int cache, uint64_t addr, uint32_t taglo, uint32_t taghi) {
  // Set first: the instruction copies these registers into the tag.
  set_cp0(C0_TAGLO, taglo);
  set_cp0(C0_TAGHI, taghi);
  run_op(op_for(STORE_TAG, cache), addr);
}

uint32_t load_cache_data(int cache, uint64_t addr, uint32_t word[2]) {
  run_op(op_for(LOAD_DATA, cache), addr);
  word[0] = static_cast<uint32_t>(get_cp0(C0_TAGLO));
  word[1] = static_cast<uint32_t>(get_cp0(C0_TAGHI));
  return static_cast<uint32_t>(get_cp0(C0_ECC));
}

void store_cache_data(int cache, uint64_t addr, const uint32_t word[2], uint32_t ecc) {
  // The ECC register is written too, because the data store takes its check bits from there.
  set_cp0(C0_TAGLO, word[0]);
  set_cp0(C0_TAGHI, word[1]);
  set_cp0(C0_ECC, ecc);
  run_op(op_for(STORE_DATA, cache), addr);
}

uint32_t get_cacheerr() { return static_cast<uint32_t>(get_cp0(C0_CACHEERR)); }
void set_ecc(uint32_t ecc) { set_cp0(C0_ECC, ecc); }

uint64_t barrier_load64(uint64_t addr) {
  run_op(CACHE_BARRIER, addr);
  const uint64_t v = reg_read64(addr);
  run_op(CACHE_BARRIER, addr);
  return v;
}

void flush_cache_range(uint64_t addr, uint64_t len) {
  if (!cached_window(addr) || !len) return;
  // Capped at half the data cache: with both ways swept at each index, that already reaches every
  // line, so a longer range would only repeat indexes. The instruction cache is swept over the
  // same length.
  const uint64_t primary = std::min<uint64_t>(len, dcache_size() / 2);
  index_sweep(INDEX_WB_INVALIDATE_D, addr, primary, sim::dcache::LINE);
  index_sweep(INDEX_INVALIDATE_I, addr, primary, sim::icache::LINE);
  // Skipped on a machine without a secondary cache, where scache_size is 0.
  if (const uint32_t s = scache_size()) index_sweep(INDEX_WB_INVALIDATE_S, addr, std::min<uint64_t>(len, s / 2), sim::scache::LINE);
  run_op(CACHE_BARRIER, addr);
}

void flush_cache() {
  const uint32_t s = scache_size();
  // Half of the largest cache from MEM_BASE visits each of its indexes once per way, so the whole
  // cache is written back.
  flush_cache_range(PHYS_TO_CACHED(sim::MEM_BASE), s ? s / 2 : dcache_size() / 2);
}

void invalidate_caches() {
  const uint64_t base = PHYS_TO_CACHED(sim::MEM_BASE);
  // Staged once before all three sweeps, since each store-tag op copies TagLo and TagHi into the
  // line.
  set_cp0(C0_TAGLO, 0);
  set_cp0(C0_TAGHI, 0);
  // Each cache is swept over half its own size, because the three sizes come from separate Config
  // fields.
  index_sweep(INDEX_STORE_TAG_I, base, icache_size() / 2, sim::icache::LINE);
  index_sweep(INDEX_STORE_TAG_D, base, dcache_size() / 2, sim::dcache::LINE);
  if (const uint32_t s = scache_size()) index_sweep(INDEX_STORE_TAG_S, base, s / 2, sim::scache::LINE);
  run_op(CACHE_BARRIER, base);
}
