// The secondary cache's check code: SEC-DED, 9 check bits per 128-bit quadword. Each data bit
// has a distinct odd-weight column (all weight-3 columns, then weight-5 ones, in numeric order),
// so a single-bit error has a syndrome of odd weight and a double one an even, non-zero one.
#pragma once
#include <array>
#include <cstdint>

namespace sim {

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

}  // namespace sim
