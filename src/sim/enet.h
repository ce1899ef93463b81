// The KELT3's ethernet block behind its registers: the transmit and receive DMA engines, which
// reach memory through the base Pelmo's direct map, the MII management interface, the PHY at
// MII address 1 (identification, autonegotiation, link, loopback) and what is plugged into the
// connector. Passive like every device: it catches up to the machine clock whenever one of the
// KELT3's registers is accessed and at every wait, so frames leave and arrive at their bit times.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/pci.h"
#include "sim/regblock.h"

namespace sim {

class Kelt3Misc;

namespace enet {
constexpr uint64_t EMCR = 0x1F6000F0, EISR = 0x1F6000F4, EIER = 0x1F6000F8;
constexpr uint64_t ERBR_H = 0x1F600100, ERBR_L = 0x1F600104, ERCIR = 0x1F60010C, ERPIR = 0x1F600110;
constexpr uint64_t ETCSR = 0x1F600118, ETBR_H = 0x1F600128, ETBR_L = 0x1F60012C, ETCIR = 0x1F600130,
                   ETPIR = 0x1F600134;
constexpr uint64_t EMAR_H = 0x1F600138, EMAR_L = 0x1F60013C, MICR = 0x1F600148, MII_READ = 0x1F60014C,
                   MII_WRITE = 0x1F600150;
constexpr uint64_t PCI_ERR_ADDR_L = 0x1F600014, PCI_ERR_ADDR_H = 0x1F600018;
constexpr uint64_t EMCR_RESET = 1u << 31, EMCR_INTERNAL_LOOPBACK = 1u << 17, EMCR_RX_ON = 1u << 14,
                   EMCR_TX_ON = 1u << 13;
constexpr uint64_t EISR_TX_EMPTY = 1u << 16, EISR_RX_DROPPED = 1u << 0, EISR_RX_ABORT = 1u << 1,
                   EISR_TX_ABORT = 1u << 2;
constexpr uint64_t ETCSR_NO_TX_CLOCK = 1u << 31;
constexpr uint64_t MICR_READ = 1u << 10;
constexpr unsigned PHY_ADDRESS = 1;
// PCI masters named in PCI_ERR_ADDR_L bits 4..1.
enum Master : unsigned { TX_DESCRIPTOR = 8, TX_BUFFER = 9, RX_RING = 11, RX_BUFFER = 12 };
}  // namespace enet

// The ethernet path's faults (enet.*); a healthy path has the defaults.
struct EnetFaults {
  bool no_plug = false;        // nothing on the connector: external frames vanish, no link
  bool no_link = false;        // the PHY never brings a link up (autonegotiation nor forced)
  bool phy_silent = false;     // nothing answers on MDIO: reads 0xffff, writes lost
  bool no_tx_clock = false;    // the PHY gives no transmit clock: only internal loopback sends
  bool tx_dma_writes = false;  // the transmit buffer fetch writes the FIFO out instead of reading
  int rx_bit = -1;             // a receive data line (bit of every byte through the MII) stuck
  int rx_bit_value = 0;
  int64_t drop_frame = -1;     // this frame after each reset of the block (from 0) is lost
  int64_t corrupt_offset = -1; // this byte of every received frame arrives XORed with corrupt_xor
  uint8_t corrupt_xor = 0;
};

// The PHY on MII address 1, with its link partner: a loopback plug or cable unless a fault
// takes it away. Its 32 registers are an indexed file on the register engine (register n at
// 2n), so reg.* faults reach each of them (block = "PHY"). Times are machine microseconds.
class EnetPhy final : public RegBlock {
public:
  EnetPhy();
  // A management read or write of register `reg`.
  uint16_t mdio_read(unsigned reg, uint64_t now);
  void mdio_write(unsigned reg, uint16_t value, uint64_t now);
  // Whether the link partner can answer: set from the faults when the machine is built.
  void set_partner(bool present) {
    partner_ = present;
    if (!present) link_at_ = NEVER;
  }

