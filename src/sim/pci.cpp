/*
 * Gives one PCI slot its addresses and its path to memory. The configuration space and memory
 * window are computed from the bridge's base each time, so they follow the bridge. DMA first
 * resolves a PCI range through the bridge's direct map in dma_target, which all four transfer
 * methods call. It then moves data through Memory in 8-byte big-endian words. PciConfig puts a
 * slot's configuration registers at config_base, behind the bridge's PCI lane swap.
 */
#include "sim/pci.h"

#include "sim/memory.h"
#include "sim/pelmo.h"

namespace sim {

PciSlot::PciSlot(Pelmo& bridge, Memory& memory, unsigned slot) : bridge_(bridge), memory_(memory), slot_(slot) {}

uint64_t PciSlot::config_base() const { return bridge_.base() + pci::CONFIG_OFFSET + slot_ * pci::CONFIG_STRIDE; }

uint64_t PciSlot::window_base() const { return slot_ < pci::WINDOWS ? bridge_.base() + pci::WINDOW_OFFSET[slot_] : 0; }

// Each window runs to the next window's offset, and the last one runs to WINDOW_END; slot 2 gets
// 0x700000 - 0x600000 = 0x100000 bytes, and slot 3 gets 0x800000 - 0x700000.
uint64_t PciSlot::window_size() const {
  if (slot_ >= pci::WINDOWS) return 0;
  return (slot_ + 1 < pci::WINDOWS ? pci::WINDOW_OFFSET[slot_ + 1] : pci::WINDOW_END) - pci::WINDOW_OFFSET[slot_];
}

bool PciSlot::dma_target(uint64_t pci, uint64_t len, uint64_t& pa) const {
  // The whole range must lie inside PCI 0x80000000..0xFFFFFFFF; the offset into the map is then
  // added to the bridge's current direct-map base.
  if (pci < pci::DIRECT_MAP || pci + len > pci::DIRECT_MAP_END) return false;
  pa = pci - pci::DIRECT_MAP + bridge_.direct_map_base();
  // The last byte must not pass memory's top, and the first must be at or above MEM_BASE.
  return pa >= MEM_BASE && pa + len - 1 <= memory_.top();
}

bool PciSlot::dma_read(uint64_t pci, uint8_t* out, size_t n) const {
  uint64_t pa;
  if (!dma_target(pci, n, pa)) return false;
  // at starts at a value no aligned address can equal, so the first byte always fetches its word.
  uint64_t word = 0, at = ~0ull;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t a = pa + i;
    if ((a & ~7ull) != at) {
      at = a & ~7ull;
      if (!memory_.read(at, 8, word, 0)) return false;
    }
    // Byte k of a word sits in bits 8*(7-k), so offset 0 is the top byte: big-endian order.
    out[i] = static_cast<uint8_t>(word >> (8 * (7 - (a & 7))));
  }
  return true;
}

bool PciSlot::dma_write(uint64_t pci, const uint8_t* in, size_t n) const {
  uint64_t pa;
  if (!dma_target(pci, n, pa)) return false;
  size_t i = 0;
  while (i < n) {
    const uint64_t a = pa + i;
    // Aligned runs of 8 or more bytes go out as whole big-endian words; a ragged head or tail goes
    // out a byte at a time.
    if (!(a & 7) && n - i >= 8) {
      uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word = word << 8 | in[i + k];
      memory_.write(a, 8, word, 0);
      i += 8;
    } else {
      memory_.write(a, 1, in[i++], 0);
    }
  }
  return true;
}

bool PciSlot::dma_read64(uint64_t pci, uint64_t& value) const {
  uint64_t pa;
  return dma_target(pci, 8, pa) && memory_.read(pa, 8, value, 0);
}

bool PciSlot::dma_write64(uint64_t pci, uint64_t value) const {
  uint64_t pa;
  return dma_target(pci, 8, pa) && memory_.write(pa, 8, value, 0);
}

void PciSlot::drive_pin(bool level) const { bridge_.drive_pin(slot_, level); }

PciConfig::PciConfig(const char* name, const PciSlot& slot, std::span<const RegInfo> regs)
    : RegBlock(name, slot.config_base(), regs, RegLanes::PciSwap, RegUndefined::ReadsZero) {}

}  // namespace sim
