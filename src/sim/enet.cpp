/*
 * Models the KELT3 ethernet: a PHY register file with a timed reset and link bring-up, and a MAC
 * whose transmit engine walks a descriptor ring in simulated wire time and loops each sent frame
 * back into the receive ring. catch_up runs after register writes and at waits. It starts a frame
 * by reading its descriptor to compute when the frame ends, and only once the clock passes that
 * time does it fetch the buffer, hand the frame to receive and advance ETCIR. Receive filters on
 * the station or broadcast address and writes the frame, then its status words, through the PCI
 * slot. A master abort records the first failing address and stops its engine until a block reset,
 * and the enet.* faults alter each of these steps.
 */
#include "sim/enet.h"

#include <algorithm>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/kelt3.h"
#include "sim/devices.h"
#include "sim/pci.h"
#include "sim/pelmo.h"

namespace sim {

namespace {

// Ring indexes are byte offsets that wrap through the masks: the transmit index steps by 128
// (0xff80 + 0x80 becomes 0), and the receive index steps by 8 (0xff8 + 8 becomes 0).
constexpr uint64_t ETCIR_MASK = 0xff80, ERCIR_MASK = 0xff8;
constexpr uint64_t DESCRIPTOR_SIZE = 128, RX_ENTRY_SIZE = 8;
constexpr unsigned WIRE_OVERHEAD = 4 + 20;  // FCS, preamble and the gap between frames
constexpr unsigned INTERNAL_MBPS = 1000;
constexpr uint64_t RX_VALID = 1ull << 31;
constexpr uint64_t SCR_SIG_MST_ABRT = 1u << 29;
constexpr uint64_t ERR_VALID = 1, ERR_MULTIPLE = 1u << 5;

uint64_t ring_base(uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; }

// The frame check sequence: CRC-32, sent least significant byte first.
uint32_t crc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xffffffff;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0);
  }
  return ~crc;
}

}  // namespace

// ---- The PHY ----

std::span<const RegInfo> EnetPhy::table() {
  static constexpr RegHooks control{.value = control_value, .pre_write = control_write, .post_write = control_written};
  static constexpr RegHooks status{.value = status_value};
  // The names live in a static vector so the c_str pointers stored in the RegInfo entries stay
  // valid for the program's life.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < 32; ++i) n.push_back("PHY_REG(" + std::to_string(i) + ")");
    return n;
  }();
  static const std::vector<RegInfo> regs = [] {
    std::vector<RegInfo> v;
    // Every register starts as a plain entry with only a name, an offset and a width; the calls
    // below replace the ones that have defaults, writable bits or hooks.
    for (unsigned i = 0; i < 32; ++i) v.push_back({.name = names[i].c_str(), .at = 2 * i, .width = 2});
    const auto reg = [&](unsigned i, const char* name, uint64_t reset, uint64_t writable, const RegHooks* hooks = nullptr) {
      v[i] = {.name = name, .at = 2 * i, .width = 2, .reset = reset, .writable = writable, .hooks = hooks};
    };
    // Only bits 15..7 of the control register are writable; it resets to 100 Mb/s with
    // autonegotiation on.
    reg(0, "PHY_CONTROL", SPEED_100 | AN_ENABLE, 0xff80, &control);
    reg(1, "PHY_STATUS", 0, 0, &status);
    reg(2, "PHY_ID1", 0x0015, 0);
    reg(3, "PHY_ID2", 0xF430, 0);
    reg(4, "PHY_AN_ADVERTISE", 0x01E1, 0x3fff);
    reg(5, "PHY_AN_PARTNER", 0, 0);
    reg(6, "PHY_AN_EXPANSION", 0x0004, 0);
    reg(16, "PHY_REG(16)", 0x0058, 0xffff);
    reg(18, "PHY_REG(18)", 0x0010, 0xffff);
    reg(19, "PHY_REG(19)", 0x4000, 0);
    return v;
  }();
  return regs;
}

// Resetting at time 0 makes the reset bit read back set until 500 µs and schedules the first link
// bring-up.
EnetPhy::EnetPhy() : RegBlock("PHY", table()) { reset(0); }

