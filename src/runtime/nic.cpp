/*
 * Runs the 1-Wire protocol of the serial-number memories, one bus slot at a time, through a
 * NicAccess function. Bits and bytes are built from those slots. NicState carries a search across
 * calls: nic_begin clears it and resets the bus, then each nic_search_next finds one device,
 * leaving it selected. nic_info reads the next family-0x0B device's manufacturing pages through
 * the redirection map and appends its text. nic_read_all repeats this until the search ends, and
 * nic_eaddr searches instead for an ethernet address record.
 */
#include "runtime/nic.h"

#include <algorithm>

#include "machine/machine.h"
#include "runtime/print.h"

namespace {

constexpr uint32_t MCR_DONE = 1u << 1, MCR_LEVEL = 1u << 0;
constexpr int MCR_POLLS = 1000, MCR_POLL_US = 10;
constexpr uint8_t SEARCH_ROM = 0xF0, MATCH_ROM = 0x55, READ_MEMORY = 0xF0, READ_STATUS = 0xAA;
constexpr uint8_t FAMILY_NIC = 0x0B, FAMILY_DS2502 = 0x09;
constexpr int PAGE = 32, MAP_BLOCKS = 8;
constexpr uint32_t GPCR_NIC_ENABLE = 0x200000;

// Slots in microseconds: pulse, sample, delay.
struct Slot {
  unsigned pulse, sample, delay;
};
// A RESET slot samples a 1 when no device pulls the line, which is no presence. The write slots
// differ only in pulse length, and READ samples early and then waits out the slot.
constexpr Slot RESET{520, 65, 500}, WRITE_1{6, 110, 0}, WRITE_0{80, 30, 0}, READ{6, 13, 100};

// The result is the sampled level (0 or 1) or the access function's negative error.
int slot(NicState& s, const Slot& t) { return s.access(s.reg, t.pulse, t.sample, t.delay); }

int write_bit(NicState& s, int bit) {
  const int rc = slot(s, bit ? WRITE_1 : WRITE_0);
  return rc < 0 ? rc : 0;
}

// Stops at the first failing byte and passes its error on.
int write_bytes(NicState& s, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes)
    if (const int rc = nic_write_byte(s, b); rc < 0) return rc;
  return 0;
}

int read_bytes(NicState& s, uint8_t* to, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (const int rc = nic_read_byte(s, to[i]); rc < 0) return rc;
  return 0;
}

bool family_has_eaddr(uint8_t f) {
  for (uint8_t a : {0x04, 0x06, 0x08, 0x09, 0x0A, 0x0C, 0x89, 0x91})
    if (f == a) return true;
  return false;
}

// A text field: ':' and ';' would end the field early, so they show as '?'; padding (spaces and
// erased 0xFF bytes) is dropped.
void append_field(std::string& text, const uint8_t* bytes, size_t n) {
  const size_t before = text.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    if (b == ':' || b == ';') text += '?';
    else if (b == 0xFF || b == ' ') continue;
    else if (b >= 0x21 && b <= 0x7E) text += static_cast<char>(b);
    else text += '.';
  }
  if (text.size() == before) text += ' ';
}

// High nibble first: bytes 0x0A, 0xFF append "0aff".
void append_hex(std::string& text, const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
}

// The text appended for a unit whose search failed, in place of its identification.
const char* search_failure_text(int rc) {
  switch (rc) {
    case NIC_WIRE_FAIL: return "NIC:Failure reading interface;Laser:unreadable;";
    case NIC_CRC_FAIL: return "NIC:CRC failure reading interface;Laser:unreadable;";
    case NIC_NOT_PRESENT: return "NIC:Not present on interface;Laser:unreadable;";
    case NIC_LOOP: return "NIC:Mfg part with redirection loop;Laser:unreadable";
    case NIC_BAD_PARAM: return "NIC:Called with invalid parameter;Laser:unreadable";
    default: return "NIC:Can't access part;Laser:unreadable;";
  }
}

}  // namespace

