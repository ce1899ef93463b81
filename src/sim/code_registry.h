// Synthetic code addresses. Host functions that the machine's software hands around as code
// addresses (launch functions, handlers) get 16-byte aligned addresses in the code window of
// main memory; any window alias of such an address reaches the same function. Nothing here
// ever turns an address into a host pointer by arithmetic: a lookup finds the registered entry.
#pragma once
#include <cstdint>
#include <typeinfo>

namespace sim {

class Cpu;

using AnyCode = void (*)();

constexpr uint64_t CODE_ALIGN = 16;

// Where the software keeps its code: the window's home (physical) and size. The machine learns
// it at power-on from whoever loaded the software.
struct CodeWindow {
  uint64_t home = 0;
  uint64_t size = 0;
};

// The offset of `fn` in the code window, registering it on first use. The same function with
// the same type always has the same offset.
uint64_t code_offset(AnyCode fn, const std::type_info& type, const CodeWindow& window);
// The function registered at `address` (any window: xkphys cached or uncached, or physical;
// in the window at `code_base` or at its home) with exactly this type, or nullptr.
AnyCode code_at(uint64_t address, uint64_t code_base, const CodeWindow& window, const std::type_info& type);

// The physical address in a virtual one, for the windows code can run from; ~0 for others.
uint64_t code_physical(uint64_t address);

// A call of host code through a synthetic address: PC takes the address (its window bits are
// the execution window), RA the caller's PC; all three registers come back on return.
class CodeFrame {
public:
  CodeFrame(Cpu& cpu, uint64_t pc);
  ~CodeFrame();
  CodeFrame(const CodeFrame&) = delete;
  CodeFrame& operator=(const CodeFrame&) = delete;

private:
  Cpu& cpu_;
  uint64_t pc_, ra_, sp_;
};

}  // namespace sim
