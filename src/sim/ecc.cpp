/*
 * Computes the check byte of a 64-bit doubleword and classifies a syndrome. A static table, built
 * once on first use, holds for each of the eight bytes and each of its 256 values the XOR of the
 * columns of its set bits, so a check byte is eight lookups XORed together. An inverse map from
 * column value to data bit lets decode_syndrome name a single flipped data bit.
 */
#include "sim/ecc.h"

#include <array>

namespace sim {

const uint8_t kEccColumns[64] = {
    0x13, 0x23, 0x43, 0x83, 0x2F, 0xF1, 0x0D, 0x07, 0xD0, 0x70, 0x4F, 0xF8, 0x61, 0x62, 0x64, 0x68,
    0x1C, 0x2C, 0x4C, 0x8C, 0x15, 0x25, 0x45, 0x85, 0x19, 0x29, 0x49, 0x89, 0x1A, 0x2A, 0x4A, 0x8A,
    0x51, 0x52, 0x54, 0x58, 0x91, 0x92, 0x94, 0x98, 0xA1, 0xA2, 0xA4, 0xA8, 0x31, 0x32, 0x34, 0x38,
    0x16, 0x26, 0x46, 0x86, 0x1F, 0xF2, 0x0B, 0x0E, 0xB0, 0xE0, 0x8F, 0xF4, 0xC1, 0xC2, 0xC4, 0xC8,
};

namespace {

// Per-byte tables: check contribution of byte i (bits 8i..8i+7) for each of its 256 values.
struct Tables {
  std::array<std::array<uint8_t, 256>, 8> byte;
  std::array<int8_t, 256> data_bit;  // syndrome -> data bit, or -1
  Tables() {
    for (int i = 0; i < 8; ++i)
      for (int v = 0; v < 256; ++v) {
        uint8_t c = 0;
        for (int b = 0; b < 8; ++b)
          if (v >> b & 1) c ^= kEccColumns[8 * i + b];
        byte[i][v] = c;
      }
    data_bit.fill(-1);
    // Entries that are not the column of any data bit stay -1, which decode_syndrome reports as
    // uncorrectable.
    for (int k = 0; k < 64; ++k) data_bit[kEccColumns[k]] = static_cast<int8_t>(k);
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

uint8_t ecc_check(uint64_t data) {
  const Tables& t = tables();
  uint8_t c = 0;
  for (int i = 0; i < 8; ++i) c ^= t.byte[i][(data >> (8 * i)) & 0xFF];
  return c;
}

SyndromeDecode decode_syndrome(uint8_t s) {
  if (s == 0) return {SyndromeKind::None, 0};
  // A syndrome with exactly one bit set names a check bit: 0x10 gives CheckBit 4.
  if ((s & (s - 1)) == 0) return {SyndromeKind::CheckBit, __builtin_ctz(s)};
  int k = tables().data_bit[s];
  if (k >= 0) return {SyndromeKind::DataBit, k};
  return {SyndromeKind::Uncorrectable, 0};
}

}  // namespace sim