// Example: pulse 6 and sample 13 write (6 << 10) | (13 << 2) = 0x1834. The register is read at
// most 1000 times with 999 pauses, about 10 ms, before the slot fails with -1.
int mcr_cycle(uint64_t reg, unsigned pulse, unsigned sample, unsigned delay) {
  const uint64_t a = PHYS_TO_UNCACHED(reg);
  reg_write32(a, (pulse << 10) | (sample << 2));
  uint32_t v = reg_read32(a);
  // Bounded: a master whose done bit never sets fails the slot instead of hanging KAV.
  for (int polls = 1; !(v & MCR_DONE); ++polls) {
    if (polls == MCR_POLLS) return -1;
    us_delay(MCR_POLL_US);
    v = reg_read32(a);
  }
  // The extra delay runs only once the slot is done.
  if (delay) us_delay(delay);
  return static_cast<int>(v & MCR_LEVEL);
}

// Runs LSB first with the reflected polynomial 0x8C. Over a ROM code whose byte 7 is the CRC of
// bytes 0..6, the result is 0, which the search checks.
uint8_t nic_crc8(const uint8_t* bytes, size_t n, uint8_t crc) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    for (int k = 0; k < 8; ++k, b >>= 1) crc = ((crc ^ b) & 1) ? (crc >> 1) ^ 0x8C : crc >> 1;
  }
  return crc;
}

