// A Tavri graphics board in a crossbar port (or the Brevik stand-in: its identification only).
// The plain registers of the board window (widget block, host-interface set-up, DCB control,
// board-version straps, the DAC mode and colour-map revision bytes) sit on the register engine;
// the display-control-bus ports with side effects (indexed, auto-incrementing, two-stage) and the
// RAMs behind them are decoded here first, by exact offset and width. The 1-Wire master at
// +0x11098 is a device of its own, mapped over this window. With the board's link dead every
// access bus-errors.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/description.h"
#include "sim/regblock.h"
#include "sim/vexa.h"

namespace sim {

namespace tavri {
constexpr uint64_t WINDOW = 1ull << 24;
constexpr uint32_t WIDGET_ID = 0x2c003555, BREVIK_ID = 0x2c013555;
// Offsets from the board's window.
constexpr uint64_t WID_ID0 = 0x0, WID_ID = 0x4, WID_CONTROL = 0x20, FENN_CONFIG = 0x11000, DCB_LEVEL = 0x20100;
constexpr uint64_t DCB_CONTROL = 0x61000, BDVER0 = 0x72408, BDVER1 = 0x72488;
constexpr uint64_t TULL_ADDR = 0x70c30, TULL_DATA = 0x70d18, TULL0_READ = 0x71118, TULL1_READ = 0x71518;
constexpr uint64_t TULL0_REV = 0x71308, TULL1_REV = 0x71708;
constexpr uint64_t DAC_ADDR = 0x71810, DAC_ADDR_LO = 0x71811, DAC_DATA = 0x71910, DAC_MODE = 0x71988;
constexpr uint64_t PALETTE = 0x71890;
constexpr uint64_t PLIX_SELECT = 0x71c08, PLIX_INDEX = 0x71c88, PLIX_WORD = 0x71d00, PLIX_BUFSEL = 0x71d80;
constexpr uint64_t PLIX_MAIN_MODE = 0x71e00, PLIX_OVL_MODE = 0x71e80, TULL_MODE = 0x71f00;
constexpr uint64_t JORL3_SELECT = 0x72008, JORL3_INDEX = 0x72038, JORL3_DATA = 0x720b0;
constexpr uint64_t JORL3_SRAM = 0x72190, JORL3_SRAM64 = 0x72180;
constexpr unsigned JORL3_REGS = 20, MAX_PLIX = 8;
}  // namespace tavri

// One RAM of the board, with its cell and address-line faults. Cells hold `bits` bits.
class TavriRam {
public:
  TavriRam(const char* name, unsigned cells, unsigned bits, uint32_t seed);
  const char* name() const { return name_; }
  unsigned cells() const { return static_cast<unsigned>(data_.size()); }
  unsigned bits() const { return bits_; }
  uint32_t load(unsigned index) const;
  void store(unsigned index, uint32_t value);

  // Faults: data bits stuck in cells [first, first + count); an address line stuck; two shorted.
  void stick(unsigned first, unsigned count, unsigned bit, bool value);
  void stick_line(unsigned line, bool value);
  void short_lines(unsigned a, unsigned b, bool wired_or);

private:
  struct Stuck {
    unsigned first, count;
    uint32_t and_mask, or_mask;
  };
  struct Short {
    unsigned a, b;
    bool wired_or;
  };
  unsigned decode(unsigned index) const;
  uint32_t through_faults(unsigned cell, uint32_t value) const;

  const char* name_;
  unsigned bits_;
  std::vector<uint32_t> data_;
  std::vector<Stuck> stuck_;
  std::vector<Short> shorts_;
  uint32_t line_and_ = ~0u, line_or_ = 0;
};

class Tavri final : public RegBlock {
public:
  Tavri(const GraphicsDesc& board, const Vexa& crossbar);

  bool read(uint64_t pa, unsigned width, uint64_t& value) override;
  bool write(uint64_t pa, unsigned width, uint64_t value) override;

  unsigned slot() const { return slot_; }
  bool brevik() const { return brevik_; }
  unsigned rasters() const { return rasters_; }

  // The RAMs, by the names faults use: tull0, tull1 (8192 x 24), palette (256 x 30: red 29..20,
  // green 19..10, blue 9..0), jorl3_sram (8192 x 16), jorl3_reg (20 x 16).
  TavriRam* ram(const std::string& name);
  bool timing_running() const { return timing_running_; }

  // Faults beyond the RAMs.
  void dac_ignore_writes(unsigned index, uint8_t mask) { dac_keep_[index & 0xffff] |= mask; }
  void dac_address_ignore_writes(uint16_t mask) { dac_addr_keep_ |= mask; }
  // An identity value: tull0_rev, tull1_rev, dac_id, dac_rev, jorl3_config, bdver0, bdver1,
  // plix_revision, plix_capacity, plix_present; false for an unknown name.
  bool set_identity(const std::string& field, uint32_t value);

private:
  static std::span<const RegInfo> table(uint32_t id);
  static uint64_t mirror(const RegBlock& block, unsigned reg, uint64_t stored);
  bool port_read(uint64_t off, unsigned width, uint64_t& value);
  bool port_write(uint64_t off, unsigned width, uint64_t value);
  uint32_t plix_read(uint64_t off);
  void plix_write(uint64_t off, uint32_t value);
  void jorl3_index(uint32_t word);
  uint16_t jorl3_data();
  uint32_t palette_channel(bool write, uint32_t value);
  unsigned dac_index() const { return (dac_hi_ << 8) | dac_lo_; }
  uint8_t reg8(uint64_t off) const { return static_cast<uint8_t>(get(static_cast<unsigned>(find(base() + off)))); }

  unsigned slot_;
  bool brevik_;
  unsigned rasters_;
  const Vexa& crossbar_;

  TavriRam tull_[2], palette_, sram_, jorl3_regs_;
  unsigned tull_addr_ = 0;
  uint8_t dac_lo_ = 0, dac_hi_ = 0;
  unsigned palette_channel_ = 0;  // R, G, B
  std::vector<uint8_t> dac_regs_, dac_keep_;
  uint16_t dac_addr_keep_ = 0;
  uint8_t dac_id_ = 0x79, dac_rev_ = 1;
  uint8_t tull_rev_[2] = {0x03, 0x43};

  struct Plix {
    uint32_t control = 0, main_buf = 0, ovl_buf = 0;
    std::array<uint32_t, 32> main_mode{};
    std::array<uint32_t, 8> ovl_mode{};
  };
  std::array<Plix, tavri::MAX_PLIX> plix_{};
  unsigned plix_present_;
  uint8_t plix_hi_ = 0, plix_lo_ = 0;
  uint32_t plix_revision_ = 1, plix_capacity_ = 1;

  uint16_t jorl3_config_ = 0x0001, jorl3_flags_ = 0;
  unsigned sram_ptr_ = 0;
  bool timing_running_ = false;
};

// Graphics-board faults (gfx.*), each naming its board by crossbar slot.
const FaultArea& graphics_faults();

}  // namespace sim
