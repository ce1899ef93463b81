// Virtual to physical: the processor's 64-bit kernel windows. Unmapped windows decode here;
// kuseg, xkuseg and xkseg go through the processor's TLB.
#pragma once
#include <cstdint>

namespace sim {

class Cpu;

// How an access is served: straight to memory or a device, or through the caches.
enum class Cca : uint8_t { UNCACHED, NONCOHERENT, COHERENT };

// The cache attribute of a CCA or TLB C value: 2 and 7 uncached, 4 and 5 coherent, the rest
// cacheable non-coherent.
Cca cca_of(unsigned c);

struct Translation {
  bool ok;
  uint64_t pa;
  Cca cca;
  int code;  // exception code when !ok
  int kind;
};

Translation translate(const Cpu& cpu, uint64_t va, bool store);

}  // namespace sim