void EnetPhy::reset(uint64_t now) {
  for (unsigned i = 0; i < registers().size(); ++i) set(i, registers()[i].reset);
  reset_until_ = now + RESET_US;
  restart_link(now);
}

// The link drops; with a partner it comes back after autonegotiation, or after the forced
// mode's settling time.
void EnetPhy::restart_link(uint64_t now) {
  status_ = 0;
  set(5, 0);
  set(6, 0x0004);
  // For example, at now = 1000 the link comes at 301000 with autonegotiation on, or at 51000 in
  // forced mode; without a partner it never comes.
  link_at_ = partner_ ? now + (get(0) & AN_ENABLE ? AN_US : FORCED_LINK_US) : NEVER;
}

void EnetPhy::settle(uint64_t now) {
  // Link state changes lazily: each access calls settle with its own time, and the change fires
  // once, after which link_at_ is NEVER.
  if (now < link_at_) return;
  link_at_ = NEVER;
  if (get(0) & AN_ENABLE) {
    set(5, (get(4) & 0x3ff) | 0x4000);
    set(6, 0x0005);
    status_ = AN_COMPLETE | LINK;
  } else {
    status_ = LINK;
  }
}

// Register 0 reads its reset bit while the reset lasts; register 1 adds the link state.
uint64_t EnetPhy::control_value(const RegBlock& block, unsigned, uint64_t stored) {
  const auto& phy = static_cast<const EnetPhy&>(block);
  // now_ is set by mdio_read and mdio_write before the register access, so this hook sees the
  // access's time.
  return stored | (phy.now_ < phy.reset_until_ ? RESET : 0);
}

uint64_t EnetPhy::status_value(const RegBlock& block, unsigned, uint64_t stored) {
  return stored | STATUS | static_cast<const EnetPhy&>(block).status_;
}

// A write with the reset bit brings every default back; the restart bit clears itself.
uint64_t EnetPhy::control_write(RegBlock& block, unsigned reg, uint64_t, uint64_t next) {
  auto& phy = static_cast<EnetPhy&>(block);
  // The flag carries the reset to control_written, which runs afterwards. Returning the freshly
  // reset value stores the defaults instead of the written word.
  phy.was_reset_ = next & RESET;
  if (phy.was_reset_) {
    phy.reset(phy.now_);
    return phy.get(reg);
  }
  return next & ~uint64_t{AN_RESTART};
}

// A restart with autonegotiation on, or a change of mode, drops the link.
void EnetPhy::control_written(RegBlock& block, unsigned, uint64_t old, uint64_t value) {
  auto& phy = static_cast<EnetPhy&>(block);
  if (phy.was_reset_) return;
  const uint64_t mode = AN_ENABLE | SPEED_100 | FULL_DUPLEX;
  if (phy.restart_ || (old & mode) != (value & mode)) phy.restart_link(phy.now_);
}

uint16_t EnetPhy::mdio_read(unsigned reg, uint64_t now) {
  now_ = now;
  settle(now);
  return static_cast<uint16_t>(read_at(2 * reg));
}

void EnetPhy::mdio_write(unsigned reg, uint16_t value, uint64_t now) {
  now_ = now;
  settle(now);
  // This must be computed from the raw value here, because control_write clears AN_RESTART before
  // the value is stored, so control_written could not see the bit. Every register write sets the
  // flag, but only the control register's hook reads it.
  restart_ = (value & AN_RESTART) && (value & AN_ENABLE);
  write_at(2 * reg, value);
}

bool EnetPhy::link_up(uint64_t now) {
  settle(now);
  return status_ & LINK;
}

unsigned EnetPhy::rate_mbps(uint64_t now) {
  settle(now);
  // For example, advertise 0x01E1 and a partner copy of 0x41E1 share bits 0x180, giving 100. If
  // neither bit is shared the rate is 10 Mb/s.
  if (get(0) & AN_ENABLE && !loopback()) return get(4) & get(5) & 0x180 ? 100 : 10;
  return get(0) & SPEED_100 ? 100 : 10;
}

// ---- The MAC ----

