// The primary caches' parity rules, as the model keeps them (even parity: the check bit is the
// XOR of the bits it covers, so zeroed arrays are consistent).
#pragma once
#include <cstdint>

// An instruction-cache word: 32 instruction bits and 4 predecode bits.
unsigned icache_word_parity(uint64_t word36);
// A primary tag: TagLo bits 31..1 and TagHi bits 3..0 (TagLo bit 0 holds the parity itself).
unsigned primary_tag_parity(uint32_t taglo, uint32_t taghi);
// A data-cache word: one parity bit per byte, bit 3 for the most significant byte.
unsigned dcache_word_parity(uint32_t word);
