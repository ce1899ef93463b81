// The secondary cache's check code, as the model keeps it: SEC-DED, 9 check bits per 128-bit
// quadword. Each data bit has a distinct odd-weight column, so a single-bit error has a syndrome
// of odd weight and a double one an even, non-zero one.
#pragma once
#include <array>
#include <cstdint>

constexpr uint16_t SCACHE_ECC_MASK = 0x1FF;

// The check bits each data bit flips: index i is quadword bit i (bit 0 the least significant).
extern const std::array<uint16_t, 128> SCACHE_ECC_COLUMNS;

// `high` is the doubleword at the lower address (quadword bits 127..64).
uint16_t scache_ecc(uint64_t high, uint64_t low);
