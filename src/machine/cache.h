// The machine interface to the current processor's caches: cache instructions, the tag and data
// arrays through TagLo/TagHi/ECC, CacheErr, and the flush and invalidate routines.
#pragma once
#include <cstdint>

// Cache selectors of load_tag, store_tag, load_cache_data and store_cache_data.
constexpr int CACHE_I = 0, CACHE_D = 1, CACHE_S = 2;

// Cache instruction operations: type << 2 | cache (0 I, 1 D, 3 S).
constexpr uint32_t INDEX_INVALIDATE_I = 0x00, INDEX_WB_INVALIDATE_D = 0x01, INDEX_WB_INVALIDATE_S = 0x03;
constexpr uint32_t INDEX_LOAD_TAG_I = 0x04, INDEX_LOAD_TAG_D = 0x05, INDEX_LOAD_TAG_S = 0x07;
constexpr uint32_t INDEX_STORE_TAG_I = 0x08, INDEX_STORE_TAG_D = 0x09, INDEX_STORE_TAG_S = 0x0B;
constexpr uint32_t HIT_INVALIDATE_I = 0x10, HIT_INVALIDATE_D = 0x11, HIT_INVALIDATE_S = 0x13;
constexpr uint32_t CACHE_BARRIER = 0x14, HIT_WB_INVALIDATE_D = 0x15, HIT_WB_INVALIDATE_S = 0x17;
constexpr uint32_t INDEX_LOAD_DATA_I = 0x18, INDEX_LOAD_DATA_D = 0x19, INDEX_LOAD_DATA_S = 0x1B;
constexpr uint32_t INDEX_STORE_DATA_I = 0x1C, INDEX_STORE_DATA_D = 0x1D, INDEX_STORE_DATA_S = 0x1F;

// One cache instruction at `addr`: index forms take set, word and way (bit 0) from its bits;
// hit forms look it up. Returns Status & 0x40000 (CH: whether a hit form hit).
uint32_t cache_op(uint32_t op, uint64_t addr);

// Tags and data through TagLo (word[0]) and TagHi (word[1]); the loads return the ECC register
// (data: the word's parity, or the secondary quadword's ECC).
uint32_t load_tag(int cache, uint64_t addr, uint32_t tag[2]);
void store_tag(int cache, uint64_t addr, uint32_t taglo, uint32_t taghi);
uint32_t load_cache_data(int cache, uint64_t addr, uint32_t word[2]);
void store_cache_data(int cache, uint64_t addr, const uint32_t word[2], uint32_t ecc);

uint32_t get_cacheerr();
void set_ecc(uint32_t ecc);

// A cache barrier, one 64-bit load, a barrier.
uint64_t barrier_load64(uint64_t addr);

// Writes back and invalidates the lines a cached range may occupy (other addresses: nothing):
// both primary data ways and the instruction cache over at most half the data cache, then both
// secondary ways, then a barrier.
void flush_cache_range(uint64_t addr, uint64_t len);
// The same from PHYS_TO_CACHED(0x20000000) over half the secondary (or, without one, the data) cache.
void flush_cache();
// Zero tags in every line of every cache: dirty data are dropped.
void invalidate_caches();
