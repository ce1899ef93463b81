/*
 * Builds the serial block's register table once and puts the block on the bus, so every byte of
 * the KELT3 serial window follows the generic register rules: described bytes store only their
 * writable bits, and the rest of the window reads zero and ignores writes.
 */
#include "sim/serial.h"

#include <memory>
#include <vector>

#include "sim/devices.h"

namespace sim {

namespace {

constexpr RegInfo byte(const char* name, uint64_t pa, uint64_t writable, uint64_t reset = 0) {
  // Offsets are relative to serial::BASE, so the byte at 0x1F620170 becomes row offset 0x170.
  return {.name = name, .at = pa - serial::BASE, .width = 1, .reset = reset, .writable = writable};
}

// A UART's eight bytes: receive/transmit, interrupt enable, interrupt identification, line
// control, modem control, line status (transmitter empty), modem status, scratch.
struct UartByte {
  uint64_t writable, reset;
};
// RBR, IIR, LSR and MSR have no writable bits, so writes leave them at their reset values.
constexpr UartByte UART[8] = {{0, 0}, {0xff, 0}, {0, 0x01}, {0xff, 0}, {0xff, 0}, {0, 0x60}, {0, 0}, {0xff, 0}};
constexpr const char* UART_B_NAMES[8] = {"DU_SIO_UB_RBR", "DU_SIO_UB_IER", "DU_SIO_UB_IIR", "DU_SIO_UB_LCR",
                                         "DU_SIO_UB_MCR", "DU_SIO_UB_LSR", "DU_SIO_UB_MSR", "DU_SIO_UB_SCRPAD"};
constexpr const char* UART_A_NAMES[8] = {"DU_SIO_UA_RBR", "DU_SIO_UA_IER", "DU_SIO_UA_IIR", "DU_SIO_UA_LCR",
                                         "DU_SIO_UA_MCR", "DU_SIO_UA_LSR", "DU_SIO_UA_MSR", "DU_SIO_UA_SCRPAD"};

}  // namespace

std::span<const RegInfo> SerialBlock::table() {
  static const std::vector<RegInfo> regs = [] {
    std::vector<RegInfo> v = {
        byte("DU_SIO_PP_DCR", serial::PP_DCR, 0x3f),
        byte("DU_SIO_PP_FIFO", serial::PP_FIFO, 0, 0xff),
        byte("DU_SIO_PP_ECR", serial::PP_ECR, 0xfc, 0x15),
    };
    // Rows go in address order (parallel-port bytes, then UART B, then UART A), because the block
    // rejects an unsorted table.
    for (unsigned i = 0; i < 8; ++i) v.push_back(byte(UART_B_NAMES[i], serial::UART_B + i, UART[i].writable, UART[i].reset));
    for (unsigned i = 0; i < 8; ++i) v.push_back(byte(UART_A_NAMES[i], serial::UART_A + i, UART[i].writable, UART[i].reset));
    return v;
  }();
  return regs;
}

SerialBlock::SerialBlock()
    : RegBlock("KELT3 serial", serial::BASE, table(), RegLanes::Natural, RegUndefined::ReadsZero) {}

void build_serial(DeviceBuild& b) {
  SerialBlock& s = b.devices.add("serial", 0, std::make_unique<SerialBlock>());
  b.bus.map(serial::BASE, serial::SIZE, &s);
  b.devices.add_registers(s);
}

}  // namespace sim