Ethernet::Ethernet(Kelt3Misc& regs, const Clock& clock)
    : regs_(regs), clock_(clock) {}

uint32_t Ethernet::reg(uint64_t pa) const { return static_cast<uint32_t>(regs_.get(static_cast<unsigned>(regs_.find(pa)))); }

void Ethernet::put(uint64_t pa, uint64_t value) { regs_.set(static_cast<unsigned>(regs_.find(pa)), value); }

void Ethernet::set_status(uint64_t bits) { regs_.set_bits(static_cast<unsigned>(regs_.find(enet::EISR)), bits); }

void Ethernet::faults_changed() {
  // The PHY has a partner only when there is both a plug and a link. The no-transmit-clock bit is
  // only ever set here, never cleared.
  phy_.set_partner(!faults_.no_plug && !faults_.no_link);
  const unsigned etcsr = static_cast<unsigned>(regs_.find(enet::ETCSR));
  if (faults_.no_tx_clock) regs_.set_bits(etcsr, enet::ETCSR_NO_TX_CLOCK);
}

// The block's reset: both engines stop, the status and the four indexes clear.
void Ethernet::reset_block() {
  for (uint64_t pa : {enet::EISR, enet::ERCIR, enet::ERPIR, enet::ETCIR, enet::ETPIR}) put(pa, 0);
  in_flight_ = tx_stopped_ = rx_stopped_ = false;
  frames_ = 0;
  // The transmitter's time jumps to now, so a frame started after the reset is not timed from
  // before it.
  tx_time_ns_ = clock_.now_us() * 1000;
}

void Ethernet::written(uint64_t pa, uint64_t value) {
  switch (pa) {
    case enet::EMCR:
      if (value & enet::EMCR_RESET) reset_block();
      break;
    case enet::MICR: mii_command(value); break;
    default: break;
  }
  // Catching up after every register write lets a new ETPIR or EMCR value start transmission at
  // once.
  catch_up();
}

// Management frames take no time worth modelling: busy never reads set.
void Ethernet::mii_command(uint64_t micr) {
  // MICR holds the PHY address in bits 9..5 and the register in bits 4..0. For example, 0x400 | 1
  // << 5 | 1 reads register 1 of PHY 1.
  const unsigned address = (micr >> 5) & 0x1f, r = micr & 0x1f;
  const bool answers = address == enet::PHY_ADDRESS && !faults_.phy_silent;
  const uint64_t now = clock_.now_us();
  if (micr & enet::MICR_READ) put(enet::MII_READ, answers ? phy_.mdio_read(r, now) : 0xffff);
  else if (answers) phy_.mdio_write(r, static_cast<uint16_t>(reg(enet::MII_WRITE)), now);
}

Ethernet::Path Ethernet::path() const {
  if (reg(enet::EMCR) & enet::EMCR_INTERNAL_LOOPBACK) return Path::Internal;
  return phy_.loopback() ? Path::PhyLoopback : Path::External;
}

bool Ethernet::tx_ready() const {
  if (!(reg(enet::EMCR) & enet::EMCR_TX_ON) || tx_stopped_) return false;
  if (faults_.no_tx_clock && path() != Path::Internal) return false;
  // The transmitter has work while a frame is in flight or while the consumer index ETCIR differs
  // from the producer index ETPIR.
  return in_flight_ || reg(enet::ETCIR) != reg(enet::ETPIR);
}

void Ethernet::catch_up() {
  const uint64_t now_ns = clock_.now_us() * 1000;
  while (tx_ready()) {
    // If start_frame aborts, it sets tx_stopped_, so the loop test fails on the next pass and the
    // loop ends.
    if (!in_flight_ && !start_frame(tx_time_ns_)) continue;
    // A frame still on the wire at now stays in flight, and a later catch_up resumes it.
    if (frame_end_ns_ > now_ns) break;
    // Frames go back to back: the next one starts exactly where this one ended.
    tx_time_ns_ = frame_end_ns_;
    in_flight_ = false;
    finish_frame();
  }
  // An idle transmitter cannot start a frame in the past.
  if (!in_flight_) tx_time_ns_ = std::max(tx_time_ns_, now_ns);
  update_pin();
}

