// The PCI side of a Pelmo: slots 0..7 behind each bridge, each with a configuration space at
// B + 0x20000 + d * 0x1000 and (slots 0..3) a memory window, reached through the bridge's byte-
// lane swap; bus-master DMA through the bridge's direct map, where a PCI address outside the
// map, or memory that is not there, master-aborts (no memory touched, never a host access); and
// an interrupt pin per slot on the bridge's pins. Every PCI device model stands on one PciSlot.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/regblock.h"

namespace sim {

class Memory;
class Pelmo;

namespace pci {
constexpr uint64_t CONFIG_OFFSET = 0x20000, CONFIG_STRIDE = 0x1000, CONFIG_SIZE = 0x1000;
constexpr unsigned SLOTS = 8, WINDOWS = 4;
constexpr uint64_t WINDOW_OFFSET[WINDOWS] = {0x200000, 0x400000, 0x600000, 0x700000};
constexpr uint64_t WINDOW_END = 0x800000;  // the last window runs to here
constexpr uint64_t DIRECT_MAP = 0x80000000, DIRECT_MAP_END = 0x100000000;
// The standard header: identification, command and status, class and revision.
constexpr uint64_t ID = 0x00, COMMAND = 0x04, STATUS = 0x06, CLASS_REV = 0x08, CACHE_LINE = 0x0C, LATENCY = 0x0D;
constexpr uint64_t STATUS_SIG_MST_ABRT = 1u << 13;  // of the 16-bit status (bit 29 of the word at 4)
}  // namespace pci

// One slot of a bridge: where its device's spaces sit, and the device's way to memory and to
// its interrupt pin.
class PciSlot {
public:
  PciSlot(Pelmo& bridge, Memory& memory, unsigned slot);

  unsigned slot() const { return slot_; }
  uint64_t config_base() const;
  // The slot's memory window (slots 0..3): its physical base and size.
  uint64_t window_base() const;
  uint64_t window_size() const;

  // Bus-master DMA: false (nothing moved) where the range master-aborts.
  bool dma_read(uint64_t pci, uint8_t* out, size_t n) const;
  bool dma_write(uint64_t pci, const uint8_t* in, size_t n) const;
  // Big-endian 64-bit words (descriptors, ring entries, status words).
  bool dma_read64(uint64_t pci, uint64_t& value) const;
  bool dma_write64(uint64_t pci, uint64_t value) const;
  // The physical address a PCI range reaches through the direct map; false where it master-aborts.
  bool dma_target(uint64_t pci, uint64_t len, uint64_t& pa) const;

  // The slot's interrupt line, on the bridge pin of the same number.
  void drive_pin(bool level) const;

private:
  Pelmo& bridge_;
  Memory& memory_;
  unsigned slot_;
};

// A configuration space on the register engine, its registers described at PCI offsets behind
// the bridge's lane swap (RegLanes::PciSwap); offsets it does not describe read 0 and ignore
// writes. The standard header's rows, for a device whose header is plain.
class PciConfig : public RegBlock {
public:
  PciConfig(const char* name, const PciSlot& slot, std::span<const RegInfo> regs);
};

// Identification and class words read only; command storage; status write-one-to-clear; cache
// line and latency storage. `id`, `command` and `class_rev` are the healthy values.
constexpr std::array<RegInfo, 6> pci_header(uint32_t id, uint16_t command, uint32_t class_rev) {
  return {{
      {.name = "PCI_ID", .at = pci::ID, .width = 4, .reset = id},
      {.name = "PCI_COMMAND", .at = pci::COMMAND, .width = 2, .reset = command, .writable = 0xffff},
      {.name = "PCI_STATUS", .at = pci::STATUS, .width = 2, .w1c = 0xffff},
      {.name = "PCI_CLASS_REV", .at = pci::CLASS_REV, .width = 4, .reset = class_rev},
      {.name = "PCI_CACHE_LINE", .at = pci::CACHE_LINE, .width = 1, .writable = 0xff},
      {.name = "PCI_LATENCY", .at = pci::LATENCY, .width = 1, .writable = 0xff},
  }};
}

}  // namespace sim
