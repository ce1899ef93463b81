// Parity of the primary caches (even parity: the check bit is the XOR of the bits it covers,
// so zeroed arrays are consistent).
#pragma once
#include <cstdint>

namespace sim {

// An instruction-cache word: 32 instruction bits and 4 predecode bits.
constexpr unsigned icache_word_parity(uint64_t word36) { return __builtin_parityll(word36 & 0xFFFFFFFFFull); }

// A primary tag: TagLo bits 31..1 and TagHi bits 3..0 (TagLo bit 0 holds the parity itself).
constexpr unsigned primary_tag_parity(uint32_t taglo, uint32_t taghi) {
  return __builtin_parity(taglo & ~1u) ^ __builtin_parity(taghi & 0xFu);
}

// A data-cache word: one parity bit per byte, bit 3 for the most significant byte.
constexpr unsigned dcache_word_parity(uint32_t word) {
  unsigned p = 0;
  for (unsigned b = 0; b < 4; ++b) p |= static_cast<unsigned>(__builtin_parity((word >> (8 * b)) & 0xFF)) << b;
  return p;
}

}  // namespace sim