  bool loopback() const { return get(0) & LOOPBACK; }
  bool link_up(uint64_t now);
  unsigned rate_mbps(uint64_t now);

private:
  static constexpr uint16_t RESET = 0x8000, LOOPBACK = 0x4000, SPEED_100 = 0x2000, AN_ENABLE = 0x1000,
                            AN_RESTART = 0x0200, FULL_DUPLEX = 0x0100;
  static constexpr uint16_t STATUS = 0x7809, AN_COMPLETE = 0x20, LINK = 0x04;
  static constexpr uint64_t RESET_US = 500, AN_US = 300'000, FORCED_LINK_US = 50'000;
  static constexpr uint64_t NEVER = ~0ull;

  static std::span<const RegInfo> table();
  static uint64_t control_value(const RegBlock& block, unsigned reg, uint64_t stored);
  static uint64_t status_value(const RegBlock& block, unsigned reg, uint64_t stored);
  static uint64_t control_write(RegBlock& block, unsigned reg, uint64_t old, uint64_t next);
  static void control_written(RegBlock& block, unsigned reg, uint64_t old, uint64_t value);
  void reset(uint64_t now);
  void restart_link(uint64_t now);
  void settle(uint64_t now);

  uint16_t status_ = 0;  // register 1's autonegotiation-complete and link bits
  uint64_t now_ = 0;     // the time of the access being served
  uint64_t reset_until_ = 0, link_at_ = NEVER;
  bool partner_ = true, was_reset_ = false, restart_ = false;
};

class Ethernet {
public:
  Ethernet(Kelt3Misc& regs, const Clock& clock);
  // The KELT3's PCI slot, which DMA goes through and whose pin the block drives (none: DMA
  // master-aborts).
  void connect(const PciSlot* slot) { slot_ = slot; }

  // With the bus lock held: brings the engines to the machine's time.
  void catch_up();
  // After a write of the KELT3 register at `pa`, which now holds `value` (bus lock held).
  void written(uint64_t pa, uint64_t value);

  EnetFaults& faults() { return faults_; }
  // Applies what the faults change at build time (the TX clock bit, the link partner).
  void faults_changed();
  EnetPhy& phy() { return phy_; }

private:
  enum class Path { Internal, PhyLoopback, External };
  uint32_t reg(uint64_t pa) const;
  void put(uint64_t pa, uint64_t value);
  void set_status(uint64_t bits);
  void reset_block();
  void mii_command(uint64_t micr);
  bool tx_ready() const;
  Path path() const;
  bool start_frame(uint64_t at_ns);
  void finish_frame();
  void receive(std::vector<uint8_t> frame, Path path);
  bool dma(bool (PciSlot::*access)(uint64_t, uint64_t&) const, uint64_t pci, uint64_t& word) const {
    return slot_ && (slot_->*access)(pci, word);
  }
  void master_abort(uint64_t pci, enet::Master master, uint64_t eisr_bit);
  void update_pin();

  Kelt3Misc& regs_;
  const Clock& clock_;
  const PciSlot* slot_ = nullptr;
  EnetPhy phy_;
  EnetFaults faults_;

  uint64_t tx_time_ns_ = 0;     // the transmitter is current to this time
  bool in_flight_ = false;       // a frame is on the wire until frame_end_ns_
  uint64_t frame_end_ns_ = 0;
  bool tx_stopped_ = false, rx_stopped_ = false;  // a master abort stops an engine until reset
  int64_t frames_ = 0;           // frames sent since the block's reset
  std::vector<uint8_t> fifo_;    // the transmit FIFO: the last frame fetched
  bool pin_ = false;
};

struct DeviceBuild;
void build_enet(DeviceBuild& b);
// The ethernet path's fault kinds (enet.*).
const FaultArea& ethernet_faults();

}  // namespace sim
