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
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/description.h"
#include "sim/ram.h"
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

class Tavri final : public RegBlock {
public:
  Tavri(const GraphicsDesc& board, const Vexa& crossbar);

  bool read(uint64_t pa, unsigned width, uint64_t& value) override;
  bool write(uint64_t pa, unsigned width, uint64_t value) override;

  unsigned slot() const { return slot_; }
  bool brevik() const { return brevik_; }
  unsigned rasters() const { return rasters_; }

  // The RAMs, by the names faults use: tull0, tull1 (8192 x 24), palette (256 x 30: red 29..20,
  // green 19..10, blue 9..0), jorl3_sram (8192 x 16), jorl3_reg (20 x 16); the board's slot is
  // their instance.
  Ram* ram(const std::string& name);
  std::array<Ram*, 5> rams() { return {&tull_[0], &tull_[1], &palette_, &sram_, &jorl3_regs_}; }
  // The indexed register files behind the display-control-bus ports: the DAC's (its control
  // registers by index, DAC_ID, DAC_REV, and DAC_ADDRESS at 0x10000) and each PLIX's (control,
  // buffer selects, the main and overlay mode files); the board's slot is their instance.
  std::vector<RegBlock*> register_files();
  bool timing_running() const { return timing_running_; }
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
  unsigned dac_index() const { return static_cast<unsigned>(dac_.get(dac_address_)); }
  void set_dac_index(unsigned index) { dac_.set(dac_address_, index & 0xffff); }
  uint8_t reg8(uint64_t off) const { return static_cast<uint8_t>(get(static_cast<unsigned>(find(base() + off)))); }

  unsigned slot_;
  bool brevik_;
  unsigned rasters_;
  const Vexa& crossbar_;

  Ram tull_[2], palette_, sram_, jorl3_regs_;
  unsigned tull_addr_ = 0;
  unsigned palette_channel_ = 0;  // R, G, B
  RegBlock dac_;
  unsigned dac_address_;  // DAC_ADDRESS's row in the DAC's file
  uint8_t tull_rev_[2] = {0x03, 0x43};

  std::vector<std::unique_ptr<RegBlock>> plix_;  // PLIX0..7
  unsigned plix_present_;
  uint8_t plix_hi_ = 0, plix_lo_ = 0;
  uint32_t plix_revision_ = 1, plix_capacity_ = 1;

  uint16_t jorl3_config_ = 0x0001, jorl3_flags_ = 0;
  unsigned sram_ptr_ = 0;
  bool timing_running_ = false;
};

// Graphics-board faults (gfx.*), each naming its board by crossbar slot.
const FaultArea& graphics_faults();

struct DeviceBuild;
void build_tavri(DeviceBuild& b);

}  // namespace sim
