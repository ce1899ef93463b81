/*
 * Simulates 1-Wire buses. OneWireMaster is a one-register block: each write runs one time slot on
 * every attached NicDevice, and a read shows the done bit and the sampled line level once the
 * slot's duration has passed on the clock. A NicDevice is a bit-stepped state machine that goes
 * through a ROM command, a function byte and a 16-bit address, then streams its memory or status
 * area LSB first. nic and mac build memory images sealed with CRC-16, the populate functions
 * attach the fixed parts, and the nic.* fault kinds alter devices or masters after the build.
 */
#include "sim/onewire.h"

#include <algorithm>
#include <memory>
#include <string>

#include "sim/devices.h"

namespace sim {

namespace onewire {

uint8_t crc8(std::span<const uint8_t> bytes, uint8_t crc) {
  // Bits are taken LSB first with the reflected polynomial; the crc argument lets one run continue
  // another.
  for (uint8_t b : bytes)
    for (int i = 0; i < 8; ++i, b >>= 1) crc = ((crc ^ b) & 1) ? (crc >> 1) ^ 0x8C : crc >> 1;
  return crc;
}

uint16_t crc16(std::span<const uint8_t> bytes, uint16_t crc) {
  // The same LSB-first scheme with a 16-bit reflected polynomial; chained runs pass the previous
  // result as crc.
  for (uint8_t b : bytes)
    for (int i = 0; i < 8; ++i, b >>= 1) crc = ((crc ^ b) & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  return crc;
}

}  // namespace onewire

namespace {

constexpr uint8_t SEARCH_ROM = 0xF0, MATCH_ROM = 0x55, SKIP_ROM = 0xCC;
constexpr uint8_t READ_MEMORY = 0xF0, READ_STATUS = 0xAA;
// A NIC part holds 64 pages of 32 bytes, 2048 bytes in all; a MAC part holds 128 bytes.
constexpr unsigned PAGE = 32, NIC_PAGES = 64, MAC_SIZE = 128;
// The status area runs up to 0x100 + 64: addresses from 0x100 read the redirection map, and those
// below read 0xFF.
constexpr unsigned STATUS_MAP = 0x100, STATUS_SIZE = STATUS_MAP + NIC_PAGES;


void put_text(std::vector<uint8_t>& mem, size_t at, size_t length, const std::string& text) {
  // Pads with spaces to length; longer text is cut at length.
  for (size_t i = 0; i < length; ++i) mem[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

}  // namespace

// Memory and map start all 0xFF. The ROM code is the family byte, the six serial bytes, and the
// CRC-8 of those seven in byte 7.
NicDevice::NicDevice(uint8_t family, std::array<uint8_t, 6> serial, size_t size) : memory_(size, 0xFF) {
  map_.fill(0xFF);
  rom_[0] = family;
  std::copy(serial.begin(), serial.end(), rom_.begin() + 1);
  rom_[7] = onewire::crc8(std::span(rom_).first(7));
}

NicDevice NicDevice::nic(std::array<uint8_t, 6> serial, const NicFields& f) {
  NicDevice d(onewire::FAMILY_NIC, serial, NIC_PAGES * PAGE);
  d.write_fields(f);
  return d;
}

void NicDevice::write_fields(const NicFields& f) {
  fields_ = f;
  std::vector<uint8_t>& m = memory_;
  // Padding with 25 spaces guarantees both substrings exist: the first 19 characters go to page A,
  // the next 6 to page 1.
  const std::string part = f.part + std::string(25, ' ');
  m[0] = 0x01;
  put_text(m, 1, 10, f.serial);
  put_text(m, 11, 19, part.substr(0, 19));
  put_text(m, PAGE + 0, 6, part.substr(19, 6));
  put_text(m, PAGE + 6, 4, f.revision);
  m[PAGE + 10] = 0x01;
  std::fill(m.begin() + PAGE + 11, m.begin() + PAGE + 16, 0x00);
  put_text(m, PAGE + 16, 14, f.name);
  // The first seal covers bytes 0 to 29 of page A, with its CRC in bytes 30 and 31; the second
  // covers bytes 32 to 61, with its CRC in 62 and 63.
  seal(PAGE - 2);
  seal(2 * PAGE - 2, PAGE);
}

NicDevice NicDevice::mac(std::array<uint8_t, 6> serial, std::array<uint8_t, 6> station) {
  NicDevice d(onewire::FAMILY_MAC, serial, MAC_SIZE);
  std::vector<uint8_t>& m = d.memory_;
  m[0] = 0x0A;  // the record's length
  std::fill(m.begin() + 1, m.begin() + 5, 0x00);
  // The station address goes in reversed, last byte first, at bytes 5 to 10; seal(11) then puts
  // the record CRC in bytes 11 and 12.
  std::copy(station.rbegin(), station.rend(), m.begin() + 5);
  d.seal(11);
  return d;
}

void NicDevice::seal(size_t end, size_t begin) {
  // The inverted CRC-16 of the bytes from begin up to end is stored low byte first, at end and
  // end+1.
  const auto inverted = static_cast<uint16_t>(~onewire::crc16(std::span(memory_).subspan(begin, end - begin)));
  memory_[end] = static_cast<uint8_t>(inverted);
  memory_[end + 1] = static_cast<uint8_t>(inverted >> 8);
}

void NicDevice::reset() {
  // A reset pulse returns the device to waiting for a ROM command and drops any half-received
  // bits; search state is set up again by SEARCH_ROM.
  state_ = State::RomCommand;
  in_ = 0;
  in_count_ = 0;
}

bool NicDevice::slot(bool bit) {
  // bit is what the master wrote; the return value is what this device leaves on the line, with
  // true meaning released (1).
  switch (state_) {
    case State::Idle:
      return true;
    case State::Search:
      // Each ROM bit takes three slots: the device sends the bit, then its complement, then reads
      // the master's chosen direction.
      if (search_phase_ < 2) {
        const bool rom_bit = (rom_[search_bit_ / 8] >> (search_bit_ % 8)) & 1;
        return search_phase_++ == 0 ? rom_bit : !rom_bit;
      }
      search_phase_ = 0;
      // A device whose bit differs from the chosen direction drops out until the next reset.
      if (bit != ((rom_[search_bit_ / 8] >> (search_bit_ % 8)) & 1)) state_ = State::Idle;
      else if (++search_bit_ == 64) state_ = State::Selected;  // the device found stays selected
      return true;
    case State::Send: {
      const size_t byte = out_bit_ / 8;
      // Past the end of the stream the device releases the line, so the master reads 1s.
      const bool b = byte < out_.size() ? (out_[byte] >> (out_bit_ % 8)) & 1 : true;
      ++out_bit_;
      return b;
    }
    default:
      // Match, Selected, Address and RomCommand all take bits from the master.
      receive(bit);
      return true;
  }
}

void NicDevice::receive(bool bit) {
  // Bits arrive LSB first.
  in_ |= static_cast<uint64_t>(bit) << in_count_++;
  // Match takes the whole 64-bit ROM code, Address takes 16 bits, and every other state takes one
  // byte.
  const unsigned wanted = state_ == State::Match ? 64 : state_ == State::Address ? 16 : 8;
  if (in_count_ < wanted) return;
  const uint64_t in = in_;
  in_ = 0;
  in_count_ = 0;
  switch (state_) {
    case State::RomCommand:
      command_received(static_cast<uint8_t>(in));
      break;
    case State::Match: {
      uint64_t rom = 0;
      // Packs rom_[0] into the low byte, matching the LSB-first arrival of byte 0 first.
      for (int i = 7; i >= 0; --i) rom = rom << 8 | rom_[i];
      state_ = in == rom ? State::Selected : State::Idle;
      break;
    }
    case State::Selected:
      function_ = static_cast<uint8_t>(in);
      // Read Memory works on both families, but Read Status only on NIC parts; any other function
      // byte leaves the device idle.
      state_ = function_ == READ_MEMORY || (function_ == READ_STATUS && family() == onewire::FAMILY_NIC)
                   ? State::Address
                   : State::Idle;
      break;
    default:  // Address
      start_stream(function_, static_cast<unsigned>(in));
      break;
  }
}

void NicDevice::command_received(uint8_t command) {
  switch (command) {
    case SEARCH_ROM:
      state_ = State::Search;
      search_bit_ = search_phase_ = 0;
      break;
    case MATCH_ROM:
      state_ = State::Match;
      break;
    case SKIP_ROM:
      state_ = State::Selected;
      break;
    default:
      state_ = State::Idle;
  }
}

void NicDevice::start_stream(uint8_t command, unsigned address) {
  // The command byte and the address, low byte first, exactly as the master sent them.
  const uint8_t head[] = {command, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)};
  std::vector<uint8_t> out;
  if (command == READ_MEMORY) {
    // MAC parts send a CRC-8 of the three command bytes first. Memory is then sent from the
    // address to the end; an address past the end sends nothing more, and the line reads 1s.
    if (family() == onewire::FAMILY_MAC) out.push_back(onewire::crc8(head));
    if (address < memory_.size()) out.insert(out.end(), memory_.begin() + address, memory_.end());
    send(std::move(out));
    return;
  }
  // Read Status: blocks end on 8-byte address boundaries, each followed by its inverted CRC-16;
  // the first covers the command bytes too.
  bool first = true;
  for (unsigned a = address; a < STATUS_SIZE;) {
    // Each block ends at the next multiple of 8: a start of 0x103 gives a first block of 0x103 to
    // 0x107, then blocks from 0x108.
    const unsigned end = std::min((a | 7) + 1, STATUS_SIZE);
    std::vector<uint8_t> block;
    for (; a < end; ++a) block.push_back(a >= STATUS_MAP ? map_[a - STATUS_MAP] : 0xFF);
    // The inverted CRC-16, LSB first: block and CRC then leave the residue 0xB001.
    auto inverted = static_cast<uint16_t>(~onewire::crc16(block, first ? onewire::crc16(head) : 0));
    // corrupt_status_crc flips one bit of the first block's high CRC byte.
    if (bad_status_crc_ && first) inverted ^= 0x0100;
    out.insert(out.end(), block.begin(), block.end());
    out.push_back(static_cast<uint8_t>(inverted));
    out.push_back(static_cast<uint8_t>(inverted >> 8));
    first = false;
  }
  send(std::move(out));
}

void NicDevice::send(std::vector<uint8_t> bytes) {
  out_ = std::move(bytes);
  out_bit_ = 0;
  state_ = State::Send;
}

std::span<const RegInfo> OneWireMaster::table(unsigned width) {
  // One register, offered under two names and widths. Bits 0 and 1 and those above bit 19 are not
  // writable, and value supplies the status bits on each read.
  static constexpr RegHooks hooks{.value = value, .post_write = written};
  static constexpr RegInfo regs4[] = {{.name = "NIC_MCR", .width = 4, .writable = 0xFFFFC, .hooks = &hooks}};
  static constexpr RegInfo regs8[] = {{.name = "CORLAN_MLAN_CTL", .width = 8, .writable = 0xFFFFC, .hooks = &hooks}};
  return width == 8 ? std::span<const RegInfo>(regs8) : std::span<const RegInfo>(regs4);
}

OneWireMaster::OneWireMaster(const char* name, uint64_t address, unsigned width, const Clock& clock)
    : RegBlock(name, address, table(width), RegLanes::Natural, RegUndefined::ReadsZero), clock_(clock) {}

uint64_t OneWireMaster::value(const RegBlock& block, unsigned, uint64_t stored) {
  const auto& w = static_cast<const OneWireMaster&>(block);
  // The status bits stay off until done_at_ is reached, and never_done_ keeps them off for good.
  if (w.never_done_ || w.clock_.now_us() < w.done_at_) return stored;
  return stored | onewire::DONE | (w.level_ ? onewire::LEVEL : 0);
}

void OneWireMaster::written(RegBlock& block, unsigned, uint64_t, uint64_t value) {
  auto& w = static_cast<OneWireMaster&>(block);
  // The write encodes the pulse length in bits 10 to 19 and the sample time in bits 2 to 9, both
  // in microseconds.
  const auto pulse = static_cast<unsigned>(value >> 10) & 0x3FF, sample = static_cast<unsigned>(value >> 2) & 0xFF;
  w.level_ = w.run_slot(pulse, sample);
  // The slot reports done once pulse plus sample microseconds have passed on the clock.
  w.done_at_ = w.clock_.now_us() + pulse + sample;
}

bool OneWireMaster::run_slot(unsigned pulse, unsigned sample) {
  // A pulse of 400 µs or more is a reset: any device answers with a presence pulse and pulls the
  // line low, so the line reads high only on an empty wire.
  if (pulse >= 400) {
    for (NicDevice& d : devices_) d.reset();
    return devices_.empty();
  }
  // A pulse of 60 to 120 µs writes a 0; the master holds the line low for the whole slot.
  if (pulse >= 60 && pulse <= 120) {
    for (NicDevice& d : devices_) d.slot(false);
    return false;
  }
  // Any other length outside 1 to 15 µs is not a slot; no device is stepped and the line reads
  // high.
  if (pulse < 1 || pulse > 15) return true;
  bool level = true;
  // Each device's slot runs before the &&, so every device is stepped; any device driving 0 pulls
  // the line low, as on a wired-AND bus.
  for (NicDevice& d : devices_) level = d.slot(true) && level;
  // Sampling at 60 µs or later finds the line released again.
  return sample < 60 ? level : true;
}

void populate_wire(OneWireMaster& wire) {
  std::vector<NicDevice>& d = wire.devices();
  // Which parts sit on a wire depends only on its base address; other wires start empty.
  switch (wire.base()) {
    case onewire::CPU_MODULE:
      d.push_back(NicDevice::nic({0x11, 0x12, 0x13, 0x14, 0x15, 0x16}, {"SIMPM-0001", "CPUMODULE", "KAV0000002", "A"}));
      break;
    case onewire::SYSTEM_BOARD:
      d.push_back(NicDevice::nic({0x21, 0x22, 0x23, 0x24, 0x25, 0x26}, {"SIMSB-0001", "VORSK", "KAV0000003", "A"}));
      break;
    case onewire::FRONT_PLANE:
      d.push_back(NicDevice::nic({0x31, 0x32, 0x33, 0x34, 0x35, 0x36}, {"SIMFP-0001", "FRONTPLANE", "KAV0000001", "A"}));
      d.push_back(NicDevice::mac({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x02, 0x4B, 0x41, 0x56, 0x00, 0x01}));
      break;
    default:
      break;
  }
}

void populate_graphics_wire(OneWireMaster& wire, unsigned slot, const std::string& board) {
  const bool kx10 = board == "KX10";
  // The KX20-Lorfa board reads as KXR20, the KX10 as KX10, and any other board as KX20.
  const std::string name = board == "KX20-Lorfa" ? "KXR20" : kx10 ? "KX10" : "KX20";
  // The second serial byte is the slot number, so boards in different slots get different ROM
  // codes.
  wire.devices().push_back(NicDevice::nic({0x01, static_cast<uint8_t>(slot), 0x00, 0x00, 0x00, 0x00},
                                          {kx10 ? "TV-KX10-0001" : "TV-KX20-0001", name, "TV00000901", "B"}));
}

namespace {

OneWireMaster& wire_at(const FaultSpec& entry, std::span<RegBlock* const> blocks) {
  const auto pa = static_cast<uint64_t>(entry.integer("address"));
  for (RegBlock* b : blocks)
    if (auto* w = dynamic_cast<OneWireMaster*>(b); w && w->find(pa, true) >= 0) return *w;
  throw entry.error("address", "no 1-Wire bus master at " + hex(pa));
}

NicDevice& device_of(const FaultSpec& entry, OneWireMaster& wire) {
  std::vector<NicDevice>& d = wire.devices();
  const int64_t n = entry.integer("device", 0);
  if (n < 0 || static_cast<size_t>(n) >= d.size())
    throw entry.error("device", "the wire has " + std::to_string(d.size()) + " device(s), numbered from 0");
  return d[static_cast<size_t>(n)];
}

NicDevice& nic_device(const FaultSpec& entry, OneWireMaster& wire) {
  NicDevice& d = device_of(entry, wire);
  if (d.family() != onewire::FAMILY_NIC) throw entry.error("device", "is not a family-0x0B part");
  return d;
}

void apply(const FaultSpec& entry, FaultTargets& to) {
  OneWireMaster& wire = wire_at(entry, to.registers);
  const std::string& k = entry.kind;
  if (k == "nic.empty") {
    wire.devices().clear();
  } else if (k == "nic.missing") {
    NicDevice& d = device_of(entry, wire);
    // The device's index is recovered from its address within the vector.
    wire.devices().erase(wire.devices().begin() + (&d - wire.devices().data()));
  } else if (k == "nic.rom_crc") {
    device_of(entry, wire).corrupt_rom_crc();
  } else if (k == "nic.page_crc") {
    const int64_t page = entry.integer("page", 0);
    // Flips the low bit of the page's last byte, the high byte of its CRC; the page defaults to
    // page A (0).
    nic_device(entry, wire).memory()[static_cast<size_t>(page) * PAGE + PAGE - 1] ^= 0x01;
  } else if (k == "nic.status_crc") {
    nic_device(entry, wire).corrupt_status_crc();
  } else if (k == "nic.record_crc") {
    // Without a device number: the wire's ethernet address part.
    auto& all = wire.devices();
    const auto mac = std::find_if(all.begin(), all.end(), [](const NicDevice& d) { return d.family() == onewire::FAMILY_MAC; });
    // The device key is used when given, or when the wire has no MAC part; otherwise the fault
    // goes to the first MAC part.
    NicDevice& d = entry.has("device") || mac == all.end() ? device_of(entry, wire) : *mac;
    if (d.family() != onewire::FAMILY_MAC) throw entry.error("device", "is not a family-0x09 part");
    // Byte 12 is the high byte of the record CRC written by seal(11).
    d.memory()[12] ^= 0x01;
  } else if (k == "nic.loop") {
    // Page A moves to page 1, which moves to 2, which moves back to 1.
    std::array<uint8_t, 64>& map = nic_device(entry, wire).map();
    // Each entry holds the complement of its target page number.
    map[0] = 1 ^ 0xFF;
    map[1] = 2 ^ 0xFF;
    map[2] = 1 ^ 0xFF;
  } else if (k == "nic.page_a_invalid") {
    NicDevice& d = nic_device(entry, wire);
    d.memory()[0] = 0x00;
    // Resealed, so only the format byte is wrong and the page CRC still passes.
    d.seal(PAGE - 2);
  } else if (k == "nic.fields") {
    NicDevice& d = nic_device(entry, wire);
    const NicFields& was = d.fields();
    // Keys not given keep their current values.
    d.write_fields({entry.text("part", was.part), entry.text("name", was.name), entry.text("serial", was.serial),
                    entry.text("revision", was.revision)});
  } else {  // nic.never_done
    // Kinds are checked against the declarations first, so only nic.never_done reaches here.
    wire.never_done();
  }
}

}  // namespace

OneWireMaster& add_wire(DeviceBuild& b, const char* name, uint64_t pa, unsigned width) {
  // Wires are numbered in the order they are added.
  const auto n = static_cast<unsigned>(b.devices.all<OneWireMaster>("wire").size());
  OneWireMaster& w = b.devices.add("wire", n, std::make_unique<OneWireMaster>(name, pa, width, b.clock));
  b.bus.map(pa, width, &w);
  b.devices.add_registers(w);
  return w;
}

// The declarations the nic.* entries are checked against; the area is built once, on the first
// call, with apply as its handler.
const FaultArea& nic_faults() {
  using T = FieldType;
  const FaultKeyInfo wire{"address", T::Integer, true}, device{"device", T::Integer, false};
  static const FaultArea area{{
      {"nic.empty", "a 1-Wire bus with no serial-number memory on it", {wire}},
      {"nic.missing", "one serial-number memory missing from its wire (device numbers count from 0)", {wire, device}},
      {"nic.rom_crc", "a serial-number memory whose ROM code fails its CRC-8", {wire, device}},
      {"nic.page_crc", "a memory page (page A = 0 unless given) that fails its CRC-16",
       {wire, device, fault_int("page", false, 0, NIC_PAGES - 1, "a page")}},
      {"nic.status_crc", "a serial-number memory whose redirection map is read with a bad CRC-16", {wire, device}},
      {"nic.record_crc", "an ethernet address record that fails its CRC-16", {wire, device}},
      {"nic.loop", "a redirection map whose entries point at each other", {wire, device}},
      {"nic.page_a_invalid", "a manufacturing page A whose format byte is not 1", {wire, device}},
      {"nic.fields", "a serial-number memory holding other manufacturing fields (those not given keep theirs)",
       {wire, device, {"part", T::Text, false}, {"name", T::Text, false}, {"serial", T::Text, false},
        {"revision", T::Text, false}}},
      {"nic.never_done", "a 1-Wire bus master whose done bit never sets", {wire}},
  }, apply};
  return area;
}

}  // namespace sim