// Reads the next descriptor to learn the frame's length and its time on the wire; false after
// a master abort.
bool Ethernet::start_frame(uint64_t at_ns) {
  // The descriptor is at the ring base, with bit 0 ignored, plus the ETCIR byte offset.
  const uint64_t at = (ring_base(reg(enet::ETBR_H), reg(enet::ETBR_L)) & ~1ull) + reg(enet::ETCIR);
  uint64_t dw0;
  if (!dma(&PciSlot::dma_read64, at, dw0)) {
    master_abort(at, enet::TX_DESCRIPTOR, enet::EISR_TX_ABORT);
    tx_stopped_ = true;
    return false;
  }
  const uint64_t length = (dw0 >> 32) & 0x7ff;
  unsigned mbps = INTERNAL_MBPS;
  if (path() != Path::Internal) mbps = phy_.rate_mbps(at_ns / 1000);
  // For example, a 60-byte frame at 100 Mb/s takes (60 + 24) × 8 × 1000 / 100 = 6720 ns; on the
  // internal 1000 Mb/s path it takes 672 ns.
  frame_end_ns_ = at_ns + (length + WIRE_OVERHEAD) * 8 * 1000 / mbps;
  in_flight_ = true;
  return true;
}

// The frame leaves: fetched through the buffer's descriptor, sent on the path, received, and
// only then counted as sent.
void Ethernet::finish_frame() {
  // The descriptor is read again when the frame finishes. Its second doubleword is the buffer's
  // PCI address.
  const uint64_t at = (ring_base(reg(enet::ETBR_H), reg(enet::ETBR_L)) & ~1ull) + reg(enet::ETCIR);
  uint64_t dw0 = 0, dw1 = 0;
  if (!dma(&PciSlot::dma_read64, at, dw0) || !dma(&PciSlot::dma_read64, at + 8, dw1)) {
    master_abort(at, enet::TX_DESCRIPTOR, enet::EISR_TX_ABORT);
    tx_stopped_ = true;
    return;
  }
  const size_t length = (dw0 >> 32) & 0x7ff;
  std::vector<uint8_t> frame(length);
  bool fetched;
  // Under this fault, the FIFO's previous contents, resized to this frame's length, are written
  // into the buffer, and that stale data is what gets sent.
  if (faults_.tx_dma_writes) {
    fifo_.resize(length);
    fetched = slot_ && slot_->dma_write(dw1, fifo_.data(), length);
    frame = fifo_;
  } else {
    fetched = slot_ && slot_->dma_read(dw1, frame.data(), length);
  }
  if (!fetched) {
    master_abort(dw1, enet::TX_BUFFER, enet::EISR_TX_ABORT);
    tx_stopped_ = true;
    return;
  }
  fifo_ = frame;
  const Path p = path();
  // frames_ counts every fetched frame, including lost ones, and starts at 0, so the default
  // drop_frame of -1 never matches. With drop_frame = 2, the third frame since reset is lost. On
  // the external path a frame is also lost without a plug, or without a link at the frame's end
  // time.
  const bool lost = frames_++ == faults_.drop_frame ||
                    (p == Path::External && (faults_.no_plug || !phy_.link_up(frame_end_ns_ / 1000)));
  if (!lost) receive(std::move(frame), p);
  // The index advances and TX_EMPTY can be set whether or not the frame was delivered.
  put(enet::ETCIR, (reg(enet::ETCIR) + DESCRIPTOR_SIZE) & ETCIR_MASK);
  if (reg(enet::ETCIR) == reg(enet::ETPIR)) set_status(enet::EISR_TX_EMPTY);
}

