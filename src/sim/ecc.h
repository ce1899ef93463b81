// The memory's SEC-DED code: one check byte per doubleword, the XOR of the check-matrix columns
// of the set data bits. A syndrome is stored check ^ ecc(stored data).
#pragma once
#include <cstdint>

namespace sim {

// Column of data bit k (bit 0 = least significant bit of the doubleword).
extern const uint8_t kEccColumns[64];

uint8_t ecc_check(uint64_t data);

enum class SyndromeKind { None, DataBit, CheckBit, Uncorrectable };
struct SyndromeDecode {
  SyndromeKind kind;
  int bit;  // the data or check bit a correctable syndrome names
};
SyndromeDecode decode_syndrome(uint8_t syndrome);

}  // namespace sim
