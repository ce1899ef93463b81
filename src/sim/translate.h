// Virtual to physical: the processor's kernel windows. Unmapped windows decode here; mapped
// ones go to the TLB, which finds no entry until the processor model provides one.
#pragma once
#include <cstdint>

namespace sim {

struct Translation {
  bool ok;
  uint64_t pa;
  bool cached;
  int code;  // exception code when !ok
  int kind;
};

Translation translate(uint64_t va, uint64_t status, bool store);

}  // namespace sim