// A frame coming back: through the PHY it carries its FCS and crosses the receive data lines;
// the MAC takes it for the station address or broadcast and writes it into the next buffer.
void Ethernet::receive(std::vector<uint8_t> frame, Path p) {
  uint64_t word1 = 0;
  if (p != Path::Internal) {
    const uint32_t fcs = crc32(frame);
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(fcs >> (8 * i)));
    // The stuck bit hits every byte, FCS included, because it is applied after the FCS is
    // appended.
    if (faults_.rx_bit >= 0)
      for (uint8_t& b : frame)
        b = static_cast<uint8_t>(faults_.rx_bit_value ? b | 1u << faults_.rx_bit : b & ~(1u << faults_.rx_bit));
    const uint64_t n = frame.size();
    // For a frame that left through the PHY, word1 gives the size as whole doublewords and
    // leftover bytes. For example, 68 bytes gives 8 << 16 | 4 << 12. Internal loopback leaves
    // word1 at 0.
    word1 = 1u << 30 | (n / 8) << 16 | (n % 8) << 12;
  }
  // This corruption applies on every path, after the FCS is computed.
  if (faults_.corrupt_offset >= 0 && static_cast<size_t>(faults_.corrupt_offset) < frame.size())
    frame[faults_.corrupt_offset] ^= faults_.corrupt_xor;
  // A frame too short to hold a destination address is discarded without any status.
  if (frame.size() < 6) return;
  const uint32_t lo = reg(enet::EMAR_L), hi = reg(enet::EMAR_H);
  // The station address is EMAR_L's four bytes from the low byte up, then EMAR_H's low two bytes.
  const uint8_t station[6] = {uint8_t(lo), uint8_t(lo >> 8), uint8_t(lo >> 16), uint8_t(lo >> 24), uint8_t(hi),
                              uint8_t(hi >> 8)};
  bool mine = true, broadcast = true;
  for (int i = 0; i < 6; ++i) {
    mine = mine && frame[i] == station[i];
    broadcast = broadcast && frame[i] == 0xff;
  }
  // Frames not addressed to the station, and frames arriving while the receiver is off or stopped,
  // vanish without status.
  if (!(mine || broadcast) || !(reg(enet::EMCR) & enet::EMCR_RX_ON) || rx_stopped_) return;
  // When the consumer index has reached the producer, no entry is free, so the frame is dropped
  // and counted only by EISR_RX_DROPPED.
  if (reg(enet::ERCIR) == reg(enet::ERPIR)) return set_status(enet::EISR_RX_DROPPED);
  const uint64_t entry = ring_base(reg(enet::ERBR_H), reg(enet::ERBR_L)) + reg(enet::ERCIR);
  uint64_t buffer, pa;
  // Each 8-byte ring entry holds the PCI address of a receive buffer.
  if (!dma(&PciSlot::dma_read64, entry, buffer)) {
    rx_stopped_ = true;
    return master_abort(entry, enet::RX_RING, enet::EISR_RX_ABORT);
  }
  // The whole buffer must be reachable before any of it is written.
  if (!slot_ || !slot_->dma_target(buffer, 8 + frame.size(), pa)) {
    rx_stopped_ = true;
    return master_abort(buffer, enet::RX_BUFFER, enet::EISR_RX_ABORT);
  }
  // The status words last, the first one (with the valid bit) after everything else.
  slot_->dma_write(buffer + 8, frame.data(), frame.size());
  // The valid bit and the frame's length go in the high half of the first doubleword, which is
  // written last so the frame is complete when it becomes valid.
  const uint64_t word0 = RX_VALID | uint64_t{frame.size()} << 16;
  slot_->dma_write64(buffer, word0 << 32 | word1);
  put(enet::ERCIR, (reg(enet::ERCIR) + RX_ENTRY_SIZE) & ERCIR_MASK);
}

// A master abort: the engine's abort bit, SIG_MST_ABRT and the first error's address and master.
void Ethernet::master_abort(uint64_t pci, enet::Master master, uint64_t eisr_bit) {
  set_status(eisr_bit);
  regs_.set_bits(static_cast<unsigned>(regs_.find(kelt3::PCI_SCR)), SCR_SIG_MST_ABRT);
  const uint64_t low = reg(enet::PCI_ERR_ADDR_L);
  // Later aborts only set the multiple bit, keeping the first abort's address.
  if (low & ERR_VALID) return put(enet::PCI_ERR_ADDR_L, low | ERR_MULTIPLE);
  // The address keeps bits 31..7, the master goes in bits 4..1 and bit 0 marks it valid. For
  // example, TX_BUFFER (9) gives low bits 0x13.
  put(enet::PCI_ERR_ADDR_L, (pci & 0xffffff80) | master << 1 | ERR_VALID);
  put(enet::PCI_ERR_ADDR_H, pci >> 32);
}

