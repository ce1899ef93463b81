// The serial-number memories ("NIC"): the 1-Wire protocol through a bus-master register, the
// ROM search, page reads through the redirection map, the identification text of a unit
// ("Part:...;Name:...;...;Laser:...;") and the ethernet address record. Registers are named by
// their physical address. Results: the codes below, or a negative error of the access function,
// which every caller passes on unchanged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum NicResult : int {
  NIC_OK = 0,
  NIC_NO_MORE = 1,      // no more devices
  NIC_WIRE_FAIL = 2,    // no device answered the search bit pair
  NIC_CRC_FAIL = 3,
  NIC_NOT_PRESENT = 4,  // no presence pulse
  NIC_LOOP = 5,         // loop in the redirection map
  NIC_BAD_PARAM = 6,
};

constexpr uint64_t NIC_CPU_MODULE = 0x0FF000BC, NIC_SYSTEM_BOARD = 0x1F0000B4, NIC_FRONT_PLANE = 0x1F600030;
constexpr uint64_t nic_graphics_register(unsigned slot) { return ((uint64_t{slot} << 24) + 0x10000000) + 0x11098; }

// One slot on the wire: (pulse << 10) | (sample << 2) written to the register, the done bit
// polled (at most 1000 times, 10 us apart: -1 when it never sets), then `delay` us; the result
// is the sampled level.
using NicAccess = int (*)(uint64_t reg, unsigned pulse, unsigned sample, unsigned delay);
int mcr_cycle(uint64_t reg, unsigned pulse, unsigned sample, unsigned delay);

// LSB first, initial value 0. A good page or record leaves the CRC-16 residue NIC_CRC16_GOOD.
uint8_t nic_crc8(const uint8_t* bytes, size_t n, uint8_t crc = 0);
uint16_t nic_crc16(const uint8_t* bytes, size_t n, uint16_t crc = 0);
constexpr uint16_t NIC_CRC16_GOOD = 0xB001;

// The state of one wire's search.
struct NicState {
  NicAccess access = nullptr;
  uint64_t reg = 0;
  int last_discrepancy = 0;  // 0..64
  bool last_device = false;
  int last_zero = 0;
  int bit = 0;
  uint8_t rom[64] = {};  // the current device's ROM code, one bit an entry
};

// Bus primitives: reset (0 a device answered, 1 none), bits and bytes LSB first; 0 or negative.
int nic_reset(NicState& s);
int nic_write_byte(NicState& s, uint8_t byte);
int nic_read_byte(NicState& s, uint8_t& byte);

int nic_begin(NicState& s, NicAccess access, uint64_t reg);
// `serial` is the ROM's bytes 6..1.
int nic_search_next(NicState& s, uint8_t serial[6], uint8_t& family, uint8_t& crc);
int nic_match_rom(NicState& s, uint8_t family, const uint8_t serial[6], uint8_t crc);
int nic_read_one_page(NicState& s, uint8_t family, const uint8_t serial[6], uint8_t crc, int page,
                      const uint8_t map[64], uint8_t page_out[32]);
int nic_read_mfg(NicState& s, uint8_t family, const uint8_t serial[6], uint8_t crc, uint8_t page_a[32],
                 uint8_t page_b[32]);
// Appends the identification of the next family-0x0B device; 0 when one was appended.
int nic_info(NicState& s, std::string& text);
// Every device on the wire of `reg`; 1 after the last one, or an error code.
int nic_read_all(uint64_t reg, std::string& text);
// The value of `key` ("Name:") up to the next ";": its length, 0 when missing or empty.
size_t nic_find_field(std::string_view text, std::string_view key, std::string_view& value);
// The station address from the first readable ethernet address record on the wire.
int nic_eaddr(NicAccess access, uint64_t reg, uint8_t* eaddr);
// Enables the bus master through the I/O controller's general control register `gpcr` (0: none),
// then up to two attempts of nic_eaddr.
int nic_get_eaddr(uint64_t reg, uint64_t gpcr, uint8_t* eaddr);
