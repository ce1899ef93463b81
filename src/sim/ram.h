// A RAM of a device (memory-mapped or behind ports), a building block of the register engine
// with one fault family for every RAM: data bits stuck in a run of cells, address lines stuck or
// shorted, dead cells. A device owns its RAMs and names them; faults find a RAM by its name and
// its device's instance (the slot of a board). Main memory keeps its own model (ECC, banks).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/faults.h"

namespace sim {

class Ram {
public:
  // Cells hold `bits` bits (up to 32); power-up contents are a fixed pseudo-random fill from `seed`.
  Ram(const char* name, unsigned instance, unsigned cells, unsigned bits, uint32_t seed);
  const char* name() const { return name_; }
  unsigned instance() const { return instance_; }
  unsigned cells() const { return static_cast<unsigned>(data_.size()); }
  unsigned bits() const { return bits_; }
  // The address lines a cell index crosses.
  unsigned address_lines() const;
  uint32_t load(unsigned index) const;
  void store(unsigned index, uint32_t value);

  // Faults: data bits stuck in cells [first, first + count); an address line stuck; two shorted;
  // cells that store nothing and read `value`.
  void stick(unsigned first, unsigned count, unsigned bit, bool value);
  void stick_line(unsigned line, bool value);
  void short_lines(unsigned a, unsigned b, bool wired_or);
  void kill(unsigned first, unsigned count, uint32_t value);

private:
  struct Run {
    unsigned first, count;
    uint32_t and_mask, or_mask;
    bool dead;
  };
  struct Short {
    unsigned a, b;
    bool wired_or;
  };
  unsigned decode(unsigned index) const;
  uint32_t through_faults(unsigned cell, uint32_t value) const;
  uint32_t mask() const { return bits_ >= 32 ? ~0u : (1u << bits_) - 1; }

  const char* name_;
  unsigned instance_;
  unsigned bits_;
  std::vector<uint32_t> data_;
  std::vector<Run> runs_;
  std::vector<Short> shorts_;
  uint32_t line_and_ = ~0u, line_or_ = 0;
};

// The RAM fault family (ram.*), for every RAM a device declares.
const FaultArea& ram_faults();

}  // namespace sim