void Ethernet::update_pin() {
  // The pin is high while any status bit is also enabled in EIER, and the slot is driven only when
  // the level changes.
  const bool level = (reg(enet::EISR) & reg(enet::EIER)) != 0;
  if (level == pin_) return;
  pin_ = level;
  if (slot_) slot_->drive_pin(level);
}

// ---- Faults ----

namespace {

void apply(const FaultSpec& entry, FaultTargets& to) {
  // Each spec sets one field. A kind that matches none changes nothing, but faults_changed still
  // runs.
  Ethernet& e = *to.devices->find<Ethernet>("enet");
  EnetFaults& f = e.faults();
  const std::string& k = entry.kind;
  if (k == "enet.no_plug") f.no_plug = true;
  else if (k == "enet.no_link") f.no_link = true;
  else if (k == "enet.phy_silent") f.phy_silent = true;
  else if (k == "enet.no_tx_clock") f.no_tx_clock = true;
  else if (k == "enet.tx_dma_writes") f.tx_dma_writes = true;
  else if (k == "enet.drop") f.drop_frame = entry.integer("frame", 0);
  else if (k == "enet.rx_bit") {
    f.rx_bit = static_cast<int>(entry.integer("bit"));
    f.rx_bit_value = static_cast<int>(entry.integer("value"));
  } else if (k == "enet.corrupt") {
    f.corrupt_offset = entry.integer("offset");
    f.corrupt_xor = static_cast<uint8_t>(entry.integer("xor", 0x01));
  }
  e.faults_changed();
}

}  // namespace

// The KELT3's ethernet block: DMA and its interrupt pin through the KELT3's slot (device 2) on
// the built-in Pelmo; its engines catch up at every wait.
void build_enet(DeviceBuild& b) {
  Kelt3Misc& kelt3 = *b.devices.find<Kelt3Misc>("kelt3");
  Ethernet& e = b.devices.add("enet", 0, std::make_unique<Ethernet>(kelt3, b.clock));
  // Without the Pelmo the slot stays null, so every DMA master-aborts and no pin is driven.
  if (Pelmo* bridge = b.devices.find<Pelmo>("pelmo", vexa::PELMO_PORT)) e.connect(&bridge->slot(kelt3::PCI_SLOT));
  kelt3.attach(&e);
  b.devices.add_registers(e.phy());
  // The build registers a catch_up call for every wait, so frames keep moving while the processors
  // do not touch the registers.
  b.devices.add_catch_up([&e] { e.catch_up(); });
}

const FaultArea& ethernet_faults() {
  static const FaultArea area{{
      {"enet.no_plug", "no loopback plug or cable on the ethernet connector", {}},
      {"enet.no_link", "the PHY never brings the link up: autonegotiation never completes, a forced link never comes", {}},
      {"enet.phy_silent", "the PHY does not answer on MDIO: reads 0xffff, writes are lost", {}},
      {"enet.no_tx_clock", "the PHY gives the KELT3 no transmit clock", {}},
      {"enet.tx_dma_writes", "the transmit DMA writes its FIFO into the frame buffer where it should read it", {}},
      {"enet.drop", "one frame (counted from 0 after each reset of the ethernet block) is lost on the way",
       {fault_int("frame", false, 0, INT64_MAX, "a frame")}},
      {"enet.rx_bit", "a receive data line from the PHY stuck: that bit of every byte it carries",
       {fault_int("bit", true, 0, 7, "a bit number"), fault_01("value")}},
      {"enet.corrupt", "a byte of every received frame arrives XORed with a mask (default 0x01)",
       {fault_int("offset", true, 0, 0x7ff, "a byte of a frame"), fault_int("xor", false, 1, 0xff, "a byte mask")}},
  }, apply};
  return area;
}

}  // namespace sim
