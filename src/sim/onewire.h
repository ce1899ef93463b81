// The 1-Wire bus masters and the serial-number memories on their wires. One master model serves
// every wire: a 32-bit register (pulse in bits 19..10, sample in 9..2) starts a slot when
// written; bit 1 (done) reads 0 until pulse + sample microseconds of machine time have passed,
// bit 0 is the sampled level, a wired AND of the devices. The slot acts on the devices at once;
// only its completion waits on the clock.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/clock.h"
#include "sim/regblock.h"

namespace sim {

namespace onewire {
constexpr uint64_t CPU_MODULE = 0x0FF000B8;   // CORLAN_MLAN_CTL, 64 bits, the wire in its low word
constexpr uint64_t SYSTEM_BOARD = 0x1F0000B4;
constexpr uint64_t FRONT_PLANE = 0x1F600030;  // in the KELT3
constexpr uint64_t GRAPHICS_OFFSET = 0x11098;  // from a graphics board's window
constexpr uint64_t DONE = 1u << 1, LEVEL = 1u << 0;
constexpr uint8_t FAMILY_NIC = 0x0B, FAMILY_MAC = 0x09;

// LSB first, initial value 0 (x^8+x^5+x^4+1 and x^16+x^15+x^2+1).
uint8_t crc8(std::span<const uint8_t> bytes, uint8_t crc = 0);
uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc = 0);
}  // namespace onewire

// The manufacturing fields a family-0x0B part carries.
struct NicFields {
  std::string part, name, serial, revision;
};

// One serial-number memory on a wire: its ROM code, memory and (family 0x0B) status, and where
// it is in the protocol since the last reset.
class NicDevice {
public:
  // A family-0x0B part holding `f` in pages A and B (CRC bytes included), every other page 0xFF.
  static NicDevice nic(std::array<uint8_t, 6> serial, const NicFields& f);
  // A family-0x09 part holding the ethernet address record of `station`.
  static NicDevice mac(std::array<uint8_t, 6> serial, std::array<uint8_t, 6> station);

  uint8_t family() const { return rom_[0]; }
  const std::array<uint8_t, 8>& rom() const { return rom_; }
  std::vector<uint8_t>& memory() { return memory_; }
  std::array<uint8_t, 64>& map() { return map_; }  // status 0x100 + page
  // Faults: the ROM's CRC byte, and a status stream whose block CRCs are sent wrong.
  void corrupt_rom_crc() { rom_[7] ^= 0x01; }
  void corrupt_status_crc() { bad_status_crc_ = true; }
  // Pages A and B of a family-0x0B part from its fields (healthy format and CRCs).
  const NicFields& fields() const { return fields_; }
  void write_fields(const NicFields& f);
  // Writes the inverted CRC-16 of memory [begin, end) at end and end + 1, LSB first (after a
  // change to a page's bytes 0..29, say).
  void seal(size_t end, size_t begin = 0);

  void reset();
  // One time slot: `bit` is what the master writes (1 also for a read slot); the result is the
  // level this device drives (1 when it lets the line go).
  bool slot(bool bit);

private:
  enum class State { Idle, RomCommand, Search, Match, Selected, Address, Send };
  NicDevice(uint8_t family, std::array<uint8_t, 6> serial, size_t size);
  void receive(bool bit);
  void command_received(uint8_t command);
  void start_stream(uint8_t command, unsigned address);
  void send(std::vector<uint8_t> bytes);

  std::array<uint8_t, 8> rom_{};
  std::vector<uint8_t> memory_;
  std::array<uint8_t, 64> map_{};
  NicFields fields_;
  bool bad_status_crc_ = false;

  State state_ = State::Idle;
  uint64_t in_ = 0;          // bits received in this state, LSB first
  unsigned in_count_ = 0;
  unsigned search_bit_ = 0;  // Search: ROM bit and phase (bit, complement, direction)
  unsigned search_phase_ = 0;
  uint8_t function_ = 0;     // Selected: the function command awaiting its address
  std::vector<uint8_t> out_; // Send: the stream, 0xFF past its end
  size_t out_bit_ = 0;
};

// A bus-master register and its wire, on the register engine.
class OneWireMaster final : public RegBlock {
public:
  // `width` 8 for a register in the Corlan's 64-bit space (the wire in its low word), else 4.
  OneWireMaster(const char* name, uint64_t address, unsigned width, const Clock& clock);

  std::vector<NicDevice>& devices() { return devices_; }
  // Fault: the done bit never sets.
  void never_done() { never_done_ = true; }

private:
  static std::span<const RegInfo> table(unsigned width);
  static uint64_t value(const RegBlock& block, unsigned reg, uint64_t stored);
  static void written(RegBlock& block, unsigned reg, uint64_t old, uint64_t value);
  bool run_slot(unsigned pulse, unsigned sample);

  const Clock& clock_;
  std::vector<NicDevice> devices_;
  uint64_t done_at_ = 0;  // machine microseconds
  bool level_ = true;
  bool never_done_ = false;
};

// The wires of the healthy machine: the processor module, the system board, the front plane
// (with the ethernet address part), and a Tavri board's wire with its board's name.
struct DeviceBuild;
// A bus master at `pa`, mapped over its carrier's window and registered before it (so a fault
// naming the address reaches the wire's cell).
OneWireMaster& add_wire(DeviceBuild& b, const char* name, uint64_t pa, unsigned width);
void populate_wire(OneWireMaster& wire);
void populate_graphics_wire(OneWireMaster& wire, unsigned slot, const std::string& board);

// The serial-number memories' fault kinds (nic.*): each names its wire by the bus-master
// register's address.
const FaultArea& nic_faults();

}  // namespace sim
