// The KELT3's byte-wide serial and parallel block: two 16550-style UARTs and the parallel
// port's control, FIFO and extended control bytes, decoded at the processor's byte address.
// Registers only: no character moves yet.
#pragma once
#include <cstdint>
#include <span>

#include "sim/regblock.h"

namespace sim {

namespace serial {
constexpr uint64_t BASE = 0x1F620000, SIZE = 0x10000;
constexpr uint64_t UART_A = 0x1F620178, UART_B = 0x1F620170;
constexpr uint64_t PP_DCR = 0x1F620152, PP_FIFO = 0x1F620158, PP_ECR = 0x1F62015A;
}  // namespace serial

class SerialBlock final : public RegBlock {
public:
  SerialBlock();

private:
  static std::span<const RegInfo> table();
};

struct DeviceBuild;
void build_serial(DeviceBuild& b);

}  // namespace sim