uint16_t nic_crc16(const uint8_t* bytes, size_t n, uint16_t crc) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    for (int k = 0; k < 8; ++k, b >>= 1) crc = ((crc ^ b) & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

int nic_reset(NicState& s) { return slot(s, RESET); }

int nic_write_byte(NicState& s, uint8_t byte) {
  for (int i = 0; i < 8; ++i)
    if (const int rc = write_bit(s, (byte >> i) & 1); rc < 0) return rc;
  return 0;
}

// The first read slot gives bit 0.
int nic_read_byte(NicState& s, uint8_t& byte) {
  byte = 0;
  for (int i = 0; i < 8; ++i) {
    const int rc = slot(s, READ);
    if (rc < 0) return rc;
    byte |= static_cast<uint8_t>(rc << i);
  }
  return 0;
}

// Clears every search field so the next search starts again from the first device. Returns the
// reset's 0, 1 or negative result.
int nic_begin(NicState& s, NicAccess access, uint64_t reg) {
  s = NicState{};
  s.access = access;
  s.reg = reg;
  return nic_reset(s);
}

// Each bit reads a bit and its complement from all devices still selected. Both 1 means no device
// answered. Different values mean all devices agree. Both 0 is a conflict: at last_discrepancy
// take 1, beyond it take 0 and note it, before it repeat the previous path. Example: two devices
// first differ at bit 5; the first pass takes 0 there, the second takes 1, and with no later zero
// branch last_device is set.
int nic_search_next(NicState& s, uint8_t serial[6], uint8_t& family, uint8_t& crc) {
  if (s.last_device) return NIC_NO_MORE;
  int rc = nic_reset(s);
  if (rc < 0) return rc;
  if (rc == 1) return NIC_NOT_PRESENT;
  s.last_zero = 0;
  s.bit = 1;
  if ((rc = nic_write_byte(s, SEARCH_ROM)) < 0) return rc;
  for (; s.bit <= 64; ++s.bit) {
    const int b = slot(s, READ);
    if (b < 0) return b;
    const int c = slot(s, READ);
    if (c < 0) return c;
    if (b && c) return NIC_WIRE_FAIL;
    int dir;
    if (b != c) {
      dir = b;
    } else if (s.bit == s.last_discrepancy) {
      dir = 1;
    } else if (s.bit > s.last_discrepancy) {
      dir = 0;
      s.last_zero = s.bit;
    } else {
      dir = s.rom[s.bit - 1];
      if (!dir) s.last_zero = s.bit;
    }
    s.rom[s.bit - 1] = static_cast<uint8_t>(dir);
    // Writing the chosen bit drops every device whose ROM bit differs.
    if ((rc = write_bit(s, dir)) < 0) return rc;
  }
  // The deepest 0 branch taken becomes the next branch point; none means every branch is done.
  s.last_discrepancy = s.last_zero;
  if (!s.last_zero) s.last_device = true;
  uint8_t rom[8] = {};
  // Entry i becomes bit i % 8 of byte i / 8: byte 0 is the family, byte 7 the CRC.
  for (int i = 0; i < 64; ++i) rom[i / 8] |= static_cast<uint8_t>(s.rom[i] << (i % 8));
  if (nic_crc8(rom, 8)) return NIC_CRC_FAIL;
  family = rom[0];
  crc = rom[7];
  for (int i = 0; i < 6; ++i) serial[i] = rom[6 - i];
  return NIC_OK;
}

// Sends the 8 ROM bytes in wire order (family, serial[5] down to serial[0], then crc), so only
// that device answers the command that follows.
int nic_match_rom(NicState& s, uint8_t family, const uint8_t serial[6], uint8_t crc) {
  int rc = nic_reset(s);
  if (rc < 0) return rc;
  if (rc == 1) {
    con_printf("nic_match_rom: couldn't see presence pulse during match rom command\n");
    return NIC_NOT_PRESENT;
  }
  if ((rc = write_bytes(s, {MATCH_ROM, family})) < 0) return rc;
  for (int i = 5; i >= 0; --i)
    if ((rc = nic_write_byte(s, serial[i])) < 0) return rc;
  return nic_write_byte(s, crc);
}

// A map entry of 0xFF means the page is not redirected. Otherwise its complement is the new page:
// 0xFD sends page 0 to page 2. At most 62 hops are followed, and a target of 64 or more is
// refused.
int nic_read_one_page(NicState& s, uint8_t family, const uint8_t serial[6], uint8_t crc, int page,
                      const uint8_t map[64], uint8_t page_out[32]) {
  for (int steps = 0; map[page] != 0xFF; ++steps) {
    if (steps == 63) {
      con_printf("nic_read_one_page: loop in NIC redirection map\n");
      return NIC_LOOP;
    }
    page = map[page] ^ 0xFF;
    if (page >= 64) return NIC_BAD_PARAM;
  }
  int rc = nic_match_rom(s, family, serial, crc);
  if (rc) return rc;
  // The address is page * 32, sent low byte first: page 9 gives 0x20 then 0x01, which is 0x120.
  if ((rc = write_bytes(s, {READ_MEMORY, static_cast<uint8_t>(page * PAGE), static_cast<uint8_t>(page >> 3)})) < 0)
    return rc;
  uint8_t command_crc;
  // On family 0x09 one byte comes before the data; it is read and not checked.
  if (family == FAMILY_DS2502 && (rc = nic_read_byte(s, command_crc)) < 0) return rc;
  if ((rc = read_bytes(s, page_out, PAGE)) < 0) return rc;
  return nic_crc16(page_out, PAGE) == NIC_CRC16_GOOD ? NIC_OK : NIC_CRC_FAIL;
}

// The map starts as all 0xFF, no redirection, and family 0x09 keeps it that way. Otherwise it is
// read from status address 0x100 as 8 blocks of 8 map bytes plus 2 CRC bytes; the first block's
// CRC is seeded with the CRC of the three command bytes.
int nic_read_mfg(NicState& s, uint8_t family, const uint8_t serial[6], uint8_t crc, uint8_t page_a[32],
                 uint8_t page_b[32]) {
  uint8_t map[64];
  for (uint8_t& m : map) m = 0xFF;
  if (family != FAMILY_DS2502) {
    int rc = nic_match_rom(s, family, serial, crc);
    if (rc) return rc;
    const uint8_t command[] = {READ_STATUS, 0x00, 0x01};  // status address 0x100: the map
    if ((rc = write_bytes(s, {command[0], command[1], command[2]})) < 0) return rc;
    for (int block = 0; block < MAP_BLOCKS; ++block) {
      uint8_t bytes[10];
      if ((rc = read_bytes(s, bytes, sizeof bytes)) < 0) return rc;
      const uint16_t start = block ? 0 : nic_crc16(command, sizeof command);
      if (nic_crc16(bytes, sizeof bytes, start) != NIC_CRC16_GOOD) {
        con_printf("nic_read_mfg: invalid crc16 reading redirection map page %d\n", block);
        return NIC_CRC_FAIL;
      }
      for (int i = 0; i < 8; ++i) map[block * 8 + i] = bytes[i];
    }
  }
  const int rc = nic_read_one_page(s, family, serial, crc, 0, map, page_a);
  return rc ? rc : nic_read_one_page(s, family, serial, crc, 1, map, page_b);
}

// Devices of other families are skipped, and the search state carries over, so repeated calls walk
// the whole wire. The end of the search returns without text. Any other search failure appends its
// failure text and returns that code. A failed page read still appends the Laser field.
int nic_info(NicState& s, std::string& text) {
  uint8_t serial[6], family = 0, crc = 0;
  int rc;
  while ((rc = nic_search_next(s, serial, family, crc)) == NIC_OK && family != FAMILY_NIC) {
  }
  if (rc == NIC_NO_MORE) return rc;
  if (rc) {
    text += search_failure_text(rc);
    return rc;
  }
  uint8_t a[PAGE], b[PAGE];
  rc = nic_read_mfg(s, family, serial, crc, a, b);
  if (rc < 0) return rc;
  if (rc > 0) {
    text += "NIC: data not available;";
  } else if (a[0] != 1) {
    text += "NIC: page A data not available";
  } else {
    // The part number runs on from page A into page B: one field.
    uint8_t part[25];
    // Bytes 11..29 of page A (19) and bytes 0..5 of page B (6) fill the 25 bytes.
    std::copy(a + 11, a + 30, part);
    std::copy(b, b + 6, part + 19);
    struct Field {
      const char* key;
      const uint8_t* bytes;
      size_t n;
      void (*append)(std::string&, const uint8_t*, size_t);
    };
    const Field fields[] = {
        {"Part:", part, sizeof part, append_field}, {";Name:", b + 16, 14, append_field},
        {";Serial:", a + 1, 10, append_field},      {";Revision:", b + 6, 4, append_field},
        {";Group:", b + 10, 1, append_hex},         {";Capability:", b + 11, 4, append_hex},
        {";Variety:", b + 15, 1, append_hex},
    };
    for (const Field& f : fields) {
      text += f.key;
      f.append(text, f.bytes, f.n);
    }
  }
  text += ";Laser:";
  append_hex(text, serial, 6);
  text += ";";
  return NIC_OK;
}

// A reset with no presence pulse does not stop the walk: the first search then reports
// NIC_NOT_PRESENT, and its text is appended.
int nic_read_all(uint64_t reg, std::string& text) {
  text.clear();
  NicState s;
  int rc = nic_begin(s, mcr_cycle, reg);
  if (rc < 0) return rc;
  while ((rc = nic_info(s, text)) == NIC_OK) {
  }
  return rc;
}

// Only the first occurrence of key counts. Example: "Part:x;Name:abc;" with "Name:" sets value to
// "abc" and returns 3. With no ';' after it, the value runs to the end of the text.
size_t nic_find_field(std::string_view text, std::string_view key, std::string_view& value) {
  value = {};
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return 0;
  const std::string_view rest = text.substr(at + key.size());
  value = rest.substr(0, rest.find(';'));
  return value.size();
}

int nic_eaddr(NicAccess access, uint64_t reg, uint8_t* eaddr) {
  if (!eaddr) {
    con_printf("nic_eaddr: Called with NULL eaddr!\n");
    return NIC_BAD_PARAM;
  }
  NicState s;
  int rc = nic_begin(s, access, reg);
  if (rc < 0) return rc;
  if (rc == 1) {
    con_printf("nic_eaddr: No presence pulse from NIC\n");
    con_printf("nic_eaddr: (check for an empty NIC socket)\n");
    return NIC_NOT_PRESENT;
  }
  // Devices of other families and records that fail the checks are skipped. When the search runs
  // out, its NIC_NO_MORE or error is returned.
  for (;;) {
    uint8_t serial[6], family = 0, crc = 0;
    if ((rc = nic_search_next(s, serial, family, crc)) != NIC_OK) return rc;
    if (!family_has_eaddr(family)) continue;
    // The search left this device selected.
    uint8_t r[14];
    if ((rc = write_bytes(s, {READ_MEMORY, 0x00, 0x00})) < 0 || (rc = read_bytes(s, r, sizeof r)) < 0) return rc;
    if (r[0] != 0x8D || r[1] != 10 || nic_crc16(r + 1, 13) != NIC_CRC16_GOOD) continue;
    // The address is bytes 6..11 of the record, in reverse order.
    for (int i = 0; i < 6; ++i) eaddr[i] = r[11 - i];
    return NIC_OK;
  }
}

int nic_get_eaddr(uint64_t reg, uint64_t gpcr, uint8_t* eaddr) {
  if (gpcr) reg_write32(PHYS_TO_UNCACHED(gpcr), GPCR_NIC_ENABLE);
  else con_printf("nic_get_eaddr: bypassing gpcr_s enable in kelt3\n");
  int rc = nic_eaddr(mcr_cycle, reg, eaddr);
  // Any nonzero result, NIC_NO_MORE included, brings the one retry.
  if (rc) rc = nic_eaddr(mcr_cycle, reg, eaddr);
  if (rc) con_printf("nic_eaddr: Failed to find readable MAC NIC, rc %d\n", rc);
  return rc;
}
