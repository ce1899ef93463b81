// The caches' check codes. Primary caches: even parity (the check bit is the XOR of the bits it
// covers, so zeroed arrays are consistent). Secondary cache: SEC-DED, 9 check bits per 128-bit
// quadword; each data bit has a distinct odd-weight column (all weight-3 columns, then weight-5
// ones, in numeric order), so a single-bit error has a syndrome of odd weight and a double one
// an even, non-zero one.
#pragma once
#include <array>
#include <cstdint>

namespace isa {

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

constexpr unsigned SCACHE_ECC_BITS = 9;
constexpr uint16_t SCACHE_ECC_MASK = 0x1FF;

constexpr std::array<uint16_t, 128> scache_ecc_columns() {
  std::array<uint16_t, 128> cols{};
  unsigned n = 0;
  for (int weight : {3, 5})
    for (unsigned v = 0; v < 512 && n < cols.size(); ++v)
      if (__builtin_popcount(v) == weight) cols[n++] = static_cast<uint16_t>(v);
  return cols;
}

// The check bits each data bit flips: index i is quadword bit i (bit 0 the least significant).
inline constexpr std::array<uint16_t, 128> SCACHE_ECC_COLUMNS = scache_ecc_columns();

// `high` is the doubleword at the lower address (quadword bits 127..64).
constexpr uint16_t scache_ecc(uint64_t high, uint64_t low) {
  uint16_t e = 0;
  for (unsigned i = 0; i < 64; ++i) {
    if (low >> i & 1) e ^= SCACHE_ECC_COLUMNS[i];
    if (high >> i & 1) e ^= SCACHE_ECC_COLUMNS[64 + i];
  }
  return e;
}

}  // namespace isa
